// The main program: everything it does at start-up and until its window closes is in
// RunProgram (Orvane/app/ProgramMain.cc).
#include "Orvane/app/ProgramMain.h"

int main(int argc, char** argv) { return Orvane3::RunProgram(argc, argv); }
