// The folders the programs find their files in.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The running program's file and folder (/proc/self/exe).  Relative library and data paths
// are resolved against the program folder, never the working directory.  A test that plays
// the part of a program installed elsewhere sets the folder once with SetProgramDir.
std::filesystem::path ProgramPath();
std::filesystem::path ProgramDir();
void SetProgramDir(const std::filesystem::path& dir);

// The user's application data folder: $XDG_DATA_HOME, else ~/.local/share; created when
// missing.  Empty when there is no home folder to put it in.
std::filesystem::path AppDataDir();
// The settings folder of the main program: AppDataDir()/Halvorne/OV3, created when missing.
std::filesystem::path SettingsDir();
// The user's documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents; created when missing.
std::filesystem::path DocumentsDir();

// A folder of this user's own for lock files and sockets, reached through no link and
// writable by no one else: $XDG_RUNTIME_DIR when it is such a folder, else "locks" in the
// settings folder (made 0700).  Never the shared temporary folder, where anyone can plant a
// name.  Empty when neither will do.
std::filesystem::path PrivateRuntimeDir();

// Makes the folder and its parents; true when it exists afterwards.
bool EnsureDir(const std::filesystem::path& dir);

}  // namespace platform
