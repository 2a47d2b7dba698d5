// The files a user names to the program: on the command line, among the
// options, or typed and pasted at the terminal.
#pragma once

#include <string>
#include <vector>

// Keeps the working folder as the folder the program was started in, before
// the start moves the working folder to "/"; relative paths are read from
// it. Only its path is kept: nothing stays open there.
void KeepStartingFolder();
// The folder kept; empty when none was, or it had no path.
const std::string& StartingFolder();

// Whether `argument` is one of the toolkit's options that the desktop's start
// takes (-platform NAME, -style=NAME, -reverse, ..., with one dash or two);
// *takesValue when the next argument is its value.
bool IsToolkitOption(const std::string& argument, bool* takesValue);

// What the options before "--" ask for: the first of --help (or -h) and
// --version, or the first option that is neither these nor the toolkit's
// (its text in *unknown); Run when there is none of them.
enum class OptionRequest { Run, Help, Version, Unknown };
OptionRequest ReadOptions(int argc, char** argv, std::string* unknown);

// The files among argv[1] on: every argument but the toolkit's options and
// their values, and every argument after "--".
std::vector<std::string> FileArguments(int argc, char** argv);

// The paths in a line typed or pasted at the terminal. A line that begins
// with a quote holds one or more paths, each in quotes as a file manager or
// a terminal pastes them ('...', "...", a quote within written '\''); any
// other line is one path as it stands, spaces and all. Each path that is a
// file: URI (file:///..., or with localhost or this machine's name as its
// host; %XX decoded) is its local path, and "~" and "~/..." are in the
// user's home.
std::vector<std::string> TypedPaths(const std::string& line);

// The DOS paths of files named on the command line or typed at the terminal
// (host paths, relative ones to the starting folder, or DOS paths, X:\...,
// the drive letter in either case), in order; a file without a DOS path
// becomes the empty path, which no open succeeds on, as in a drop. For each
// file that cannot be used, one line on standard error names it and says
// why (No such file or directory, Is a directory, Permission denied, ...):
// the box the drop then brings names neither.
std::vector<std::string> DosPathsOfArguments(const std::vector<std::string>& paths);
