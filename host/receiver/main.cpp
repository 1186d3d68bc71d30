// vrix-receiver: the host side of a receiver on a PC. "play" runs the daemon
// on a transport stream in a root of its own; "probe" says what the daemon
// would choose in a stream; "make-stream" makes test streams from SRT files;
// "mux" puts the services of several streams in one.

#include "host/receiver/ChoiceSettings.h"
#include "host/receiver/Console.h"
#include "host/receiver/PlayCommand.h"
#include "host/receiver/PlayOptions.h"
#include "host/receiver/ProbeCommand.h"
#include "host/receiver/StreamMaker.h"
#include "host/receiver/StreamMux.h"

#include "core/SubtitleApp.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The daemon beside this program: <dir of /proc/self/exe>/Vrix.
std::string daemonBeside()
{
    // readlink adds no terminating zero, so the string below is built from the returned length n.
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // Without a readable link the bare name is handed on, with no directory in front of it.
    if (n <= 0)
        return "Vrix";
    std::string self(path, static_cast<std::size_t>(n));
    const std::size_t slash = self.rfind('/');
    // The program's own file name is swapped for the daemon's: /opt/tv/vrix-receiver gives
    // /opt/tv/Vrix. The working directory plays no part in it.
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/Vrix";
}

const char kOverview[] =
    "vrix-receiver: the host side of a receiver on a PC, to run the subtitle daemon on recordings.\n"
    "\n"
    "usage: vrix-receiver COMMAND [options]   (vrix-receiver COMMAND --help for its options)\n"
    "\n"
    "  probe STREAM.ts        list the services and subtitle streams, and which one the daemon chooses\n"
    "  play STREAM.ts         run the daemon on the stream: the subtitles it shows, screenshots\n"
    "  make-stream OUT.ts     make a test stream from an SRT file\n"
    "  mux OUT.ts IN.ts...    put the services of several streams into one\n"
    "  --version              the version\n"
    "\n"
    "Example:\n"
    "  vrix-receiver probe recording.ts --language dan --page 395\n"
    "  vrix-receiver play recording.ts --language dan --page 395 --srt shown.srt\n";

// The synopses of all four commands, on standard error because this is the answer to a missing or
// unknown command. Both callers return 2 after it.
void usage()
{
    std::fputs(kProbeUsage, stderr);
    std::fputs(kPlayUsage, stderr);
    std::fputs(kMakeStreamUsage, stderr);
    std::fputs(kMuxUsage, stderr);
    std::fputs("(vrix-receiver --help, vrix-receiver COMMAND --help)\n", stderr);
}

// True when the option stands anywhere among the arguments, even where another option would take
// it as its value.
bool asksForHelp(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

// A command's help on standard output.
int commandHelp(const std::string& command)
{
    // The play and probe texts are printf formats with a place for the choice options they share,
    // so a literal percent sign in them must be doubled. The other two are printed as they stand.
    // The last branch takes every other name for mux, so the caller must have checked the command
    // first.
    if (command == "play")
        std::printf(kPlayHelp, kChoiceOptionsHelp);
    else if (command == "probe")
        std::printf(kProbeHelp, kChoiceOptionsHelp);
    else if (command == "make-stream")
        std::fputs(kMakeStreamHelp, stdout);
    else
        std::fputs(kMuxHelp, stdout);
    return 0;
}

// A bad command line: the message and the command's synopsis.
int badCommandLine(const std::string& error, const char* synopsis)
{
    // The 2 returned here becomes the exit status, the same as for a missing or unknown command.
    consoleMessage(error);
    std::fputs(synopsis, stderr);
    return 2;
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
        std::fputs(kOverview, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("vrix-receiver (Vrix %s)\n", kVrixVersion);
        return 0;
    }
    // argc is at least 2 here, so the range is valid. It is empty when the command stands alone.
    const std::vector<std::string> args(argv + 2, argv + argc);
    const bool known = command == "play" || command == "probe" || command == "make-stream" || command == "mux";
    // Help is answered before any parsing, so "play --help" succeeds although it names no stream.
    // An unknown command with --help still ends in the error at the bottom.
    if (known && asksForHelp(args))
        return commandHelp(command);
    std::string error;
    if (command == "play") {
        PlayOptions options;
        if (!parsePlayOptions(args, options, error))
            return badCommandLine(error, kPlayUsage);
        return runPlay(options, daemonBeside());
    }
    if (command == "probe") {
        ProbeOptions options;
        if (!parseProbeOptions(args, options, error))
            return badCommandLine(error, kProbeUsage);
        return runProbe(options);
    }
    if (command == "make-stream") {
        MakeStreamOptions options;
        if (!parseMakeStreamOptions(args, options, error))
            return badCommandLine(error, kMakeStreamUsage);
        return runMakeStream(options);
    }
    // mux has no options structure: runMux gets the raw arguments, and its result is the exit
    // status.
    if (command == "mux")
        return runMux(args);
    consoleMessage("unknown command " + command);
    usage();
    return 2;
}
