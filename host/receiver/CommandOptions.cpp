/*
 * Sorts the words of a command line, in one pass from left to right, into one stream and a list of
 * options in the order given. The caller's two name lists decide whether an option may take a
 * value. The first error ends the pass, so stream and options may then be partly filled.
 */
#include "host/receiver/CommandOptions.h"

#include <algorithm>

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool splitCommandLine(const std::vector<std::string>& args, const std::vector<std::string>& switches,
                      const std::vector<std::string>& withValue, std::string& stream,
                      std::vector<CommandOption>& options, std::string& error)
{
    stream.clear();
    options.clear();
    for (std::size_t i = 0; i < args.size(); ++i) {
        CommandOption option{args[i], ""};
        // rfind from position 0 is a prefix test. A word with a single dash, such as "-x",
        // therefore counts as the stream.
        if (option.name.rfind("--", 0) != 0) {
            if (!stream.empty()) {
                error = "more than one stream given: " + args[i];
                return false;
            }
            stream = args[i];
            continue;
        }
        // Only the first "=" splits: "--font=a=b" gives the value "a=b", and "--font=" gives an
        // empty one without taking the next word.
        const std::size_t eq = option.name.find('=');
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            option.value = option.name.substr(eq + 1);
            option.name = option.name.substr(0, eq);
        }
        if (listed(switches, option.name)) {
            if (inlineValue) {
                error = option.name + " takes no value";
                return false;
            }
        } else if (!listed(withValue, option.name)) {
            error = "unknown option " + option.name;
            return false;
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = option.name + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, even one starting with "--";
            // advancing i keeps it from being read again as a stream or option.
            option.value = args[++i];
        }
        options.push_back(option);
    }
    if (stream.empty()) {
        error = "no stream given";
        return false;
    }
    return true;
}
