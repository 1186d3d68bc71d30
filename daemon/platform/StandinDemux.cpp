#include "platform/StandinDemux.h"

#include "platform/NoCancel.h"
#include "platform/PcrTimeline.h"
#include "platform/PtsTimeline.h"
#include "platform/RootPath.h"
#include "platform/TransportStreamFile.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kArrivalLead = 9000;        // 100 ms before the PTS
constexpr std::int64_t kFallbackDuration = 90000;  // a stream without a length
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr std::size_t kIndexCacheEntries = 8;
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();
// Start times are taken within about 285 years of the epoch, so that the
// clock's arithmetic cannot overflow whatever the file says.
constexpr std::int64_t kStartLimit = std::int64_t(1) << 53;
// Passes over a looped stream that setting a filter may skip through.
constexpr std::int64_t kMaxSkippedLoops = 2;
// How often a reader looks whether the settings file was written again.
constexpr std::int64_t kSettingsCheckMicros = 100000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// ---- wall clock

std::int64_t realtimeMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::atomic<StandinWallClock> wallClock{nullptr};

// ---- PES header time stamps (ISO/IEC 13818-1 2.4.3.7)

bool beginsPesHeader(const std::uint8_t* p, std::size_t size)
{
    return size >= 9 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Writes v into the 5 bytes of a PTS or DTS, keeping its prefix and markers.
void writeTimeStamp(std::uint8_t* b, TimeStamp v)
{
    v &= kTimeStampMask;
    b[0] = static_cast<std::uint8_t>((b[0] & 0xF1) | (((v >> 30) & 7) << 1));
    b[1] = static_cast<std::uint8_t>(v >> 22);
    b[2] = static_cast<std::uint8_t>((b[2] & 0x01) | (((v >> 15) & 0x7F) << 1));
    b[3] = static_cast<std::uint8_t>(v >> 7);
    b[4] = static_cast<std::uint8_t>((b[4] & 0x01) | ((v & 0x7F) << 1));
}

TimeStamp readTimeStamp(const std::uint8_t* b)
{
    return (TimeStamp((b[0] >> 1) & 7) << 30) | (TimeStamp(b[1]) << 22) | (TimeStamp(b[2] >> 1) << 15) |
           (TimeStamp(b[3]) << 7) | TimeStamp(b[4] >> 1);
}

// Shifts PTS and DTS of a PES header that lies in this payload.
void shiftPesTimes(std::uint8_t* p, std::size_t size, std::int64_t shift)
{
    if (!beginsPesHeader(p, size))
        return;
    const int PTS_DTS_flags = (p[7] >> 6) & 3;
    if ((PTS_DTS_flags & 2) && size >= 14)
        writeTimeStamp(p + 9, readTimeStamp(p + 9) + static_cast<TimeStamp>(shift));
    if (PTS_DTS_flags == 3 && size >= 19)
        writeTimeStamp(p + 14, readTimeStamp(p + 14) + static_cast<TimeStamp>(shift));
}

// ---- stream index: what one pass over the file tells

struct StreamIndex {
    PcrTimelines pcr;  // the clock of every PID that carries a PCR
    PtsTimeline pts;   // without PCR: the clock from the PTS
    std::int64_t ptsDuration = kFallbackDuration;
    std::bitset<kTsPidCount> pidsWithPayload;
};

std::shared_ptr<const StreamIndex> buildIndex(const std::string& path)
{
    TransportStreamFile file;
    if (!file.open(path))
        return nullptr;
    auto index = std::make_shared<StreamIndex>();
    TsPacket packet;

    while (file.next(packet)) {
        if (packet.transport_error_indicator)
            continue;
        if (packet.payloadSize > 0)
            index->pidsWithPayload.set(static_cast<std::size_t>(packet.PID));
        if (packet.hasPcr)
            index->pcr.add(packet.PID, file.ordinal() - 1, packet.program_clock_reference_base);
        TimeStamp pts = 0;
        if (packet.payload_unit_start_indicator && beginsPesHeader(packet.payload(), packet.payloadSize) &&
            parsePts(pts, packet.payload(), packet.payloadSize) == 0)
            index->pts.add(packet.PID, file.ordinal() - 1, (pts - kArrivalLead) & kTimeStampMask);
    }
    index->pcr.finish();
    index->pts.finish();
    // Without PCR the stream lasts from its first arrival to one interval
    // past its last, as its positions say across a PTS that jumped.
    if (!index->pts.empty())
        index->ptsDuration = index->pts.passLength();
    return index;
}

// What tells that a file was written again (the settings file is replaced
// by a rename, so its inode changes too).
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t mtimeNs = 0;

    static FileStamp of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    bool operator==(const FileStamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
};

// Files are indexed once per version of the file, not at every open.
std::shared_ptr<const StreamIndex> indexFor(const std::string& path)
{
    struct Key {
        std::string path;
        FileStamp stamp;
        bool operator==(const Key& o) const { return path == o.path && stamp == o.stamp; }
    };
    static std::mutex mutex;
    static std::vector<std::pair<Key, std::shared_ptr<const StreamIndex>>> cache;

    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const Key key{path, FileStamp::of(st)};
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& entry : cache)
            if (entry.first == key)
                return entry.second;
    }
    auto index = buildIndex(path);
    if (!index)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (cache.size() >= kIndexCacheEntries)
        cache.erase(cache.begin());
    cache.emplace_back(key, index);
    return index;
}

// ---- one reader per open

struct StandinSettings {
    std::string stream;
    std::int64_t startMicros = 0;
    bool loop = false;
    int pcrPid = -1;  // -1: the first PID that carries a PCR
};

// A PID as the file gives it, decimal or 0x hex; -1 when it is none.
int parsePid(const std::string& value)
{
    const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    const char* digits = value.c_str() + (hex ? 2 : 0);
    char* endp = nullptr;
    errno = 0;
    const long v = std::strtol(digits, &endp, hex ? 16 : 10);
    if (errno != 0 || endp == digits || *endp != '\0' || v < 0 || v >= kTsPidCount)
        return -1;
    return static_cast<int>(v);
}

bool parseSettings(int fd, StandinSettings& out)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() >= kMaxSettingsBytes)
            break;
    }
    bool haveStart = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "stream") {
            out.stream = value;
        } else if (key == "start") {
            char* endp = nullptr;
            errno = 0;
            const long long v = std::strtoll(value.c_str(), &endp, 10);
            if (errno == 0 && endp != value.c_str()) {
                out.startMicros = std::clamp<std::int64_t>(v, -kStartLimit, kStartLimit);
                haveStart = true;
            }
        } else if (key == "loop") {
            out.loop = std::atoi(value.c_str()) == 1;
        } else if (key == "pcr_pid") {
            out.pcrPid = parsePid(value);
        }
    }
    if (!haveStart)
        out.startMicros = standinWallClockNow();
    return !out.stream.empty();
}

class StandinReader {
public:
    StandinReader(StandinSettings settings, std::string settingsPath, FileStamp settingsStamp, std::string streamPath,
                  std::shared_ptr<const StreamIndex> index)
        : settings_(std::move(settings)), settingsPath_(std::move(settingsPath)), settingsStamp_(settingsStamp),
          streamPath_(std::move(streamPath)), index_(std::move(index))
    {
        lastSettingsCheck_ = standinWallClockNow();
        chooseClock();
    }

    bool openStream() { return file_.open(streamPath_); }

    std::mutex mutex;

    // The stream clock, unwrapped: what the chosen PID's PCR reads at the
    // stream time since start (a looped stream reads on across its passes).
    std::int64_t clock()
    {
        followSettings();
        const std::int64_t t = elapsed();
        const std::int64_t loops = settings_.loop && t > 0 ? floorDiv(t, duration_) : 0;
        if (timeline_ == nullptr)
            return index_->pts.clockAt(t - loops * duration_) + loops * duration_;
        return timeline_->clockAt(t - loops * duration_) + loops * duration_;
    }

    void setFilter(int pid)
    {
        followSettings();
        pid_ = pid;
        running_ = true;
        synced_ = false;
        pendingSize_ = pendingPos_ = 0;
        haveNext_ = false;
        ended_ = false;
        const std::int64_t now = elapsed();
        loopIndex_ = 0;
        if (settings_.loop && now > 0)
            loopIndex_ = floorDiv(now, duration_);
        restartFile();
        // Only packets that arrive after the filter was set are delivered.
        // (A stream whose time stamps jump about may never get past the
        // clock; the skipping ends after a few passes.)
        const std::int64_t firstLoop = loopIndex_;
        while (fetchNext() && next_.arrival <= now && loopIndex_ <= firstLoop + kMaxSkippedLoops)
            haveNext_ = false;
    }

    void stop()
    {
        running_ = false;
        haveNext_ = false;
        pendingSize_ = pendingPos_ = 0;
    }

    ssize_t read(std::uint8_t* out, std::size_t size)
    {
        followSettings();
        if (!running_) {
            errno = EAGAIN;
            return -1;
        }
        const std::int64_t now = elapsed();
        std::size_t done = 0;
        while (done < size) {
            if (pendingPos_ < pendingSize_) {
                const std::size_t n = std::min(size - done, pendingSize_ - pendingPos_);
                std::memcpy(out + done, pending_.data() + pendingPos_, n);
                pendingPos_ += n;
                done += n;
                continue;
            }
            if (!fetchNext() || next_.arrival > now)
                break;
            takeNext();
        }
        if (done == 0) {
            errno = EAGAIN;
            return -1;
        }
        return static_cast<ssize_t>(done);
    }

    // Ticks until the next byte is due: 0 when one is readable, kForever when
    // none will ever come.
    std::int64_t ticksUntilDue()
    {
        followSettings();
        if (!running_)
            return kForever;
        if (pendingPos_ < pendingSize_)
            return 0;
        if (!fetchNext())
            return kForever;
        return std::max<std::int64_t>(0, next_.arrival - elapsed());
    }

    std::int64_t streamTime() const { return elapsed(); }

private:
    struct NextPacket {
        TsPacket packet;
        std::uint64_t ordinal = 0;
        std::int64_t arrival = 0;  // stream time
        std::int64_t shift = 0;    // added to every time stamp (loops)
    };

    // Stream time since start, in 90 kHz ticks.
    std::int64_t elapsed() const { return floorDiv((standinWallClockNow() - settings_.startMicros) * 9, 100); }

    // The clock of the PID the settings name (or the first PID with a PCR)
    // and the length of one pass measured on it.
    void chooseClock()
    {
        timeline_ = index_->pcr.clockFor(settings_.pcrPid);
        duration_ = timeline_ != nullptr ? timeline_->passLength() : index_->ptsDuration;
    }

    // A new pcr_pid in the settings file, as the host writes it at a
    // service change, switches the clock while the reader plays: the next
    // packet's arrival is reckoned on the new clock. The file is looked at
    // every kSettingsCheckMicros at most; nothing else of it is taken again.
    void followSettings()
    {
        const std::int64_t now = standinWallClockNow();
        if (now >= lastSettingsCheck_ && now - lastSettingsCheck_ < kSettingsCheckMicros)
            return;
        lastSettingsCheck_ = now;
        struct stat st{};
        if (::stat(settingsPath_.c_str(), &st) != 0 || FileStamp::of(st) == settingsStamp_)
            return;
        const int fd = ::open(settingsPath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        StandinSettings changed;
        const bool parsed = parseSettings(fd, changed);
        struct stat opened{};
        const bool stamped = ::fstat(fd, &opened) == 0;
        ::close(fd);
        if (!parsed || !stamped)
            return;
        settingsStamp_ = FileStamp::of(opened);
        if (changed.pcrPid == settings_.pcrPid)
            return;
        settings_.pcrPid = changed.pcrPid;
        chooseClock();
        pcrCursor_ = 0;
        if (haveNext_)
            placeNext();
    }

    void restartFile()
    {
        file_.rewind();
        pcrCursor_ = 0;
        ptsArrival_ = 0;
        passFound_ = false;
        lastCounter_ = -1;
    }

    // Arrival and time stamp shift of next_, from its position.
    void placeNext()
    {
        next_.shift = loopIndex_ * duration_;
        next_.arrival = next_.shift + (timeline_ != nullptr ? timeline_->timeAt(next_.ordinal, pcrCursor_) : ptsArrival_);
    }

    // Moves the next packet of the filtered PID into next_ (unless it is
    // already there); false when the stream has nothing more for it.
    bool fetchNext()
    {
        if (haveNext_)
            return true;
        if (ended_ || pid_ < 0 || pid_ >= kTsPidCount || !index_->pidsWithPayload.test(static_cast<std::size_t>(pid_)))
            return false;
        for (;;) {
            if (!file_.next(next_.packet)) {
                // A whole pass without a packet for the PID: nothing will come.
                if (!settings_.loop || !passFound_ || !file_.isOpen()) {
                    ended_ = true;
                    return false;
                }
                ++loopIndex_;
                restartFile();
                continue;
            }
            const TsPacket& p = next_.packet;
            if (p.PID != pid_ || p.transport_error_indicator || p.payloadSize == 0)
                continue;
            passFound_ = true;
            // A packet sent twice in a row: same continuity_counter, no
            // discontinuity (ISO/IEC 13818-1 2.4.3.3). The copy is dropped.
            const bool duplicate = p.continuity_counter == lastCounter_ && !p.discontinuity_indicator;
            lastCounter_ = p.continuity_counter;
            if (duplicate)
                continue;
            next_.ordinal = file_.ordinal() - 1;
            // Without PCR a packet arrives with the PES packet it belongs to.
            if (timeline_ == nullptr && p.payload_unit_start_indicator)
                ptsArrival_ = index_->pts.arrivalOf(pid_, next_.ordinal);
            placeNext();
            haveNext_ = true;
            return true;
        }
    }

    void takeNext()
    {
        haveNext_ = false;
        TsPacket& p = next_.packet;
        if (!synced_) {
            if (!p.payload_unit_start_indicator)
                return;  // the rest of a PES packet that began before the filter
            synced_ = true;
        }
        if (p.payload_unit_start_indicator && next_.shift != 0)
            shiftPesTimes(p.payload(), p.payloadSize, next_.shift);
        std::memcpy(pending_.data(), p.payload(), p.payloadSize);
        pendingSize_ = p.payloadSize;
        pendingPos_ = 0;
    }

    StandinSettings settings_;
    std::string settingsPath_;
    FileStamp settingsStamp_;
    std::int64_t lastSettingsCheck_ = 0;
    std::string streamPath_;
    std::shared_ptr<const StreamIndex> index_;
    const PcrTimeline* timeline_ = nullptr;  // nullptr: arrivals from the PTS
    std::int64_t duration_ = kFallbackDuration;
    TransportStreamFile file_;

    int pid_ = -1;
    bool running_ = false;
    bool synced_ = false;
    bool ended_ = false;
    bool passFound_ = false;
    int lastCounter_ = -1;
    std::int64_t loopIndex_ = 0;
    std::size_t pcrCursor_ = 0;
    std::int64_t ptsArrival_ = 0;  // without PCR: stream time of the PES packet being delivered
    bool haveNext_ = false;
    NextPacket next_;
    std::array<std::uint8_t, kTsPacketSize> pending_{};
    std::size_t pendingSize_ = 0;
    std::size_t pendingPos_ = 0;
};

// ---- descriptor registry

std::mutex registryMutex;
std::map<int, std::shared_ptr<StandinReader>> registry;

std::shared_ptr<StandinReader> readerOf(int fd)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto it = registry.find(fd);
    return it == registry.end() ? nullptr : it->second;
}

// Runs one request on the reader of fd under its lock, with cancellation
// held off; -1 and EBADF when fd is no reader of the stand-in.
template <typename Request>
auto withReader(int fd, Request request) -> decltype(request(std::declval<StandinReader&>()))
{
    NoCancel noCancel;
    const auto reader = readerOf(fd);
    if (!reader) {
        errno = EBADF;
        return -1;
    }
    std::lock_guard<std::mutex> lock(reader->mutex);
    return request(*reader);
}

}  // namespace

// ---- public operations

void standinSetWallClock(StandinWallClock clock)
{
    wallClock.store(clock);
}

std::int64_t standinWallClockNow()
{
    const StandinWallClock clock = wallClock.load();
    return clock != nullptr ? clock() : realtimeMicros();
}

bool standinIsDemux(int fd)
{
    return readerOf(fd) != nullptr;
}

bool standinAttach(int fd, const char* settingsPath)
{
    NoCancel noCancel;
    StandinSettings settings;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !parseSettings(fd, settings)) {
        errno = EINVAL;
        return false;
    }
    // The stream is named as on this machine; a path that only exists below
    // the root is taken from there.
    std::string path = settings.stream;
    if (::access(path.c_str(), R_OK) != 0) {
        const std::string rooted = rootPath(path.c_str());
        if (rooted != path && ::access(rooted.c_str(), R_OK) == 0)
            path = rooted;
    }
    auto index = indexFor(path);
    if (!index) {
        errno = ENOENT;
        return false;
    }
    auto reader = std::make_shared<StandinReader>(std::move(settings), settingsPath, FileStamp::of(st), path,
                                                   std::move(index));
    if (!reader->openStream()) {
        errno = ENOENT;
        return false;
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    registry[fd] = std::move(reader);
    return true;
}

void standinDetach(int fd)
{
    NoCancel noCancel;
    std::shared_ptr<StandinReader> reader;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        const auto it = registry.find(fd);
        if (it == registry.end())
            return;
        reader = std::move(it->second);
        registry.erase(it);
    }
    // A reader still in use elsewhere goes when its last user lets it go.
}

int standinSetBufferSize(int fd, unsigned long)
{
    if (!readerOf(fd)) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int standinSetPesFilter(int fd, int pid)
{
    return withReader(fd, [pid](StandinReader& reader) {
        if (pid < 0 || pid >= kTsPidCount) {
            errno = EINVAL;
            return -1;
        }
        reader.setFilter(pid);
        return 0;
    });
}

int standinStop(int fd)
{
    return withReader(fd, [](StandinReader& reader) {
        reader.stop();
        return 0;
    });
}

int standinGetStc(int fd, TimeStamp& stc)
{
    return withReader(fd, [&stc](StandinReader& reader) {
        stc = static_cast<TimeStamp>(reader.clock()) & kTimeStampMask;
        return 0;
    });
}

ssize_t standinRead(int fd, void* buffer, std::size_t size)
{
    pthread_testcancel();
    return withReader(fd, [buffer, size](StandinReader& reader) -> ssize_t {
        if (size == 0)
            return 0;
        return reader.read(static_cast<std::uint8_t*>(buffer), size);
    });
}

int standinWait(int fd, int timeoutMs)
{
    pthread_testcancel();
    const std::int64_t ticks = withReader(fd, [](StandinReader& reader) { return reader.ticksUntilDue(); });
    if (ticks < 0)
        return -1;
    if (ticks == 0)
        return 1;
    const std::int64_t limitUs = std::max(0, timeoutMs) * std::int64_t(1000);
    const std::int64_t dueUs = ticks >= kForever / 1000 ? kForever : ticks * 100 / 9 + 1;
    const std::int64_t sleepUs = std::min(limitUs, dueUs);
    if (sleepUs > 0) {
        timespec ts{static_cast<time_t>(sleepUs / 1000000), static_cast<long>((sleepUs % 1000000) * 1000)};
        nanosleep(&ts, nullptr);  // a cancellation point
    }
    NoCancel noCancel;
    auto reader = readerOf(fd);
    if (!reader)
        return 0;
    std::lock_guard<std::mutex> lock(reader->mutex);
    return reader->ticksUntilDue() == 0 ? 1 : 0;
}

int standinStreamTime(int fd, std::int64_t& ticks)
{
    return withReader(fd, [&ticks](StandinReader& reader) {
        ticks = reader.streamTime();
        return 0;
    });
}
