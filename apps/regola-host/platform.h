// What regola-host does its own way on each system. The program is built
// with one of platform_linux.cpp (the rule in-process, play at the
// terminal) and platform_windows.cpp (the registered DLL through COM, play
// on screen); the rest of the command line is the same on both.
#pragma once

#include <optional>
#include <string>

#include "arguments.h"

namespace rgl::host::platform {

// The process, before its command line is read.
void prepare(int argc, char** argv);

// The help of --archive, --timeout and play.
std::string archive_help();
std::string timeout_help();
std::string play_help();

// Once the command line is read: the exit code when the command cannot run
// here, having said why; nothing when it can.
std::optional<int> check(Arguments& a, const Commands& c, int argc, char** argv);

// play FILE: a person answers the rule's dialogs.
int play(const Arguments& a);

} // namespace rgl::host::platform
