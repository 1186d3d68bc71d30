// The real daemon under vrix-receiver on a DVB stream of 20 cues from
// make-stream, damaged as a bit error or a lost transport packet damages
// a broadcast: a screenshot in the middle of every cue shows which cues
// made it to the screen.

#include "host/screenshot/PngFile.h"
#include "host/screenshot/RgbaImage.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kDvbPid = 0x101;
constexpr int kCues = 20;
constexpr std::size_t kTsPacket = 188;

double cueStart(int cue)
{
    return 2.0 + cue;  // cue 0 is the first
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int runTool(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The transport packets of the DVB PID, grouped by the PES packet they
// carry: for each PES the positions of its packets in the stream.
std::vector<std::vector<std::size_t>> pesPackets(const std::string& ts)
{
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t at = 0; at + kTsPacket <= ts.size(); at += kTsPacket) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ts.data() + at);
        if (((p[1] & 0x1F) << 8 | p[2]) != kDvbPid)
            continue;
        if ((p[1] & 0x40) != 0)
            out.emplace_back();
        if (!out.empty())
            out.back().push_back(at);
    }
    return out;
}

// Where the payload of the transport packet at `at` begins.
std::size_t payloadOf(const std::string& ts, std::size_t at)
{
    const auto control = (static_cast<unsigned char>(ts[at + 3]) >> 4) & 3;
    return at + 4 + ((control & 2) != 0 ? 1 + static_cast<unsigned char>(ts[at + 4]) : 0);
}

class DamagedDvbStream : public ::testing::Test {
protected:
    std::string bin(const std::string& name) const { return std::string(VRIX_BIN_DIR) + "/" + name; }
    std::string file(const std::string& name) const { return dir.path() + "/" + name; }

    void SetUp() override
    {
        std::string srt;
        for (int cue = 0; cue < kCues; ++cue) {
            char entry[128];
            const int ms = static_cast<int>(cueStart(cue) * 1000);
            std::snprintf(entry, sizeof entry, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nCue number %d\n\n", cue + 1,
                          ms / 1000, ms % 1000, (ms + 600) / 1000, (ms + 600) % 1000, cue + 1);
            srt += entry;
        }
        dir.write("/cues.srt", srt);
        ASSERT_EQ(runTool(bin("vrix-receiver") + " make-stream " + file("clean.ts") + " --srt " + file("cues.srt") +
                          " --dvb eng 2>" + file("make.err")),
                  0)
            << readFile(file("make.err"));
        stream = readFile(file("clean.ts"));
        pes = pesPackets(stream);
        // Each cue: its display set, then the one that clears it.
        ASSERT_EQ(pes.size(), std::size_t(2 * kCues));
    }

    // Plays the stream; the cues (counted from 0) whose screenshot shows a
    // subtitle.
    std::set<int> cuesShown(const std::string& ts)
    {
        dir.write("/damaged.ts", ts);
        dir.write("/vrix.conf", "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\n");
        std::string command = bin("vrix-receiver") + " play " + file("damaged.ts") + " --conf " + file("vrix.conf") +
                              " --log " + file("daemon.log") + " --lead 5";
        for (int cue = 0; cue < kCues; ++cue)
            command += " --shot " + std::to_string(cueStart(cue) + 0.3) + "=" + file(std::to_string(cue) + ".png");
        EXPECT_EQ(runTool(command + " >/dev/null 2>" + file("receiver.err")), 0) << readFile(file("receiver.err"));
        std::set<int> shown;
        for (int cue = 0; cue < kCues; ++cue) {
            RgbaImage image;
            std::string error;
            if (!readPng(file(std::to_string(cue) + ".png"), image, error)) {
                ADD_FAILURE() << error;
                continue;
            }
            int drawn = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    drawn += std::memcmp(image.at(x, y), image.at(0, 0), 4) != 0;
            if (drawn > 100)
                shown.insert(cue);
        }
        return shown;
    }

    static std::set<int> allBut(int cue)
    {
        std::set<int> out;
        for (int i = 0; i < kCues; ++i)
            if (i != cue)
                out.insert(i);
        return out;
    }

    TempRoot dir;
    std::string stream;
    std::vector<std::vector<std::size_t>> pes;
};

}  // namespace

TEST_F(DamagedDvbStream, ALyingLengthCostsThatCueAlone)
{
    // The first cue's PES_packet_length reads 0xFFFF.
    std::string ts = stream;
    const std::size_t payload = payloadOf(ts, pes[0][0]);
    ASSERT_EQ(ts.compare(payload, 4, std::string("\x00\x00\x01\xBD", 4)), 0);
    ts[payload + 4] = '\xFF';
    ts[payload + 5] = '\xFF';
    EXPECT_EQ(cuesShown(ts), allBut(0)) << readFile(file("daemon.log")).substr(0, 4000);
}

TEST_F(DamagedDvbStream, ALostTransportPacketCostsThatCueAlone)
{
    // The second packet of the second cue's PES is lost.
    ASSERT_GE(pes[2].size(), 2u);
    std::string ts = stream;
    ts.erase(pes[2][1], kTsPacket);
    EXPECT_EQ(cuesShown(ts), allBut(1)) << readFile(file("daemon.log")).substr(0, 4000);
}

TEST_F(DamagedDvbStream, UndamagedEveryCueShows)
{
    EXPECT_EQ(cuesShown(stream), allBut(-1));
}
