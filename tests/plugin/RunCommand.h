#pragma once
// Runs a program found on PATH and waits for it.

#include <string>
#include <vector>

// The program's exit status (-1 when it could not run or ended by a
// signal), with what it wrote on standard output and error in output.
int runCommand(std::vector<std::string> args, std::string& output);
