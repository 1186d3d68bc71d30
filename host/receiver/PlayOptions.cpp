/*
 * Turns the words of a play command line into a PlayOptions and holds the usage and help texts for
 * that command. parsePlayOptions has splitCommandLine separate the stream name from the name and
 * value pairs, then converts the values one by one in the order given. Rules that tie two options
 * together are checked only after that loop, because the options may come in either order. The
 * first error found ends the parse with false and one message. The two value parsers outside the
 * unnamed namespace leave their result untouched when they refuse a text.
 */
#include "host/receiver/PlayOptions.h"

#include "host/receiver/CommandOptions.h"
#include "host/receiver/ScaledClock.h"
#include "host/receiver/VideoWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// An option is spelled out in several places that have to agree: this text, the help, the name
// lists at the top of parsePlayOptions and the chain of branches below them.
const char kPlayUsage[] =
    "usage: vrix-receiver play STREAM.ts [--root DIR] [--service SID] [--seconds N]\n"
    "           [--shot T=FILE.png]... [--conf FILE] [--channels FILE] [--audio FILE]\n"
    "           [--aspect 4:3|16:9] [--playback] [--recording] [--no-skin] [--zap T=SID]...\n"
    "           [--log FILE] [--lead S] [--language L] [--second-language L] [--page PAGE]\n"
    "           [--font PATH] [--srt OUT.srt] [--expect REF.srt] [--tolerance S] [--until T]\n"
    "           [--speed N|max] [--start T] [--background testcard|black|FILE.png]\n"
    "           [--every S --sheet OUT.png] [--video OUT.mp4|OUT.mkv] [--quiet]\n"
    "           [--device [--stride BYTES]]\n";

// A format string, not plain text: it has to be printed with one string argument for the %s, and a
// percent sign added to the wording would have to be doubled. The defaults and exit statuses are
// written out as literal numbers, so a change to the constants behind them does not reach this
// text by itself.
const char kPlayHelp[] =
    "usage: vrix-receiver play STREAM.ts [options]\n"
    "Runs the subtitle daemon on a transport stream in a root of its own, as the receiver would,\n"
    "and prints on standard output each subtitle as it appears and goes, with its stream time:\n"
    "teletext rows as text, DVB subtitles as the screen area and colours drawn.\n"
    "\n"
    "  --root DIR            use (and keep) DIR as the daemon's root; default: a temporary one\n"
    "  --service SID         the service to watch (decimal or 0x hex); default: the PAT's first\n"
    "  --seconds N           stream seconds to play; default: the service's duration; beyond it\n"
    "                        the stream is played again\n"
    "  --until T             play the stream once and run on until stream time T, the screen as\n"
    "                        the stream left it (page time-outs, the last subtitle)\n"
    "  --shot T=FILE.png     a screenshot at stream time T (repeatable; T within the run)\n"
    "  --conf FILE           the settings file; default: the receiver's own (a font of this machine)\n"
    "  --channels FILE       the override file Vrix.channels\n"
    "  --audio FILE          the override file Vrix.audio\n"
    "%s"
    "  --aspect 4:3|16:9     the picture format (default 4:3)\n"
    "  --playback            a recording is played back (the playback flag)\n"
    "  --recording           a recording runs (the recording flag)\n"
    "  --no-skin             the host has no skin: the daemon draws in its built-in colours\n"
    "  --zap T=SID           at stream time T, change to service SID (repeatable; T within the run)\n"
    "  --log FILE            the daemon's own log into FILE; default: standard error\n"
    "  --quiet               without --log: the daemon's own log is not kept\n"
    "  --lead S              seconds of the daemon's clock from its start to the first stream time\n"
    "                        played (default 3, at --speed N at least N/2: half a wall second)\n"
    "  --srt OUT.srt         write the teletext subtitles shown, with their times on screen\n"
    "  --expect REF.srt      compare the subtitles shown with REF.srt (text row by row, times)\n"
    "  --tolerance S         how far a start or end may be off under --expect (default 0.5)\n"
    "  --speed N             run N times faster than real time (1 to 1000); every time stays in\n"
    "                        stream time; above 8 a subtitle may come a frame off\n"
    "  --speed max           run in virtual time: the daemon's clock moves only while it waits,\n"
    "                        as fast as it can work, with the screen of a box that keeps up\n"
    "                        (default: 1 when standard error is a terminal, else max)\n"
    "  --start T             begin playing at stream time T, the service taken as at a zap\n"
    "  --background B        lay screenshots over B: testcard, black or a PNG file (default: the\n"
    "                        screen alone; the sheet and the video: the service's video, else\n"
    "                        testcard)\n"
    "  --every S --sheet OUT.png\n"
    "                        a contact sheet of the screen every S stream seconds, each tile\n"
    "                        labelled with its time\n"
    "  --video OUT.mp4|.mkv  the screen as the viewer sees it at 25 frames per stream second,\n"
    "                        over the service's decoded video (else the background)\n"
    "  --device              run the daemon on the emulator of the receiver's devices (preloaded):\n"
    "                        it takes the device branch, with the receiver's request numbers\n"
    "  --stride BYTES        with --device: the line length the framebuffer reports, its lines\n"
    "                        padded to it (0: a driver that leaves it unset)\n"
    "  -h, --help            this help\n"
    "\n"
    "Exit status: the daemon's (0 when it ended well); 1 the receiver failed (a file, the stream,\n"
    "a screenshot), or --expect found a difference; 2 a bad command line; 3 no subtitle stream was\n"
    "chosen for any service watched (standard error says why); 4 a stream was chosen but no\n"
    "subtitle was shown, or every screenshot came out empty; 128+N a signal N ended the run.\n"
    "\n"
    "Example:\n"
    "  vrix-receiver play recording.ts --language dan --page 395 --shot 3=screen.png\n";

// ---- values

bool parseServiceId(const std::string& text, int& serviceId)
{
    // An empty text has to be refused before strtol sees it: the end pointer would rest on the
    // terminating zero and the text would pass as service 0.
    if (text.empty())
        return false;
    // The base is chosen here instead of by strtol, whose base 0 would read a leading zero as
    // octal: "010" is 10, "0x1F" is 31. A bare "0x" is too short to count as hex and fails in base
    // 10, where reading stops at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // strtol accepts a sign, and the range check below would let "+5" and "-0" through.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, hex ? 16 : 10);
    // A text without digits fails here too: strtol then leaves the end pointer at the start, on a
    // character that is not the terminating zero. 65535 is the highest number taken, 65536 is
    // refused.
    if (errno != 0 || *end != '\0' || value < 0 || value > 0xFFFF)
        return false;
    serviceId = static_cast<int>(value);
    return true;
}

// Takes anything strtod reads completely, so "2.5" and "1e3" both pass, from 0 up to and including
// 86400. As a negative number never gets through, the options can use one to mean "not given".
bool parseSeconds(const std::string& text, double& seconds)
{
    if (text.empty())
        return false;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // At most a day: time stamps of a stream wrap after 26.5 hours.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > 86400)
        return false;
    seconds = value;
    return true;
}

namespace {

// "T=REST": the time and the rest.
bool splitTimed(const std::string& text, double& time, std::string& rest)
{
    // Splits at the first equals sign, so a file name may hold more of them: "3=a=b.png" gives
    // time 3 and rest "a=b.png". The time may already be set when an empty rest makes the result
    // false.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || !parseSeconds(text.substr(0, eq), time))
        return false;
    rest = text.substr(eq + 1);
    return !rest.empty();
}

// For messages only: %g drops trailing zeros (12.5 stays "12.5", 30 becomes "30") but keeps just
// six significant digits.
std::string formatOptionSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

// ---- the command line

bool parsePlayOptions(const std::vector<std::string>& args, PlayOptions& options, std::string& error)
{
    // Has to come before the split, which writes the stream name into the same object.
    options = PlayOptions{};
    std::vector<CommandOption> given;
    // The first list holds the flags that stand alone, the second the options that take a value. A
    // name entered here without a branch in the loop ends in "unknown option".
    if (!splitCommandLine(args, {"--playback", "--recording", "--no-skin", "--quiet", "--device"},
                          {"--root", "--service", "--seconds", "--shot", "--conf", "--channels", "--audio", "--aspect",
                           "--zap", "--log", "--lead", "--language", "--second-language", "--page", "--font", "--srt",
                           "--expect", "--tolerance", "--until", "--speed", "--start", "--background", "--every",
                           "--sheet", "--video", "--stride"},
                          options.stream, given, error))
        return false;
    for (const CommandOption& option : given) {
        const std::string& name = option.name;
        const std::string& value = option.value;
        if (name == "--playback" || name == "--recording" || name == "--no-skin" || name == "--quiet") {
            // The last arm takes whatever is left, so a flag added to the condition above without
            // an arm of its own would set quiet.
            bool& flag = name == "--playback"    ? options.playback
                         : name == "--recording" ? options.recording
                         : name == "--no-skin"   ? options.noSkin
                                                 : options.quiet;
            flag = true;
            continue;
        }
        if (name == "--device") {
            options.device = true;
            continue;
        }
        // Each branch below leaves its verdict here, and one test after the chain turns a false
        // into the message.
        bool ok = true;
        if (name == "--root") {
            options.root = value;
            ok = !value.empty();
        } else if (name == "--service") {
            ok = parseServiceId(value, options.service);
        } else if (name == "--seconds") {
            ok = parseSeconds(value, options.seconds);
        } else if (name == "--shot") {
            TimedShot shot;
            ok = splitTimed(value, shot.time, shot.file);
            // Repeated shots add up in the order given, not sorted by time, and zaps do the same;
            // for an option with a single value, the last one given wins.
            options.shots.push_back(shot);
        } else if (name == "--conf") {
            options.conf = value;
            ok = !value.empty();
        } else if (name == "--channels") {
            options.channels = value;
            ok = !value.empty();
        } else if (name == "--audio") {
            options.audio = value;
            ok = !value.empty();
        } else if (name == "--aspect") {
            ok = value == "4:3" || value == "16:9";
            // Any text but 16:9 gets code 2, which does no harm since ok is already false for a
            // text that is neither format.
            options.aspectCode = value == "16:9" ? 3 : 2;
        } else if (name == "--zap") {
            TimedZap zap;
            std::string sid;
            ok = splitTimed(value, zap.time, sid) && parseServiceId(sid, zap.serviceId);
            options.zaps.push_back(zap);
        } else if (name == "--log") {
            options.log = value;
            ok = !value.empty();
        } else if (name == "--lead") {
            ok = parseSeconds(value, options.lead);
        } else if (name == "--speed") {
            ok = parseSpeed(value, options.speed);
        } else if (name == "--start") {
            ok = parseSeconds(value, options.start);
        } else if (name == "--background") {
            options.background = value;
            ok = !value.empty();
        } else if (name == "--every") {
            // The lower limit also keeps out 0, which the check on --sheet after the loop reads as
            // "--every was not given".
            ok = parseSeconds(value, options.every) && options.every >= 0.04;
        } else if (name == "--sheet") {
            options.sheet = value;
            ok = !value.empty();
        } else if (name == "--video") {
            options.video = value;
            ok = videoFormatKnown(value);
        } else if (parseChoiceOption(name, value, options.choice, ok)) {
        } else if (name == "--srt") {
            options.srt = value;
            ok = !value.empty();
        } else if (name == "--expect") {
            options.expect = value;
            ok = !value.empty();
        } else if (name == "--tolerance") {
            ok = parseSeconds(value, options.tolerance);
        } else if (name == "--until") {
            ok = parseSeconds(value, options.until);
        } else if (name == "--stride") {
            char* end = nullptr;
            errno = 0;
            options.stride = std::strtol(value.c_str(), &end, 10);
            // 0 is a valid stride and differs from a negative one, which stands for "not given".
            // The test for an empty value is needed because strtol would leave the end pointer on
            // the terminating zero.
            ok = errno == 0 && !value.empty() && *end == '\0' && options.stride >= 0 && options.stride <= 65536;
        } else {
            error = "unknown option " + name;
            return false;
        }
        // The branches store a value before or while judging it, so after a false result the
        // options are half filled and not to be used.
        if (!ok) {
            error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    // Both are negative unless given, so 0 counts as given here.
    if (options.seconds >= 0 && options.until >= 0) {
        error = "--seconds and --until both say how long to run: give one";
        return false;
    }
    if (options.stride >= 0 && !options.device) {
        error = "--stride needs --device";
        return false;
    }
    // Equal times are refused as well: --start 10 with --until 10 leaves nothing between them.
    // --seconds needs no such check, being a length and not a point in the stream.
    if (options.until >= 0 && options.start >= options.until) {
        error = "--start " + formatOptionSeconds(options.start) + " is not before --until "
                + formatOptionSeconds(options.until) + ": nothing would be played";
        return false;
    }
    // True when just one of the pair was given. With --every 5 alone the sheet is empty but the
    // interval is not 0, so the two sides differ and the message asks for --sheet.
    if (options.sheet.empty() != (options.every == 0)) {
        error = options.sheet.empty() ? "--every needs --sheet" : "--sheet needs --every";
        return false;
    }
    return true;
}
