// vrix-receiver: the host side of a receiver on a PC. "play" runs the daemon
// on a transport stream in a root of its own; "make-stream" makes test
// streams from SRT files; "mux" puts the services of several streams in one.

#include "host/receiver/Console.h"
#include "host/receiver/PlayCommand.h"
#include "host/receiver/PlayOptions.h"
#include "host/receiver/StreamMaker.h"
#include "host/receiver/StreamMux.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The daemon beside this program: <dir of /proc/self/exe>/Vrix.
std::string daemonBeside()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "Vrix";
    std::string self(path, static_cast<std::size_t>(n));
    const std::size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/Vrix";
}

void usage()
{
    std::fputs(kPlayUsage, stderr);
    std::fputs(kMakeStreamUsage, stderr);
    std::fputs(kMuxUsage, stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kPlayUsage, stdout);
        std::fputs(kMakeStreamUsage, stdout);
        std::fputs(kMuxUsage, stdout);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    std::string error;
    if (command == "play") {
        PlayOptions options;
        if (!parsePlayOptions(args, options, error)) {
            consoleMessage(error);
            std::fputs(kPlayUsage, stderr);
            return 2;
        }
        return runPlay(options, daemonBeside());
    }
    if (command == "make-stream") {
        MakeStreamOptions options;
        if (!parseMakeStreamOptions(args, options, error)) {
            consoleMessage(error);
            std::fputs(kMakeStreamUsage, stderr);
            return 2;
        }
        return runMakeStream(options);
    }
    if (command == "mux")
        return runMux(args);
    usage();
    return 2;
}
