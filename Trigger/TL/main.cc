// Trigger: compiles the trigger-language text on standard input into the trigger image of one
// analyzer family on standard output; messages go to the error stream.
#include <csignal>
#include <cstdio>
#include <string>

#include "tl_compile.h"

int main(int argc, char** argv) {
    // A reader that goes away makes the image write fail, which is reported, not fatal.
    std::signal(SIGPIPE, SIG_IGN);
    std::string input;
    if (argc >= 4) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) input.append(buffer, n);
    }
    return tl::RunTrigger(argc, argv, input, stdout, stderr);
}
