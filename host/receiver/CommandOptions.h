#pragma once
// The command line shape that play and probe share: one stream (the word
// that does not start with "--"), switches, and options whose value is the
// next word or follows "=" ("--seconds 3", "--seconds=3").

#include <string>
#include <vector>

struct CommandOption {
    std::string name;   // "--seconds"
    std::string value;  // empty for a switch
};

// Splits args: false with error for a second stream, a switch given a
// value, an option without its value, an option of neither list, or no
// stream.
bool splitCommandLine(const std::vector<std::string>& args, const std::vector<std::string>& switches,
                      const std::vector<std::string>& withValue, std::string& stream,
                      std::vector<CommandOption>& options, std::string& error);
