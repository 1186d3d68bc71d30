#include "host/receiver/PlayCommand.h"

#include "host/receiver/Console.h"
#include "host/receiver/CueComparison.h"
#include "host/receiver/DaemonProcess.h"
#include "host/receiver/DeviceEmulation.h"
#include "host/receiver/HostRoot.h"
#include "host/receiver/PlayChecks.h"
#include "host/receiver/PmtSchedule.h"
#include "host/receiver/ScaledClock.h"
#include "host/receiver/ScreenRecorder.h"
#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ScreenWatch.h"
#include "host/receiver/SrtFile.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/SubtitleAccount.h"
#include "host/receiver/TextRecognition.h"
#include "host/receiver/VideoSource.h"
#include "host/receiver/VirtualTimeMaster.h"
#include "host/receiver/WebInterface.h"
#include "host/screenshot/Background.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/Screenshot.h"
#include "host/screenshot/TestPicture.h"
#include "host/speed/VirtualTime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How long the daemon may take to end after SIGUSR1 (it polls every 500 ms
// and joins its reader) before it is killed.
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr long kTickMs = 20;
constexpr double kProgressEvery = 0.25;
// A run from --start T switches the service on at T minus this: the daemon
// polls twice a second, and a subtitle's data come up to a few hundred
// milliseconds before its time.
constexpr double kSwitchOnBefore = 1.0;
// In virtual time: how long (real time) the daemon may run without waiting
// before the run is given up (its start under an emulator on a busy machine
// takes seconds), and how often the progress line is written.
constexpr auto kVirtualRunLimit = std::chrono::seconds(120);
constexpr auto kVirtualProgressEvery = std::chrono::milliseconds(250);
// A subtitle presented this long before the run ends is seen on screen.
constexpr double kShowMoment = 0.2;
constexpr const char* kClockShimName = "libvrix-clock-shim.so";
constexpr const char* kDeviceEmulatorName = "libvrix-devices.so";

// A library that play preloads into the daemon (the clock shim of --speed,
// the device emulator of --device): in the build's lib/ beside its bin/
// (<bin>/../lib), or in the daemon's own folder, where a copy of the two
// programs takes it along. Empty when it is in neither; places then names
// where it was looked for.
std::string findPreloadLibrary(const std::string& daemonBinary, const std::string& name, std::string& places)
{
    const std::size_t slash = daemonBinary.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : daemonBinary.substr(0, slash);
    places.clear();
    for (const std::string& candidate : {dir + "/../lib/" + name, dir + "/" + name}) {
        if (::access(candidate.c_str(), R_OK) == 0)
            return candidate;
        places += (places.empty() ? "" : " or ") + candidate;
    }
    return "";
}

struct Event {
    double time = 0;
    enum Kind { Zap, Shot } kind = Shot;
    std::size_t index = 0;
};

std::string formatSeconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

std::string formatSpeed(double speed)
{
    if (speed == kSpeedMax)
        return "max";
    char text[32];
    std::snprintf(text, sizeof text, "%gx", speed);
    return text;
}

// Signals that end a run; blocked in every thread and taken with sigtimedwait
// by the main loop.
sigset_t endSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits up to ms for an end signal: its number, or 0.
int waitForEndSignal(const sigset_t& set, long ms)
{
    timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    const int signo = ::sigtimedwait(&set, nullptr, &timeout);
    return signo > 0 ? signo : 0;
}

// Ends the daemon with SIGUSR1; kills it when it does not end in time. A
// daemon that has not logged its first line may not have set up its signal
// handler yet: it gets a moment to do so first.
int stopDaemon(DaemonProcess& daemon, const std::atomic<bool>& spoke)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!spoke && daemon.running() && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    if (!daemon.running())
        return daemon.wait(std::chrono::milliseconds(0));
    daemon.signal(SIGUSR1);
    int status = daemon.wait(kStopTimeout);
    if (status < 0) {
        consoleMessage("the daemon did not end after SIGUSR1; killing it");
        daemon.signal(SIGKILL);
        status = daemon.wait(std::chrono::seconds(5));
    }
    return status;
}

// A receiver ignores PAT and PMT sections whose CRC_32 fails; each PID and
// table that had some is named once.
void reportCrcFailures(const std::string& stream, const StreamSurvey& survey)
{
    for (const auto& [key, count] : survey.crcFailures) {
        const char* table = key.second == kPatTableId ? "PAT" : key.second == kPmtTableId ? "PMT" : "other";
        consoleMessage(stream + ": PID " + hex4(key.first) + ": " + std::to_string(count) + " " + table + " section"
                       + (count == 1 ? "" : "s") + " failed the CRC_32 check and " + (count == 1 ? "was" : "were")
                       + " ignored");
    }
}

// Why a service cannot be watched: no program of that number (the services
// there are are named), or no PMT section of it that passed its CRC_32.
std::string noPmtMessage(const std::string& stream, const StreamSurvey& survey, int serviceId)
{
    int failed = 0;
    std::string pids;
    for (const ProgramEntry& program : survey.programs) {
        if (program.program_number != serviceId)
            continue;
        failed += survey.crcFailuresOf(program.program_map_PID, kPmtTableId);
        pids += (pids.empty() ? "" : ", ") + hex4(program.program_map_PID);
    }
    if (failed == 0) {
        std::string services;
        for (const auto& [sid, section] : survey.pmtSections)
            services += (services.empty() ? "" : ", ") + std::to_string(sid);
        return stream + ": no PMT for service " + std::to_string(serviceId) + " (services with a PMT: "
               + (services.empty() ? "none" : services) + ")";
    }
    return stream + ": no valid PMT for service " + std::to_string(serviceId) + ": " + std::to_string(failed)
           + " PMT section" + (failed == 1 ? "" : "s") + " on PID " + pids + " failed the CRC_32 check";
}

bool imageIsEmpty(const RgbaImage& image)
{
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 0)
            return false;
    }
    return true;
}

// ---- the phases of a run

// What is known before anything runs: the stream, the service and its
// clock, the events in stream time.
struct RunPlan {
    StreamSurvey survey;
    int service = 0;
    std::vector<int> wanted;  // the service, then each zap's
    double duration = 0;
    double begin = 0;  // --start
    double end = 0;
    double lead = 0;   // seconds of the daemon's clock before begin
    TimeStamp firstClock = 0;
    bool loop = false;
    std::vector<Event> events;
    std::string streamPath;
};

// When the last subtitle of a service is on screen: the presentation time
// of the last PES packet on its private-data streams (teletext, DVB
// subtitles), plus its DVB page time-out, plus a moment to show it. A
// recording whose clock references end before its subtitles do plays on
// until then. 0 when there is none.
double lastSubtitleShown(const StreamSurvey& survey, int service, const StreamClock& clock)
{
    std::vector<int> pids;
    for (const auto& [stream_type, pid] : pmtStreams(survey.pmtSections.at(service))) {
        if (stream_type == 0x06)
            pids.push_back(pid);
    }
    const double last = survey.lastPresentation(clock, pids);
    return last < 0 ? 0 : last + kShowMoment;
}

bool planRun(const PlayOptions& options, RunPlan& plan, std::string& error)
{
    if (!surveyStream(options.stream, plan.survey, error))
        return false;
    const StreamSurvey& survey = plan.survey;
    reportCrcFailures(options.stream, survey);
    if (survey.programs.empty()) {
        error = options.stream + ": the PAT lists no program";
        return false;
    }
    plan.service = options.service >= 0 ? options.service : survey.programs.front().program_number;
    plan.wanted = {plan.service};
    for (const TimedZap& zap : options.zaps)
        plan.wanted.push_back(zap.serviceId);
    for (int sid : plan.wanted) {
        if (!survey.pmtSections.count(sid)) {
            error = noPmtMessage(options.stream, survey, sid);
            return false;
        }
    }
    // The demultiplexer's clock follows the PCR_PID of the service watched;
    // the stream lasts what it lasts on that clock.
    const StreamClock clock = survey.clockFor(pmtPcrPid(survey.pmtSections.at(plan.service)));
    if (!clock.running)
        consoleMessage(options.stream + ": neither PCR nor PTS; the stream clock cannot run");
    plan.duration = clock.seconds();
    plan.firstClock = clock.first;
    // The run plays from --start for --seconds (beyond the stream's end it
    // plays the stream again), to --until, or to the stream's end.
    plan.begin = options.start;
    plan.end = options.seconds >= 0 ? options.start + options.seconds
               : options.until >= 0 ? std::max(options.until, plan.duration)
                                    : std::max(plan.duration, lastSubtitleShown(survey, plan.service, clock));
    if (options.seconds < 0 && options.start >= plan.duration) {
        error = options.stream + ": --start " + formatSeconds(options.start) + " is not before the end of the stream at "
                + formatSeconds(plan.duration) + " s";
        return false;
    }
    // At a speed, the lead gives the daemon at least half a wall-clock
    // second to start (it loads its font and skin in real time), and its
    // two-second banner.
    plan.lead = options.lead >= 0 ? options.lead : std::max(3.0, options.speed / 2);
    for (std::size_t i = 0; i < options.zaps.size(); ++i)
        plan.events.push_back({options.zaps[i].time, Event::Zap, i});
    for (std::size_t i = 0; i < options.shots.size(); ++i)
        plan.events.push_back({options.shots[i].time, Event::Shot, i});
    std::stable_sort(plan.events.begin(), plan.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    // A shot or zap after the run's end would stretch the run silently (or
    // never happen): --seconds says how long to play.
    for (const Event& event : plan.events) {
        if (event.kind == Event::Shot && event.time < plan.begin) {
            error = "--shot " + formatSeconds(event.time) + "=" + options.shots[event.index].file
                    + " is before --start " + formatSeconds(plan.begin);
            return false;
        }
        if (event.time <= plan.end)
            continue;
        const std::string what = event.kind == Event::Shot ? "--shot " + formatSeconds(event.time) + "="
                                                                 + options.shots[event.index].file
                                                           : "--zap " + formatSeconds(event.time) + "="
                                                                 + std::to_string(options.zaps[event.index].serviceId);
        error = what + " is after the end of the run at " + formatSeconds(plan.end) + " s ("
                + (options.seconds >= 0 ? "--seconds" : options.until >= 0 ? "--until" : "the stream's duration")
                + "); give --seconds to play that long (the stream is played again) or --until to run on after"
                  " it";
        return false;
    }
    plan.loop = options.seconds >= 0 && plan.end > plan.duration;
    std::error_code ec;
    plan.streamPath = fs::canonical(options.stream, ec).string();
    return true;
}

// The files the user named are checked before anything is prepared, so that
// their errors name them: those read, the font, the reference (parsed into
// reference), and every file to be written.
bool checkInputs(const PlayOptions& options, std::vector<SubtitleCue>& reference, std::string& error)
{
    for (const std::string* file : {&options.conf, &options.channels, &options.audio, &options.choice.font,
                                    &options.expect}) {
        if (!file->empty() && !checkUserFile(*file, error))
            return false;
    }
    if (!options.choice.font.empty() && !checkFontFile(options.choice.font, error))
        return false;
    if (!options.expect.empty() && !readSrtFile(options.expect, reference, error))
        return false;
    std::vector<std::pair<std::string, std::string>> outputs = {
        {"--srt", options.srt}, {"--sheet", options.sheet}, {"--video", options.video}, {"--log", options.log}};
    for (const TimedShot& shot : options.shots)
        outputs.emplace_back("--shot", shot.file);
    for (const auto& [what, path] : outputs) {
        if (!path.empty() && !checkOutputPath(path, what, error))
            return false;
    }
    return true;
}

// The daemon's choice for each service watched, under the run's settings.
struct RunChoices {
    std::vector<ServiceProbe> services;  // every service of the stream
    ChoiceContext context;

    const ServiceProbe* find(int serviceId) const
    {
        for (const ServiceProbe& s : services) {
            if (s.serviceId == serviceId)
                return &s;
        }
        return nullptr;
    }
};

// channels: the override file the daemon will read (--channels, or one
// left in a kept root).
bool chooseForRun(const PlayOptions& options, const RunPlan& plan, const std::string& channels, RunChoices& choices,
                  std::string& error)
{
    if (!probeChoices(plan.survey, options.conf, channels, options.choice, options.playback, choices.services,
                      choices.context, error))
        return false;
    return true;
}

// Why nothing was chosen, as probe says it, for the services watched.
void explainNoChoice(const PlayOptions& options, const RunPlan& plan, const RunChoices& choices)
{
    std::vector<ServiceProbe> watched;
    for (int sid : plan.wanted) {
        const ServiceProbe* s = choices.find(sid);
        if (s != nullptr && std::none_of(watched.begin(), watched.end(),
                                         [sid](const ServiceProbe& w) { return w.serviceId == sid; }))
            watched.push_back(*s);
    }
    consoleMessage("no subtitles: the daemon chose no subtitle stream for the service"
                   + std::string(watched.size() == 1 ? "" : "s") + " watched");
    std::istringstream account(probeText(options.stream, plan.survey, watched, choices.context));
    for (std::string line; std::getline(account, line);) {
        if (!line.empty())
            consoleMessage("  " + line);
    }
}

// The root as the host prepares it for the daemon.
bool prepareRoot(const PlayOptions& options, const RunChoices& choices, HostRoot& root, int webPort,
                 std::string& error)
{
    bool ready = root.prepare(error) && root.writeBitstream(options.aspectCode, error);
    if (ready && !root.installFont(error))
        consoleMessage("warning: " + error);
    return ready && installChoiceSettings(root, options.conf, options.choice, webPort, error)
           && installChannels(root, options.channels, options.choice, teletextPids(choices.services),
                              choices.context.language, error)
           && (options.audio.empty() || root.installFile(options.audio, kAudioFile, error))
           && (options.noSkin || root.installSkin(error))
           && root.setFlag(kPlaybackFlag, options.playback, error)
           && root.setFlag(kRecordingFlag, options.recording, error);
}

// A screenshot, the screen alone or laid over the background: false with a
// message when it could not be taken; empty tells whether nothing was
// visible on the screen.
bool takeShot(const HostRoot& root, const TimedShot& shot, const std::string& background, bool& empty)
{
    RgbaImage image;
    std::string error;
    if (!captureScreen(root.at(kFramebufferFile), image, error)) {
        // The message would name the receiver's own files in the root.
        consoleMessage("screenshot " + shot.file + " at " + formatSeconds(shot.time)
                       + " s: the screen cannot be read yet (the daemon has not built it)");
        return false;
    }
    RgbaImage picture;
    if (!background.empty() && !makeBackground(background, image.width, image.height, picture, error)) {
        consoleMessage("screenshot at " + formatSeconds(shot.time) + " s: " + error);
        return false;
    }
    if (!writePng(background.empty() ? image : composite(picture, image), shot.file, error)) {
        consoleMessage("screenshot at " + formatSeconds(shot.time) + " s: " + error);
        return false;
    }
    empty = imageIsEmpty(image);
    return true;
}

// What the run ends with, after the daemon has gone.
int runStatus(const PlayOptions& options, const RunPlan& plan, const RunChoices& choices,
              const std::vector<SubtitleCue>& reference, const SubtitleAccount& account, int daemonStatus, bool shotsFailed, int shotsTaken, int shotsEmpty)
{
    if (daemonStatus < 0)
        return 1;
    if (daemonStatus != 0)
        return daemonStatus;
    int status = shotsFailed ? 1 : 0;
    if (!options.srt.empty()) {
        const std::vector<SubtitleCue> cues = account.cues();
        if (cues.empty() && account.anythingShown()) {
            consoleMessage("--srt " + options.srt + ": the subtitles shown had no text that could be read");
            return 1;
        }
        const std::string text = formatSrt(cues);
        std::string error;
        std::FILE* out = std::fopen(options.srt.c_str(), "w");
        if (out == nullptr || std::fputs(text.c_str(), out) < 0 || std::fclose(out) != 0) {
            consoleMessage("cannot write " + options.srt + ": " + std::strerror(errno));
            status = 1;
        }
    }
    if (!options.expect.empty()) {
        const CueComparison comparison =
            compareCues(reference, account.cues(), std::llround(options.tolerance * 1000));
        std::istringstream table(comparison.table);
        for (std::string line; std::getline(table, line);)
            consoleOutput(line);
        char summary[160];
        std::snprintf(summary, sizeof summary, ": %d missing, %d with other text, %d off by more than %.3f s, %d extra",
                      comparison.missing, comparison.textDiffers, comparison.timeOff, options.tolerance,
                      comparison.extra);
        consoleOutput(options.expect + summary);
        if (!comparison.matches())
            status = 1;
    }
    const std::string tooLarge = account.displayTooLarge();
    if (!tooLarge.empty())
        consoleMessage("the DVB subtitles are for a display of " + tooLarge
                       + " pixels, larger than the receiver's screen: the daemon does not show them");
    if (status != 0)
        return status;
    if (!account.filterStarted()) {
        explainNoChoice(options, plan, choices);
        return kNoSubtitleStatus;
    }
    if (!account.anythingShown()) {
        consoleMessage("no subtitles: the daemon started its filter but showed no subtitle in "
                       + formatSeconds(plan.end) + " s of stream time");
        return kNothingShownStatus;
    }
    if (shotsTaken > 0 && shotsEmpty == shotsTaken) {
        consoleMessage(std::string(shotsTaken == 1 ? "the screenshot" : "every screenshot")
                       + " came out empty: no subtitle was on screen at "
                       + (shotsTaken == 1 ? "its time" : "their times") + " (the subtitles shown are listed above)");
        return kNothingShownStatus;
    }
    return 0;
}

// What the phases after the plan share: the root and its log, the daemon's
// clock, the PMT written for the service watched, and the screenshots taken.
struct RunState {
    std::map<int, PmtSchedule> schedules;  // for each service in plan.wanted
    int watched = 0;
    const std::vector<std::uint8_t>* written = nullptr;  // the PMT in the root
    // A run from a later --start switches the service on shortly before it.
    bool switchOnLater = false;
    std::unique_ptr<HostRoot> root;
    int logFd = -1;  // the daemon's log: --log FILE, standard error, or none (--quiet)
    ScaledClock pace;
    VirtualTimeMaster* master = nullptr;  // in virtual time
    bool timeFailed = false;              // the virtual time could not go on
    std::int64_t start = 0;  // the daemon's clock at stream time 0
    std::size_t next = 0;    // the first event of plan.events not yet due
    bool shotsFailed = false;
    int shotsTaken = 0;
    int shotsEmpty = 0;

    double streamNow() const { return static_cast<double>(pace.nowMicros() - start) / 1e6; }
    // The virtual time at which the stream time reaches t (rounded up to a
    // microsecond of the daemon's clock).
    std::int64_t virtualAt(double t) const
    {
        if (!(t < 1e9))
            return VRIX_VT_NEVER;
        return pace.virtualAtMicros(start + static_cast<std::int64_t>(std::ceil(t * 1e6)));
    }
    void closeLog() const
    {
        if (logFd > STDERR_FILENO)
            ::close(logFd);
    }
};

// The root, and the daemon's choice under the override file it will read.
bool openRoot(const PlayOptions& options, const RunPlan& plan, RunState& run, RunChoices& choices, std::string& error)
{
    run.root = HostRoot::open(options.root, error);
    if (!run.root)
        return false;
    // Without --channels and --page a kept root keeps its override file.
    std::error_code ec;
    const bool keptChannels = options.channels.empty() && options.choice.page < 0
                              && fs::is_regular_file(run.root->at(kChannelsFile), ec);
    return chooseForRun(options, plan, keptChannels ? run.root->at(kChannelsFile) : options.channels, choices, error);
}

// The root's files, the log file, the daemon's clock and the demultiplexer
// on it: false with error when any of them could not be written.
bool prepareRun(const PlayOptions& options, const RunPlan& plan, const RunChoices& choices, int webPort,
                RunState& run, std::string& error)
{
    HostRoot& root = *run.root;
    // A run from stream time 0 has the service before the daemon starts; one
    // from a later --start switches it on shortly before that time, as a
    // viewer would (followService).
    run.switchOnLater = plan.begin > 0;
    bool ready = prepareRoot(options, choices, root, webPort, error)
                 && (run.switchOnLater || root.writeService(*run.written, error));
    if (options.log.empty() && !options.quiet)
        run.logFd = STDERR_FILENO;
    if (ready && !options.log.empty()) {
        run.logFd = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (run.logFd < 0) {
            error = "cannot write " + options.log + ": " + std::strerror(errno);
            ready = false;
        }
    }
    // The daemon's clock, and the stand-in's clock on it: stream time
    // --start once the lead has run.
    run.pace = ScaledClock(options.speed);
    if (options.speed > kLargestExactSpeed)
        consoleMessage("warning: above --speed " + formatSpeed(kLargestExactSpeed)
                       + " a subtitle may show more than a frame off its stream time");
    run.start = run.pace.nowMicros() + static_cast<std::int64_t>(std::llround((plan.lead - plan.begin) * 1e6));
    // The stand-in's lines are never padded; the emulator's are as --stride
    // says, or as a kept root has them.
    if (ready && (!options.device || options.stride >= 0))
        ready = setScreenLineLength(root.at(kFramebufferFile), options.device ? options.stride : -1, error);
    return ready && root.writeDemux(plan.streamPath, run.start, plan.loop, pmtPcrPid(*run.written), error);
}

// What the host companion does at a service change: the demultiplexer
// follows the new PCR_PID, then the PMT and the change flag.
void changeService(const RunPlan& plan, RunState& run, const std::vector<std::uint8_t>& section)
{
    run.written = &section;
    std::string error;
    if (!run.root->writeDemux(plan.streamPath, run.start, plan.loop, pmtPcrPid(section), error)
        || !run.root->writeService(section, error))
        consoleMessage(error);
}

// The daemon on the run's clock, and the watch on its screen.
bool startDaemon(const PlayOptions& options, const RunPlan& plan, const std::string& daemonBinary, int webPort,
                 const RunState& run, DaemonProcess& daemon, ScreenWatch& screen, std::string& error)
{
    std::string places;
    auto environment = run.pace.environment(findPreloadLibrary(daemonBinary, kClockShimName, places));
    if (options.device)
        addDeviceEmulator(environment, findPreloadLibrary(daemonBinary, kDeviceEmulatorName, places));
    for (const auto& [name, value] : environment)
        daemon.setEnvironment(name, value);
    if (run.master != nullptr) {
        // Virtual time: the master's socket, and the log read between the
        // instants, so that every line is seen at the instant it was written.
        if (!run.master->ready()) {
            error = "virtual time: no socket for the daemon's clock";
            return false;
        }
        const auto [name, value] = run.master->environment();
        daemon.setEnvironment(name, value);
        daemon.inherit(run.master->daemonFd());
        daemon.pumpLogOnCaller();
    }
    const bool started = daemon.start(error);
    if (run.master != nullptr)
        run.master->daemonStarted();
    if (!started)
        return false;
    // A frame of stream time at the fastest speed is 5 ms: the screen is
    // read often enough to see every change within a few milliseconds of
    // stream time. In virtual time it is read at every instant at which the
    // daemon waits.
    if (run.master == nullptr) {
        screen.setInterval(static_cast<unsigned>(std::max(1000.0, 5000.0 / options.speed)));
        screen.start();
    }
    consoleMessage("playing " + options.stream + " (service " + std::to_string(plan.service) + ", "
                   + (plan.begin > 0 ? "from " + formatSeconds(plan.begin) + " s to " : std::string())
                   + formatSeconds(plan.end) + " s"
                   + (options.speed != 1 ? ", speed " + formatSpeed(options.speed) : "") + ") in " + run.root->path()
                   + ", daemon pid " + std::to_string(daemon.pid()) + ", web interface on port "
                   + std::to_string(webPort));
    return true;
}

// The pictures of the screen the run records (--every, --sheet, --video).
RecorderSettings recorderSettings(const PlayOptions& options, const RunPlan& plan, const RunState& run)
{
    RecorderSettings pictures;
    pictures.framebuffer = run.root->at(kFramebufferFile);
    pictures.from = plan.begin;
    pictures.to = plan.end;
    pictures.every = options.every;
    pictures.sheet = options.sheet;
    pictures.video = options.video;
    pictures.background = options.background.empty() ? "testcard" : options.background;
    pictures.wide = options.aspectCode == 3;
    pictures.stream = plan.streamPath;
    pictures.videoPid = pmtVideoPid(*run.written);
    pictures.firstClock = plan.firstClock;
    return pictures;
}

// The zaps and screenshots due by stream time now.
void runDueEvents(const PlayOptions& options, const RunPlan& plan, RunState& run, double now)
{
    while (run.next < plan.events.size() && plan.events[run.next].time <= now) {
        const Event& event = plan.events[run.next++];
        if (event.kind == Event::Zap) {
            // A zap before --start chooses the service switched on then.
            run.watched = options.zaps[event.index].serviceId;
            if (!run.switchOnLater)
                changeService(plan, run, run.schedules.at(run.watched).inForceAt(event.time));
        } else {
            bool empty = false;
            if (takeShot(*run.root, options.shots[event.index], options.background, empty)) {
                ++run.shotsTaken;
                run.shotsEmpty += empty ? 1 : 0;
            } else {
                run.shotsFailed = true;
            }
        }
    }
}

// The PMT of the service watched as it comes to be in force.
void followService(const RunPlan& plan, RunState& run, double now)
{
    // Switched on at --start: the PMT and the change flag, as at a zap,
    // early enough for the daemon to set its filter before the subtitle due
    // at --start arrives, late enough that none before it does.
    const std::vector<std::uint8_t>& inForce = run.schedules.at(run.watched).inForceAt(now);
    if (run.switchOnLater && now >= plan.begin - kSwitchOnBefore) {
        run.switchOnLater = false;
        changeService(plan, run, inForce);
    }
    // The PMT of the service watched changes version while it plays.
    if (!run.switchOnLater && sectionVersion(inForce) != sectionVersion(*run.written)) {
        consoleEndProgress();
        consoleMessage("service " + std::to_string(run.watched) + ": PMT version "
                       + std::to_string(sectionVersion(inForce)) + " at stream time " + formatSeconds(now)
                       + " s, written with the change flag");
        changeService(plan, run, inForce);
    }
}

// How long to sleep: until the next thing due, and at most a tick so that
// the daemon's end and the progress line are seen in time.
long waitMillis(const RunPlan& plan, const RunState& run, const ScreenRecorder& recorder, double now)
{
    const double untilNext =
        std::min({run.next < plan.events.size() ? plan.events[run.next].time - now : plan.end - now, plan.end - now,
                  recorder.nextTime() - now, run.switchOnLater ? plan.begin - kSwitchOnBefore - now : 1.0});
    return std::clamp(run.pace.realMillis(untilNext), 1L, kTickMs);
}

// The schedule, in stream time, until the run's end, the daemon's end, an
// end signal or a closed standard output: the signal's number (SIGPIPE for
// the output), or 0.
int playSchedule(const PlayOptions& options, const RunPlan& plan, RunState& run, SubtitleAccount& account,
                 DaemonProcess& daemon, ScreenRecorder& recorder, const sigset_t& signals)
{
    double lastProgress = -1e9;
    for (;;) {
        const double now = run.streamNow();
        recorder.sample(now);
        runDueEvents(options, plan, run, now);
        followService(plan, run, now);
        account.tick();
        if (now >= plan.end)
            return 0;
        if (!daemon.running()) {
            consoleEndProgress();
            consoleMessage("the daemon ended at stream time " + formatSeconds(now) + " s");
            return 0;
        }
        if (now - lastProgress >= kProgressEvery) {
            lastProgress = now;
            consoleProgress("stream time " + formatSeconds(std::max(now, plan.begin - plan.lead)) + " s of "
                            + formatSeconds(plan.end) + " s, subtitles shown: " + std::to_string(account.shown().size())
                            + ", speed " + formatSpeed(options.speed));
        }
        const int interruptedBy = waitForEndSignal(signals, waitMillis(plan, run, recorder, now));
        if (interruptedBy != 0)
            return interruptedBy;
        if (consoleOutputClosed())
            return SIGPIPE;
    }
}

// ---- virtual time

// The next stream time the receiver must see: an event, a picture, a PMT
// version, the switch-on, the run's end.
double nextWanted(const RunPlan& plan, const RunState& run, const ScreenRecorder& recorder, double now)
{
    double next = std::min(plan.end, recorder.nextTime());
    if (run.next < plan.events.size())
        next = std::min(next, plan.events[run.next].time);
    if (run.switchOnLater)
        next = std::min(next, plan.begin - kSwitchOnBefore);
    else
        next = std::min(next, run.schedules.at(run.watched).nextArrivalAfter(now));
    return std::max(next, now);
}

void virtualProgress(const PlayOptions& options, const RunPlan& plan, const SubtitleAccount& account, double now)
{
    consoleProgress("stream time " + formatSeconds(std::max(now, plan.begin - plan.lead)) + " s of "
                    + formatSeconds(plan.end) + " s, subtitles shown: " + std::to_string(account.shownCount())
                    + ", speed " + formatSpeed(options.speed));
}

// The schedule in virtual time: at each instant at which the daemon waits,
// the receiver reads what it wrote and shows, does what is due, and lets the
// time move to the next instant it wants to see. Until the run's end (the
// daemon is left waiting there), the daemon's end or an end signal: the
// signal's number, or 0.
int playVirtual(const PlayOptions& options, const RunPlan& plan, RunState& run, SubtitleAccount& account,
                DaemonProcess& daemon, ScreenWatch& screen, ScreenRecorder& recorder, const sigset_t& signals)
{
    VirtualTimeMaster& master = *run.master;
    auto lastProgress = std::chrono::steady_clock::now() - kVirtualProgressEvery;
    std::size_t lastShown = 0;
    for (;;) {
        const auto report = master.awaitReport(daemon.logPipe(), [&daemon] { daemon.pumpLog(); }, kVirtualRunLimit);
        if (report == VirtualTimeMaster::Report::Failed) {
            consoleEndProgress();
            consoleMessage(master.error());
            run.timeFailed = true;
            return 0;
        }
        if (report == VirtualTimeMaster::Report::Ended) {
            consoleEndProgress();
            consoleMessage("the daemon ended at stream time " + formatSeconds(run.streamNow()) + " s");
            return 0;
        }
        run.pace.setVirtualNow(master.now());
        const double now = run.streamNow();
        screen.look(now);
        recorder.sample(now);
        runDueEvents(options, plan, run, now);
        followService(plan, run, now);
        account.tick();
        if (now >= plan.end)
            return 0;
        // A run of minutes may be over in a second: the line is written as
        // the count changes too.
        if (std::chrono::steady_clock::now() - lastProgress >= kVirtualProgressEvery
            || account.shownCount() != lastShown) {
            lastProgress = std::chrono::steady_clock::now();
            lastShown = account.shownCount();
            virtualProgress(options, plan, account, now);
        }
        const int interruptedBy = waitForEndSignal(signals, 0);
        if (interruptedBy != 0)
            return interruptedBy;
        if (!master.grant(run.virtualAt(nextWanted(plan, run, recorder, now)))) {
            consoleEndProgress();
            consoleMessage("the daemon ended at stream time " + formatSeconds(now) + " s");
            return 0;
        }
        run.pace.setVirtualNow(master.now());
    }
}

// Ends the daemon in virtual time: SIGUSR1 at the instant the run ends,
// then the time runs on as the daemon wants until it has gone. Its status,
// as stopDaemon gives it.
int stopVirtualDaemon(RunState& run, DaemonProcess& daemon)
{
    VirtualTimeMaster& master = *run.master;
    if (daemon.running() && !run.timeFailed) {
        daemon.signal(SIGUSR1);
        master.signalSent();
        const auto end = std::chrono::steady_clock::now() + kStopTimeout;
        while (std::chrono::steady_clock::now() < end && master.grant(VRIX_VT_NEVER)) {
            run.pace.setVirtualNow(master.now());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            const auto report = master.awaitReport(daemon.logPipe(), [&daemon] { daemon.pumpLog(); },
                                                   std::max(left, std::chrono::milliseconds(1)));
            if (report != VirtualTimeMaster::Report::Idle)
                break;
            // Waiting for nothing it cannot end.
            if (master.next() == VRIX_VT_NEVER)
                break;
        }
    }
    int status = daemon.wait(run.timeFailed ? std::chrono::milliseconds(0) : std::chrono::milliseconds(2000));
    if (status < 0) {
        if (!run.timeFailed)
            consoleMessage("the daemon did not end after SIGUSR1; killing it");
        daemon.signal(SIGKILL);
        status = daemon.wait(std::chrono::seconds(5));
    }
    return run.timeFailed ? -1 : status;
}

// After the schedule: the screen and the account close, the screenshots
// left are reported, the daemon is stopped and the recording finished. The
// daemon's status, as stopDaemon gives it.
int windDown(const RunPlan& plan, RunState& run, SubtitleAccount& account, DaemonProcess& daemon,
             ScreenWatch& screen, ScreenRecorder& recorder, const std::atomic<bool>& daemonSpoke, int interruptedBy)
{
    consoleEndProgress();
    screen.stop();
    account.finish(std::min(run.streamNow(), plan.end));
    for (; run.next < plan.events.size(); ++run.next) {
        if (plan.events[run.next].kind == Event::Shot) {
            consoleMessage("screenshot at " + formatSeconds(plan.events[run.next].time) + " s not taken");
            run.shotsFailed = true;
        }
    }
    const int status = run.master != nullptr ? stopVirtualDaemon(run, daemon) : stopDaemon(daemon, daemonSpoke);
    std::string error;
    if (recorder.active() && interruptedBy == 0 && !recorder.finish(error)) {
        consoleMessage(error);
        run.shotsFailed = true;
    }
    return status;
}

}  // namespace

int runPlay(const PlayOptions& given, const std::string& daemonBinary)
{
    std::string error;
    // Without --speed: real time for a viewer at a terminal, virtual time
    // for a run that nobody watches (a script's, a test's).
    PlayOptions options = given;
    if (options.speed < 0)
        options.speed = ::isatty(STDERR_FILENO) ? 1 : kSpeedMax;

    // ---- the stream, its services and the daemon's choice
    RunPlan plan;
    RunChoices choices;
    std::vector<SubtitleCue> reference;
    if (!checkInputs(options, reference, error) || !planRun(options, plan, error)) {
        consoleMessage(error);
        return 1;
    }
    // Without the shim the daemon would run in real time under a faster
    // stream clock, and miss what it is shown.
    std::string places;
    if (given.speed < 0 && options.speed != 1 && findPreloadLibrary(daemonBinary, kClockShimName, places).empty()) {
        // Virtual time was only the default: the run goes on in real time.
        consoleMessage("no clock shim beside the daemon " + daemonBinary + " (none at " + places
                       + "): playing in real time");
        options.speed = 1;
    }
    if (options.speed != 1 && findPreloadLibrary(daemonBinary, kClockShimName, places).empty()) {
        consoleMessage("--speed " + formatSpeed(options.speed) + " needs the clock shim beside the daemon " + daemonBinary
                       + ", and there is none at " + places + "; copy libvrix-clock-shim.so there or play at --speed 1");
        return 1;
    }
    if (options.device && findPreloadLibrary(daemonBinary, kDeviceEmulatorName, places).empty()) {
        consoleMessage("--device needs the device emulator beside the daemon " + daemonBinary + ", and there is none at "
                       + places + "; copy libvrix-devices.so there");
        return 1;
    }
    RunState run;
    VirtualTimeMaster master;
    if (options.speed == kSpeedMax)
        run.master = &master;
    for (int sid : plan.wanted)
        run.schedules.emplace(sid, PmtSchedule(plan.survey, sid, plan.loop));
    run.watched = plan.service;
    run.written = &run.schedules.at(plan.service).inForceAt(plan.begin - plan.lead);

    // ---- signals: taken by this thread only, from here on. SIGPIPE is
    // blocked in every thread, so that a write to a closed standard output
    // fails (consoleOutputClosed) and the run ends in order.
    const sigset_t signals = endSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    // ---- the web interface, the root, its log and the demultiplexer
    WebInterface web([](const std::string& request) { consoleMessage("web request " + request); });
    if (!web.start(error) || !openRoot(options, plan, run, choices, error)) {
        consoleMessage(error);
        return 1;
    }
    if (const ServiceProbe* watched = choices.find(plan.service);
        watched != nullptr && watched->choice.kind == ServiceChoice::Dvb) {
        const std::string size = plan.survey.tooLargeDisplay(watched->choice.pid);
        if (!size.empty())
            consoleMessage("warning: the DVB subtitles on PID " + hex4(watched->choice.pid) + " are for a display of "
                           + size + " pixels, larger than the receiver's screen: the daemon will show none of them");
    }
    // DVB subtitles are pictures: their words are read off the screen, with
    // the language data of the stream chosen.
    TextRecognition recognition;
    bool reading = false;
    if (const ServiceProbe* watched = choices.find(plan.service);
        watched != nullptr && watched->choice.kind == ServiceChoice::Dvb) {
        reading = recognition.open(watched->choice.language, error);
        if (!reading && (!options.srt.empty() || !options.expect.empty())) {
            consoleMessage(error);
            run.root->removeIfTemporary();
            return 1;
        }
        if (!reading)
            consoleMessage("warning: " + error + "; the account names no words");
    }
    if (!prepareRun(options, plan, choices, web.port(), run, error)) {
        consoleMessage(error);
        run.closeLog();
        return 1;
    }

    // ---- the daemon, and the account of what it shows
    const auto streamNow = [&run] { return run.streamNow(); };
    SubtitleAccount account(streamNow);
    std::atomic<bool> daemonSpoke{false};
    int status = 1;
    int interruptedBy = 0;
    {
        ScreenWatch screen(run.root->at(kFramebufferFile), streamNow,
                           [&account](const ScreenContent& content, double t) { account.screenChanged(content, t); });
        DaemonProcess daemon(daemonBinary, run.root->path(), run.logFd,
                             [&daemonSpoke, &account](const std::string& line) {
                                 daemonSpoke = true;
                                 account.daemonLine(line);
                             });
        if (!startDaemon(options, plan, daemonBinary, web.port(), run, daemon, screen, error)) {
            consoleMessage(error);
            run.closeLog();
            return 1;
        }
        ScreenRecorder recorder(recorderSettings(options, plan, run));
        interruptedBy = run.master != nullptr
                            ? playVirtual(options, plan, run, account, daemon, screen, recorder, signals)
                            : playSchedule(options, plan, run, account, daemon, recorder, signals);
        status = windDown(plan, run, account, daemon, screen, recorder, daemonSpoke, interruptedBy);
    }
    if (reading && interruptedBy == 0)
        account.readDvbText([&recognition](const GreyImage& picture) { return recognition.read(picture); });
    web.stop();
    run.closeLog();
    run.root->removeIfTemporary();

    // Whoever read standard output has gone (play ... | head): the run ended
    // as at a signal, and there is no one to tell.
    if (interruptedBy == SIGPIPE)
        return 128 + SIGPIPE;
    if (interruptedBy != 0) {
        consoleMessage(std::string("interrupted by ")
                       + (interruptedBy == SIGINT ? "SIGINT" : interruptedBy == SIGTERM ? "SIGTERM" : "SIGHUP"));
        return 128 + interruptedBy;
    }
    return runStatus(options, plan, choices, reference, account, status, run.shotsFailed, run.shotsTaken, run.shotsEmpty);
}
