#include "host/receiver/PlayCommand.h"

#include "host/receiver/Console.h"
#include "host/receiver/CueComparison.h"
#include "host/receiver/DaemonProcess.h"
#include "host/receiver/HostRoot.h"
#include "host/receiver/PmtSchedule.h"
#include "host/receiver/ProbeCommand.h"
#include "host/receiver/ScreenWatch.h"
#include "host/receiver/SrtFile.h"
#include "host/receiver/StreamSurvey.h"
#include "host/receiver/SubtitleAccount.h"
#include "host/receiver/WebInterface.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/Screenshot.h"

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

std::int64_t wallMicros()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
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
    double end = 0;
    bool loop = false;
    std::vector<Event> events;
    std::string streamPath;
};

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
    plan.end = options.seconds >= 0 ? options.seconds : options.until >= 0 ? std::max(options.until, plan.duration)
                                                                           : plan.duration;
    for (std::size_t i = 0; i < options.zaps.size(); ++i)
        plan.events.push_back({options.zaps[i].time, Event::Zap, i});
    for (std::size_t i = 0; i < options.shots.size(); ++i)
        plan.events.push_back({options.shots[i].time, Event::Shot, i});
    std::stable_sort(plan.events.begin(), plan.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    // A shot or zap after the run's end would stretch the run silently (or
    // never happen): --seconds says how long to play.
    for (const Event& event : plan.events) {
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
    plan.loop = options.seconds > plan.duration;
    std::error_code ec;
    plan.streamPath = fs::canonical(options.stream, ec).string();
    return true;
}

// The files the user named are checked before anything is prepared, so that
// their errors name them.
bool checkInputs(const PlayOptions& options, std::string& error)
{
    for (const std::string* file : {&options.conf, &options.channels, &options.audio, &options.choice.font,
                                    &options.expect}) {
        if (!file->empty() && !checkUserFile(*file, error))
            return false;
    }
    return true;
}

// The daemon's choice for each service watched, under the run's settings.
struct RunChoices {
    std::vector<ServiceProbe> services;  // every service of the stream
    ChoiceContext context;
    std::map<int, std::string> languages;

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
    for (const ServiceProbe& s : choices.services)
        choices.languages[s.serviceId] = s.choice.language;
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
           && root.installSkin(error)
           && root.setFlag(kPlaybackFlag, options.playback, error)
           && root.setFlag(kRecordingFlag, options.recording, error);
}

// A screenshot: false with a message when it could not be taken; empty
// tells whether nothing was visible on it.
bool takeShot(const HostRoot& root, const TimedShot& shot, bool& empty)
{
    RgbaImage image;
    std::string error;
    if (!captureScreen(root.at(kFramebufferFile), image, error)) {
        // The message would name the receiver's own files in the root.
        consoleMessage("screenshot " + shot.file + " at " + formatSeconds(shot.time)
                       + " s: the screen cannot be read yet (the daemon has not built it)");
        return false;
    }
    if (!writePng(image, shot.file, error)) {
        consoleMessage("screenshot at " + formatSeconds(shot.time) + " s: " + error);
        return false;
    }
    empty = imageIsEmpty(image);
    return true;
}

// What the run ends with, after the daemon has gone.
int runStatus(const PlayOptions& options, const RunPlan& plan, const RunChoices& choices,
              const SubtitleAccount& account, int daemonStatus, bool shotsFailed, int shotsTaken, int shotsEmpty)
{
    if (daemonStatus < 0)
        return 1;
    if (daemonStatus != 0)
        return daemonStatus;
    int status = shotsFailed ? 1 : 0;
    if (!options.srt.empty()) {
        const std::string text = formatSrt(account.teletextCues());
        std::string error;
        std::FILE* out = std::fopen(options.srt.c_str(), "w");
        if (out == nullptr || std::fputs(text.c_str(), out) < 0 || std::fclose(out) != 0) {
            consoleMessage("cannot write " + options.srt + ": " + std::strerror(errno));
            status = 1;
        }
    }
    if (!options.expect.empty()) {
        std::vector<SubtitleCue> reference;
        std::string error;
        if (!readSrtFile(options.expect, reference, error)) {
            consoleMessage(error);
            return 1;
        }
        const CueComparison comparison =
            compareCues(reference, account.teletextCues(), std::llround(options.tolerance * 1000));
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

}  // namespace

int runPlay(const PlayOptions& options, const std::string& daemonBinary)
{
    std::string error;

    // ---- the stream, its services and the daemon's choice
    RunPlan plan;
    RunChoices choices;
    if (!checkInputs(options, error) || !planRun(options, plan, error)) {
        consoleMessage(error);
        return 1;
    }
    std::map<int, PmtSchedule> schedules;
    for (int sid : plan.wanted)
        schedules.emplace(sid, PmtSchedule(plan.survey, sid, plan.loop));
    int watched = plan.service;
    const std::vector<std::uint8_t>* written = &schedules.at(plan.service).inForceAt(-options.lead);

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
    // Without --channels and --page a kept root keeps its override file.
    std::error_code ec;
    const bool keptChannels = options.channels.empty() && options.choice.page < 0
                              && fs::is_regular_file(root->at(kChannelsFile), ec);
    if (!chooseForRun(options, plan, keptChannels ? root->at(kChannelsFile) : options.channels, choices, error)) {
        consoleMessage(error);
        return 1;
    }
    bool ready = prepareRoot(options, choices, *root, web.port(), error) && root->writeService(*written, error);

    int logFd = STDERR_FILENO;
    if (ready && !options.log.empty()) {
        logFd = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (logFd < 0) {
            error = "cannot write " + options.log + ": " + std::strerror(errno);
            ready = false;
        }
    }
    const std::int64_t start = wallMicros() + static_cast<std::int64_t>(std::llround(options.lead * 1e6));
    ready = ready && root->writeDemux(plan.streamPath, start, plan.loop, pmtPcrPid(*written), error);
    // What the host companion does at a service change: the demultiplexer
    // follows the new PCR_PID, then the PMT and the change flag.
    const auto changeService = [&](const std::vector<std::uint8_t>& section) {
        written = &section;
        if (!root->writeDemux(plan.streamPath, start, plan.loop, pmtPcrPid(section), error)
            || !root->writeService(section, error))
            consoleMessage(error);
    };
    if (!ready) {
        consoleMessage(error);
        if (logFd != STDERR_FILENO && logFd >= 0)
            ::close(logFd);
        return 1;
    }

    // ---- the daemon, and the account of what it shows
    const auto streamNow = [start] { return static_cast<double>(wallMicros() - start) / 1e6; };
    SubtitleAccount account(streamNow, choices.languages);
    std::atomic<int> subtitlesSeen{0};
    std::atomic<bool> daemonSpoke{false};
    int status = 1;
    int interruptedBy = 0;
    bool shotsFailed = false;
    int shotsTaken = 0;
    int shotsEmpty = 0;
    {
        ScreenWatch screen(root->at(kFramebufferFile), streamNow,
                           [&account](const ScreenContent& content, double t) { account.screenChanged(content, t); });
        DaemonProcess daemon(daemonBinary, root->path(), logFd,
                             [&subtitlesSeen, &daemonSpoke, &account](const std::string& line) {
                                 daemonSpoke = true;
                                 if (line.find("Subtitle@") != std::string::npos)
                                     ++subtitlesSeen;
                                 account.daemonLine(line);
                             });
        if (!daemon.start(error)) {
            consoleMessage(error);
            if (logFd != STDERR_FILENO)
                ::close(logFd);
            return 1;
        }
        screen.start();
        consoleMessage("playing " + options.stream + " (service " + std::to_string(plan.service) + ", "
                       + formatSeconds(plan.end) + " s) in " + root->path() + ", daemon pid "
                       + std::to_string(daemon.pid()) + ", web interface on port " + std::to_string(web.port()));

        // ---- the schedule, in stream time
        std::size_t next = 0;
        double lastProgress = -1e9;
        for (;;) {
            const double now = streamNow();
            while (next < plan.events.size() && plan.events[next].time <= now) {
                const Event& event = plan.events[next++];
                if (event.kind == Event::Zap) {
                    watched = options.zaps[event.index].serviceId;
                    changeService(schedules.at(watched).inForceAt(event.time));
                } else {
                    bool empty = false;
                    if (takeShot(*root, options.shots[event.index], empty)) {
                        ++shotsTaken;
                        shotsEmpty += empty ? 1 : 0;
                    } else {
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
            account.tick();
            if (now >= plan.end)
                break;
            if (!daemon.running()) {
                consoleEndProgress();
                consoleMessage("the daemon ended at stream time " + formatSeconds(now) + " s");
                break;
            }
            if (now - lastProgress >= kProgressEvery) {
                lastProgress = now;
                consoleProgress("stream time " + formatSeconds(std::max(now, -options.lead)) + " s of "
                                + formatSeconds(plan.end) + " s, subtitles seen: " + std::to_string(subtitlesSeen));
            }
            const double untilNext = next < plan.events.size() ? plan.events[next].time - now : plan.end - now;
            const long ms = std::clamp(static_cast<long>(untilNext * 1000), 1L, kTickMs);
            interruptedBy = waitForEndSignal(signals, ms);
            if (interruptedBy != 0)
                break;
        }
        consoleEndProgress();
        screen.stop();
        account.finish(std::min(streamNow(), plan.end));
        for (; next < plan.events.size(); ++next) {
            if (plan.events[next].kind == Event::Shot) {
                consoleMessage("screenshot at " + formatSeconds(plan.events[next].time) + " s not taken");
                shotsFailed = true;
            }
        }
        status = stopDaemon(daemon, daemonSpoke);
    }
    web.stop();
    if (logFd != STDERR_FILENO)
        ::close(logFd);
    root->removeIfTemporary();

    if (interruptedBy != 0) {
        consoleMessage(std::string("interrupted by ")
                       + (interruptedBy == SIGINT ? "SIGINT" : interruptedBy == SIGTERM ? "SIGTERM" : "SIGHUP"));
        return 128 + interruptedBy;
    }
    return runStatus(options, plan, choices, account, status, shotsFailed, shotsTaken, shotsEmpty);
}
