// CPU use of the DVB reader thread while subtitles run on the stand-ins: a
// display set every 2 s, played against the real clock into the
// demultiplexer stand-in and drawn on the framebuffer stand-in. The reader
// waits in the demultiplexer for data, the queue head or the deadline
// instead of polling without pause; the benchmark reports the share of one
// core the process used while it ran.

#include "core/Settings.h"
#include "display/FrameBuffer.h"
#include "dvbsub/DvbReader.h"
#include "dvbsub/DvbFixtures.h"
#include "dvbsub/PesQueue.h"
#include "dvbsub/SubtitleDecoder.h"
#include "platform/DemuxDevice.h"
#include "platform/StandinDemux.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace dvbfix;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

static void BM_DvbReaderCpu(benchmark::State& state)
{
    char pattern[] = "/tmp/vrix-bench-dvb-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path root = pattern;
    ::setenv("VRIX_ROOT", pattern, 1);
    writeFile(root / "dev/fb/0", std::string(720 * 576, '\0'));

    // Show and clear, one second apart, looped.
    std::vector<Bytes> packets;
    for (int i = 0; i < 4; ++i) {
        const TimeStamp pts = 900000 + TimeStamp(i) * 90000;
        packets.push_back(pes(i % 2 == 0 ? concat({pageComposition(1, 10, i, 2, {{0, 100, 500}}),
                                                  solidRegion(1, 0, i, 3), endOfDisplaySet(1)})
                                         : concat({pageComposition(1, 10, i, 2, {}), endOfDisplaySet(1)}),
                              pts));
    }
    writeFile(root / "streams/dvb.ts", transportStream(0x65, packets));
    writeFile(root / "dev/dvb/card0/demux0", "stream=" + (root / "streams/dvb.ts").string() + "\nstart=" +
                                                 std::to_string(standinWallClockNow()) + "\nloop=1\n");

    const int quiet = ::open("/dev/null", O_WRONLY);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(quiet, STDERR_FILENO);
    auto screen = std::make_unique<FrameBuffer>(VRIX_TEST_FONT);
    DvbReader reader(settings);
    reader.setScreen(screen.get());

    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        reader.startDvbFilter(0x65);
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cpu += processCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        reader.stopDvbFilter();
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;

    reader.setScreen(nullptr);
    screen.reset();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(quiet);
    ::unsetenv("VRIX_ROOT");
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_DvbReaderCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
