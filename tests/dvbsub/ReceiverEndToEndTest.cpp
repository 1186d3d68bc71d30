// The real daemon under vrix-receiver: a stream from "make-stream --dvb eng"
// played with Language eng. The screenshots taken during a cue must show, at
// the rectangle libavcodec's decoder gives for the same packets, the colours
// of its palette at its indices; after the cue the region must be gone. And
// UseDVBFirst chooses between the two kinds of one service.

#include "host/screenshot/PngFile.h"
#include "host/screenshot/RgbaImage.h"
#include "platform/TransportStreamFile.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kDvbPid = 0x101;
constexpr double kFirstClock = 900000;  // the first PCR of make-stream

// Runs a program of the build; its exit status.
int runTool(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The PES packets of one PID of a transport stream (ISO/IEC 13818-1 2.4.3).
std::vector<std::vector<std::uint8_t>> pesOfPid(const std::string& ts, int pid)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> current;
    bool open = false;
    TsPacket packet;
    for (std::size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        std::memcpy(packet.bytes.data(), ts.data() + at, kTsPacketSize);
        if (!parseTsPacket(packet) || packet.PID != pid || packet.payloadSize == 0)
            continue;
        if (packet.payload_unit_start_indicator) {
            if (open)
                out.push_back(current);
            current.clear();
            open = true;
        }
        if (open)
            current.insert(current.end(), packet.payload(), packet.payload() + packet.payloadSize);
    }
    if (open)
        out.push_back(current);
    for (auto& pes : out)
        if (pes.size() >= 6)
            pes.resize(std::min<std::size_t>(pes.size(), ((std::size_t(pes[4]) << 8) | pes[5]) + 6));
    return out;
}

double ptsSeconds(const std::vector<std::uint8_t>& p)
{
    const std::uint64_t pts = (std::uint64_t((p[9] >> 1) & 7) << 30) | (std::uint64_t(p[10]) << 22) |
                              (std::uint64_t(p[11] >> 1) << 15) | (std::uint64_t(p[12]) << 7) | (p[13] >> 1);
    return (static_cast<double>(pts) - kFirstClock) / 90000.0;
}

// What libavcodec's decoder shows after one display set: its rectangles
// with their indices and ARGB palette.
struct Shown {
    double time = 0;
    struct Rect {
        int x, y, w, h;
        std::vector<std::uint8_t> indices;
        std::vector<std::uint32_t> palette;
    };
    std::vector<Rect> rects;
};

std::vector<Shown> decodeWithFfmpeg(const std::vector<std::vector<std::uint8_t>>& packets)
{
    std::vector<Shown> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = 720;
    context->height = 576;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    for (const auto& pes : packets) {
        const std::size_t payload = 9 + pes[8] + 2;
        av_new_packet(packet, static_cast<int>(pes.size() - payload));
        std::copy(pes.begin() + static_cast<std::ptrdiff_t>(payload), pes.end(), packet->data);
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(context, &sub, &got, packet) >= 0 && got) {
            Shown shown;
            shown.time = ptsSeconds(pes);
            for (unsigned r = 0; r < sub.num_rects; ++r) {
                const AVSubtitleRect* rect = sub.rects[r];
                Shown::Rect copy{rect->x, rect->y, rect->w, rect->h, {}, {}};
                for (int y = 0; y < rect->h; ++y)
                    copy.indices.insert(copy.indices.end(), rect->data[0] + y * rect->linesize[0],
                                        rect->data[0] + y * rect->linesize[0] + rect->w);
                const auto* colours = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
                copy.palette.assign(colours, colours + rect->nb_colors);
                shown.rects.push_back(std::move(copy));
            }
            out.push_back(std::move(shown));
            avsubtitle_free(&sub);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

class ReceiverDvb : public ::testing::Test {
protected:
    std::string bin(const std::string& name) const { return std::string(VRIX_BIN_DIR) + "/" + name; }
    std::string file(const std::string& name) const { return dir.path() + "/" + name; }

    // Plays the stream with the settings; the daemon's log.
    std::string play(const std::string& stream, const std::string& conf, const std::string& extra)
    {
        dir.write("/vrix.conf", conf);
        const std::string command = bin("vrix-receiver") + " play " + stream + " --conf " + file("vrix.conf") +
                                    " --log " + file("daemon.log") + " " + extra + " 2>" + file("receiver.err");
        EXPECT_EQ(runTool(command), 0) << readFile(file("receiver.err"));
        return readFile(file("daemon.log"));
    }

    TempRoot dir;  // a scratch folder
};

const char kConf[] = "Font /share/fonts/DejaVuSans.ttf\nLanguage eng\n";

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(ReceiverDvb, ScreenshotsShowWhatLibavcodecDecodes)
{
    // Cues after the daemon's first polls (the first handles the service,
    // the second the change flag that the companion left).
    dir.write("/cues.srt",
              "1\n00:00:02,500 --> 00:00:04,500\nHello, world!\nA second line\n\n"
              "2\n00:00:05,000 --> 00:00:06,000\nBye\n");
    ASSERT_EQ(runTool(bin("vrix-receiver") + " make-stream " + file("dvb.ts") + " --srt " + file("cues.srt") +
                      " --dvb eng 2>" + file("make.err")),
              0)
        << readFile(file("make.err"));

    const std::map<double, std::string> shots = {{3.5, "during1.png"}, {5.5, "during2.png"}, {6.6, "after.png"}};
    std::string extra = "--seconds 7";
    for (const auto& s : shots)
        extra += " --shot " + std::to_string(s.first) + "=" + file(s.second);
    const std::string log = play(file("dvb.ts"), std::string(kConf) + "UseDVBFirst 1\n", extra);
    EXPECT_NE(log.find("Vrixd: Let's start DVB Subtitles...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Vrixd: Restart DVB filters...\n"), std::string::npos);
    EXPECT_GE(count(log, "2FB: BlitBitmap: "), 2);

    const auto packets = pesOfPid(readFile(file("dvb.ts")), kDvbPid);
    ASSERT_EQ(packets.size(), 4u);
    const std::vector<Shown> shown = decodeWithFfmpeg(packets);
    ASSERT_EQ(shown.size(), 4u);

    for (const auto& s : shots) {
        SCOPED_TRACE(s.second);
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(readPng(file(s.second), image, error)) << error;
        ASSERT_EQ(image.width, 720);
        const std::uint8_t* background = image.at(0, 0);
        // What FFmpeg shows at the time of the shot.
        const Shown* now = nullptr;
        const Shown* lastShowing = nullptr;
        for (const Shown& set : shown)
            if (set.time <= s.first) {
                now = &set;
                if (!set.rects.empty())
                    lastShowing = &set;
            }
        ASSERT_NE(now, nullptr);
        for (const Shown::Rect& rect : now->rects) {
            int wrong = 0;
            for (int y = 0; y < rect.h; ++y)
                for (int x = 0; x < rect.w; ++x) {
                    const std::uint8_t* px = image.at(rect.x + x, rect.y + y);
                    const std::uint32_t argb = rect.palette[rect.indices[static_cast<std::size_t>(y * rect.w + x)]];
                    const int alpha = static_cast<int>(argb >> 24);
                    if (px[3] != alpha) {
                        ++wrong;
                        continue;
                    }
                    if (alpha == 0)
                        continue;
                    // Neutral colours within 2 of FFmpeg's grey.
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(px[c] - static_cast<int>((argb >> (16 - 8 * c)) & 0xFF)) > 2)
                            ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "rect " << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
            // Nothing beside the rectangle.
            EXPECT_EQ(0, std::memcmp(image.at(rect.x + rect.w, rect.y), background, 4));
            EXPECT_EQ(0, std::memcmp(image.at(rect.x - 1, rect.y + rect.h - 1), background, 4));
        }
        if (now->rects.empty()) {
            // The cue is over: its region is gone.
            ASSERT_NE(lastShowing, nullptr);
            const Shown::Rect& last = lastShowing->rects.at(0);
            int left = 0;
            for (int y = 0; y < last.h; ++y)
                for (int x = 0; x < last.w; ++x)
                    if (std::memcmp(image.at(last.x + x, last.y + y), background, 4) != 0)
                        ++left;
            EXPECT_EQ(left, 0);
        }
    }
}

TEST_F(ReceiverDvb, UseDvbFirstChoosesBetweenTheKinds)
{
    dir.write("/cues.srt", "1\n00:00:01,000 --> 00:00:02,000\nBoth kinds\n");
    ASSERT_EQ(runTool(bin("vrix-receiver") + " make-stream " + file("both.ts") + " --srt " + file("cues.srt") +
                      " --teletext 888:eng --dvb eng 2>" + file("make.err")),
              0)
        << readFile(file("make.err"));

    const std::string dvb = play(file("both.ts"), std::string(kConf) + "UseDVBFirst 1\n", "--seconds 0.6");
    EXPECT_EQ(count(dvb, "Vrixd: Let's start DVB Subtitles...\n"), count(dvb, "Vrixd: New service with"));
    EXPECT_GE(count(dvb, "Vrixd: Start DVB filters (PID:101)\n"), 1);
    EXPECT_EQ(count(dvb, "Vrixd: Restart TXT filters...\n"), 0);

    const std::string txt = play(file("both.ts"), std::string(kConf) + "UseDVBFirst 0\n", "--seconds 0.6");
    EXPECT_GE(count(txt, "Vrixd: Let's start TXT Subtitles...\n"), 1);
    EXPECT_EQ(count(txt, "Vrixd: Restart DVB filters...\n"), 0);
    EXPECT_EQ(count(txt, "Vrixd: Start DVB filters"), 0);
}
