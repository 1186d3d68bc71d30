#include "host/receiver/PlayCommand.h"

#include "host/receiver/Console.h"
#include "host/receiver/DaemonProcess.h"
#include "host/receiver/HostRoot.h"
#include "host/receiver/PmtSchedule.h"
#include "host/receiver/ScaledClock.h"
#include "host/receiver/ScreenRecorder.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/VideoSource.h"
#include "host/receiver/WebInterface.h"
#include "host/screenshot/Background.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/Screenshot.h"
#include "host/screenshot/TestPicture.h"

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
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How long the daemon may take to end after SIGUSR1 (it polls every 500 ms
// and joins its reader) before it is killed.
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr long kTickMs = 20;
constexpr double kProgressEvery = 0.25;

// The clock shim beside the daemon: <bin>/../lib/libvrix-clock-shim.so.
std::string clockShimBeside(const std::string& daemonBinary)
{
    const std::size_t slash = daemonBinary.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : daemonBinary.substr(0, slash);
    return dir + "/../lib/libvrix-clock-shim.so";
}

// A screenshot: the screen alone, or laid over the background.
bool takeScreenshot(const std::string& framebuffer, const std::string& background, const std::string& file,
                    std::string& error)
{
    if (background.empty())
        return writeScreenshot(framebuffer, file, error);
    RgbaImage screen, picture;
    return captureScreen(framebuffer, screen, error)
           && makeBackground(background, screen.width, screen.height, picture, error)
           && writePng(composite(picture, screen), file, error);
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

std::string hexPid(int pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", pid);
    return text;
}

// A receiver ignores PAT and PMT sections whose CRC_32 fails; each PID and
// table that had some is named once.
void reportCrcFailures(const std::string& stream, const StreamSurvey& survey)
{
    for (const auto& [key, count] : survey.crcFailures) {
        const char* table = key.second == kPatTableId ? "PAT" : key.second == kPmtTableId ? "PMT" : "other";
        consoleMessage(stream + ": PID " + hexPid(key.first) + ": " + std::to_string(count) + " " + table + " section"
                       + (count == 1 ? "" : "s") + " failed the CRC_32 check and " + (count == 1 ? "was" : "were")
                       + " ignored");
    }
}

// Why a service cannot be watched: no program of that number, or no PMT
// section of it that passed its CRC_32.
std::string noPmtMessage(const std::string& stream, const StreamSurvey& survey, int serviceId)
{
    int failed = 0;
    std::string pids;
    for (const ProgramEntry& program : survey.programs) {
        if (program.program_number != serviceId)
            continue;
        failed += survey.crcFailuresOf(program.program_map_PID, kPmtTableId);
        pids += (pids.empty() ? "" : ", ") + hexPid(program.program_map_PID);
    }
    if (failed == 0)
        return stream + ": no PMT for service " + std::to_string(serviceId);
    return stream + ": no valid PMT for service " + std::to_string(serviceId) + ": " + std::to_string(failed)
           + " PMT section" + (failed == 1 ? "" : "s") + " on PID " + pids + " failed the CRC_32 check";
}

}  // namespace

int runPlay(const PlayOptions& options, const std::string& daemonBinary)
{
    std::string error;

    // ---- the stream and its services
    StreamSurvey survey;
    if (!surveyStream(options.stream, survey, error)) {
        consoleMessage(error);
        return 1;
    }
    reportCrcFailures(options.stream, survey);
    if (survey.programs.empty()) {
        consoleMessage(options.stream + ": the PAT lists no program");
        return 1;
    }
    const int service = options.service >= 0 ? options.service : survey.programs.front().program_number;
    std::vector<int> wanted = {service};
    for (const TimedZap& zap : options.zaps)
        wanted.push_back(zap.serviceId);
    for (int sid : wanted) {
        if (!survey.pmtSections.count(sid)) {
            consoleMessage(noPmtMessage(options.stream, survey, sid));
            return 1;
        }
    }
    // The demultiplexer's clock follows the PCR_PID of the service watched;
    // the stream lasts what it lasts on that clock.
    const StreamClock clock = survey.clockFor(pmtPcrPid(survey.pmtSections[service]));
    if (!clock.running)
        consoleMessage(options.stream + ": neither PCR nor PTS; the stream clock cannot run");
    const double duration = clock.seconds();
    // The run plays from --start for --seconds, or to the stream's end.
    double end = options.seconds >= 0 ? options.start + options.seconds : duration;
    if (options.seconds < 0 && options.start >= duration) {
        consoleMessage(options.stream + ": --start " + formatSeconds(options.start) + " is not before the stream's end at "
                       + formatSeconds(duration) + " s");
        return 2;
    }
    for (const TimedShot& shot : options.shots) {
        if (shot.time < options.start) {
            consoleMessage("--shot " + formatSeconds(shot.time) + " is before --start " + formatSeconds(options.start));
            return 2;
        }
    }
    const ScaledClock pace(options.speed);
    if (options.speed > kLargestExactSpeed)
        consoleMessage("warning: above --speed " + formatSeconds(kLargestExactSpeed)
                       + " the daemon may show a subtitle more than a frame late or early in stream time");
    // Seconds of the daemon's clock before the stream time playing starts
    // at; at a speed, at least one wall-clock second for the daemon's start.
    const double lead = options.lead >= 0 ? options.lead : std::max(3.0, options.speed);
    std::vector<Event> events;
    for (std::size_t i = 0; i < options.zaps.size(); ++i)
        events.push_back({options.zaps[i].time, Event::Zap, i});
    for (std::size_t i = 0; i < options.shots.size(); ++i)
        events.push_back({options.shots[i].time, Event::Shot, i});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    // Without --seconds the run lasts the stream, or up to the last shot or
    // zap asked for after it (the screen then shows what the stream left).
    // Only a --seconds beyond the stream plays it again and again.
    if (options.seconds < 0 && !events.empty())
        end = std::max(end, events.back().time);
    const bool loop = end > duration;
    std::error_code ec;
    const std::string streamPath = fs::canonical(options.stream, ec).string();
    std::map<int, PmtSchedule> schedules;
    for (int sid : wanted)
        schedules.emplace(sid, PmtSchedule(survey, sid, loop));
    int watched = service;
    const std::vector<std::uint8_t>* written = &schedules.at(service).inForceAt(options.start - lead);

    // ---- signals: taken by this thread only, from here on
    const sigset_t signals = endSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // ---- the web interface and the root
    WebInterface web([](const std::string& request) { consoleMessage("web request " + request); });
    if (!web.start(error)) {
        consoleMessage(error);
        return 1;
    }
    std::unique_ptr<HostRoot> root = HostRoot::open(options.root, error);
    if (!root) {
        consoleMessage(error);
        return 1;
    }
    bool ready = root->prepare(error) && root->writeBitstream(options.aspectCode, error);
    if (ready && !root->installFont(error))
        consoleMessage("warning: " + error);
    ready = ready && root->installSettings(options.conf, web.port(), error)
            && (options.channels.empty() || root->installFile(options.channels, kChannelsFile, error))
            && (options.audio.empty() || root->installFile(options.audio, kAudioFile, error))
            && root->installSkin(error)
            && root->setFlag(kPlaybackFlag, options.playback, error)
            && root->setFlag(kRecordingFlag, options.recording, error)
            && root->writeService(*written, error);

    int logFd = STDERR_FILENO;
    if (ready && !options.log.empty()) {
        logFd = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (logFd < 0) {
            error = "cannot write " + options.log + ": " + std::strerror(errno);
            ready = false;
        }
    }
    // The stand-in's clock reads stream time --start once the lead has run.
    const std::int64_t start = pace.nowMicros() + static_cast<std::int64_t>(std::llround((lead - options.start) * 1e6));
    ready = ready && root->writeDemux(streamPath, start, loop, pmtPcrPid(*written), error);
    // What the host companion does at a service change: the demultiplexer
    // follows the new PCR_PID, then the PMT and the change flag.
    const auto changeService = [&](const std::vector<std::uint8_t>& section) {
        written = &section;
        if (!root->writeDemux(streamPath, start, loop, pmtPcrPid(section), error) || !root->writeService(section, error))
            consoleMessage(error);
    };
    if (!ready) {
        consoleMessage(error);
        if (logFd != STDERR_FILENO && logFd >= 0)
            ::close(logFd);
        return 1;
    }

    // ---- the daemon
    std::atomic<int> subtitlesSeen{0};
    std::atomic<bool> daemonSpoke{false};
    int status = 1;
    int interruptedBy = 0;
    bool shotsFailed = false;
    {
        DaemonProcess daemon(daemonBinary, root->path(), logFd, [&subtitlesSeen, &daemonSpoke](const std::string& line) {
            daemonSpoke = true;
            if (line.find("Subtitle@") != std::string::npos)
                ++subtitlesSeen;
        });
        for (const auto& [name, value] : pace.environment(clockShimBeside(daemonBinary)))
            daemon.setEnvironment(name, value);
        if (!daemon.start(error)) {
            consoleMessage(error);
            if (logFd != STDERR_FILENO)
                ::close(logFd);
            return 1;
        }
        consoleMessage("playing " + options.stream + " (service " + std::to_string(service) + ", "
                       + formatSeconds(end) + " s) in " + root->path() + ", daemon pid "
                       + std::to_string(daemon.pid()) + ", web interface on port " + std::to_string(web.port()));

        // ---- the schedule, in stream time
        RecorderSettings pictures;
        pictures.framebuffer = root->at(kFramebufferFile);
        pictures.from = options.start;
        pictures.to = end;
        pictures.every = options.every;
        pictures.sheet = options.sheet;
        pictures.video = options.video;
        pictures.background = options.background.empty() ? "testcard" : options.background;
        pictures.wide = options.aspectCode == 3;
        pictures.stream = streamPath;
        pictures.videoPid = pmtVideoPid(*written);
        pictures.firstClock = clock.first;
        ScreenRecorder recorder(pictures);
        std::size_t next = 0;
        double lastProgress = -1e9;
        for (;;) {
            const double now = static_cast<double>(pace.nowMicros() - start) / 1e6;
            recorder.sample(now);
            while (next < events.size() && events[next].time <= now && events[next].time <= end) {
                const Event& event = events[next++];
                if (event.kind == Event::Zap) {
                    watched = options.zaps[event.index].serviceId;
                    changeService(schedules.at(watched).inForceAt(event.time));
                } else {
                    const TimedShot& shot = options.shots[event.index];
                    if (!takeScreenshot(root->at(kFramebufferFile), options.background, shot.file, error)) {
                        consoleMessage("screenshot at " + formatSeconds(shot.time) + " s: " + error);
                        shotsFailed = true;
                    }
                }
            }
            // The PMT of the service watched changes version while it plays.
            const std::vector<std::uint8_t>& inForce = schedules.at(watched).inForceAt(now);
            if (sectionVersion(inForce) != sectionVersion(*written)) {
                consoleEndProgress();
                consoleMessage("service " + std::to_string(watched) + ": PMT version "
                               + std::to_string(sectionVersion(inForce)) + " at stream time " + formatSeconds(now)
                               + " s, written with the change flag");
                changeService(inForce);
            }
            if (now >= end)
                break;
            if (!daemon.running()) {
                consoleEndProgress();
                consoleMessage("the daemon ended at stream time " + formatSeconds(now) + " s");
                break;
            }
            if (now - lastProgress >= kProgressEvery) {
                lastProgress = now;
                consoleProgress("stream time " + formatSeconds(std::max(now, options.start - lead)) + " s of "
                                + formatSeconds(end) + " s, subtitles shown: " + std::to_string(subtitlesSeen)
                                + ", speed " + formatSpeed(options.speed));
            }
            const double untilNext =
                std::min({next < events.size() ? events[next].time - now : end - now, end - now, recorder.nextTime() - now});
            const long ms = std::clamp(pace.realMillis(untilNext), 1L, kTickMs);
            interruptedBy = waitForEndSignal(signals, ms);
            if (interruptedBy != 0)
                break;
        }
        consoleEndProgress();
        for (; next < events.size(); ++next) {
            if (events[next].kind == Event::Shot) {
                consoleMessage("screenshot at " + formatSeconds(events[next].time) + " s not taken");
                shotsFailed = true;
            }
        }
        status = stopDaemon(daemon, daemonSpoke);
        if (recorder.active() && interruptedBy == 0 && !recorder.finish(error)) {
            consoleMessage(error);
            shotsFailed = true;
        }
    }
    web.stop();
    if (logFd != STDERR_FILENO)
        ::close(logFd);
    root->removeIfTemporary();

    if (interruptedBy != 0) {
        consoleMessage(std::string("interrupted by ") + (interruptedBy == SIGINT ? "SIGINT" : interruptedBy == SIGTERM ? "SIGTERM" : "SIGHUP"));
        return 128 + interruptedBy;
    }
    if (status < 0)
        return 1;
    if (status == 0 && shotsFailed)
        return 1;
    return status;
}
