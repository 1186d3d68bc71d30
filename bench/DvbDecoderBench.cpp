// subtitle_process_pes side by side with libavcodec's DVB subtitle decoder
// on the same packets, on two kinds of display sets from libavcodec's
// encoder, half of them showing a subtitle and half clearing it:
// - 2-bit: rendered cues of two lines of text in four colours (the
//   receiver's make-stream path), one region;
// - 4-bit: two regions of 16-colour ramps, as anti-aliased text gives them.
//
// BM_DvbDecodeSideBySide/<kind> times both on every display set in the same
// loop and reports ns per display set of each and their ratio. The single
// benchmarks serve instruction counts under callgrind, for example
// valgrind --tool=callgrind --toggle-collect='subtitle_process_pes*'
// vrix-bench --benchmark_filter='BM_DvbDecodeVrix/1'

#include "dvbsub/FfmpegDvb.h"
#include "dvbsub/SubtitleDecoder.h"
#include "host/receiver/DvbSubtitleEncoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// ---- the packets

const std::vector<TimedPes>& twoBitSets()
{
    static const std::vector<TimedPes> all = [] {
        std::vector<SubtitleCue> cues;
        const char* texts[][2] = {{"The quick brown fox jumps", "over the lazy dog, twice."},
                                  {"Subtitles drawn as bitmaps", "in a few colours each"},
                                  {"ÅÄÖ Zürich naïve café", "— said the broadcaster"}};
        for (int i = 0; i < 30; ++i)
            cues.push_back({i * 3000, i * 3000 + 2000, {texts[i % 3][0], texts[i % 3][1]}});
        DvbSubtitleTrack track;
        track.fontPath = VRIX_TEST_FONT;
        std::vector<TimedPes> out;
        std::string error;
        if (!encodeDvbSubtitles(cues, track, 900000, [&out](TimedPes p) { out.push_back(std::move(p)); }, error))
            throw std::runtime_error(error);
        return out;
    }();
    return all;
}

const std::vector<TimedPes>& fourBitSets()
{
    static const std::vector<TimedPes> all = [] {
        dvbfix::FfmpegEncoder encoder;
        if (!encoder.ok())
            throw std::runtime_error("libavcodec's DVB subtitle encoder did not open");
        const std::uint32_t ends[][2] = {{0xFF2020u, 0x20FF20u}, {0x2020FFu, 0xFFFF40u}, {0xFFFFFFu, 0x404040u}};
        std::vector<TimedPes> out;
        TimeStamp pts = 900000;
        for (int i = 0; i < 30; ++i) {
            const auto& a = ends[i % 3];
            const auto& b = ends[(i + 1) % 3];
            const std::vector<dvbfix::Picture> regions = {
                dvbfix::rampPicture(40, 430, 640, 36, dvbfix::rampColours(16, a[0], a[1])),
                dvbfix::rampPicture(40, 480, 640, 36, dvbfix::rampColours(16, b[0], b[1]))};
            pts += 90000;
            out.push_back({pts, encoder.encode(regions, pts)});
            pts += 90000;
            out.push_back({pts, encoder.encode({}, pts)});
        }
        return out;
    }();
    return all;
}

const std::vector<TimedPes>& packets(int kind)
{
    return kind == 0 ? twoBitSets() : fourBitSets();
}

// ---- the two decoders

// The decoder's messages, if any, go to /dev/null while a benchmark runs, so
// that no terminal output is timed.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// The decoder measured (one for the whole run).
SubtitleDecoder subtitleDecoder;

void resetVrix()
{
    subtitle_free_pages(subtitleDecoder);
    subtitleDecoder = {};
    subtitleDecoder.display = 1;  // regions decoded and "drawn" (no screen)
}

void vrixDecode(const TimedPes& p)
{
    subtitle_process_pes(subtitleDecoder, p.bytes.data(), static_cast<int>(p.bytes.size()));
}

struct Ffmpeg {
    Ffmpeg()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
        context = avcodec_alloc_context3(codec);
        context->width = 720;
        context->height = 576;
        avcodec_open2(context, codec, nullptr);
        packet = av_packet_alloc();
    }
    ~Ffmpeg()
    {
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    void decode(const TimedPes& p)
    {
        // The decoder takes the segments, after data_identifier and
        // subtitle_stream_id, as libavformat hands them over.
        const std::size_t payload = 9 + p.bytes[8] + 2;
        packet->data = const_cast<std::uint8_t*>(p.bytes.data()) + payload;
        packet->size = static_cast<int>(p.bytes.size() - payload);
        AVSubtitle sub{};
        int got = 0;
        avcodec_decode_subtitle2(context, &sub, &got, packet);
        if (got)
            avsubtitle_free(&sub);
    }
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
};

}  // namespace

// ---- benchmarks

// Argument 0: the 2-bit sets, 1: the 4-bit sets.
static void BM_DvbDecodeSideBySide(benchmark::State& state)
{
    const auto& all = packets(static_cast<int>(state.range(0)));
    QuietStderr quiet;
    resetVrix();
    Ffmpeg ffmpeg;
    double vrixNs = 0;
    double ffmpegNs = 0;
    std::int64_t sets = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (const TimedPes& p : all) {
            const auto t0 = Clock::now();
            vrixDecode(p);
            const auto t1 = Clock::now();
            ffmpeg.decode(p);
            const auto t2 = Clock::now();
            vrixNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
            ffmpegNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
            ++sets;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "2-bit sets" : "4-bit sets, two regions");
    state.SetItemsProcessed(sets);
    state.counters["vrix_ns_per_set"] = vrixNs / static_cast<double>(sets);
    state.counters["ffmpeg_ns_per_set"] = ffmpegNs / static_cast<double>(sets);
    state.counters["vrix_over_ffmpeg"] = vrixNs / ffmpegNs;
    subtitle_free_pages(subtitleDecoder);
}
BENCHMARK(BM_DvbDecodeSideBySide)->Arg(0)->Arg(1);

static void BM_DvbDecodeVrix(benchmark::State& state)
{
    const auto& all = packets(static_cast<int>(state.range(0)));
    QuietStderr quiet;
    resetVrix();
    for (auto _ : state)
        for (const TimedPes& p : all)
            vrixDecode(p);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    subtitle_free_pages(subtitleDecoder);
}
BENCHMARK(BM_DvbDecodeVrix)->Arg(0)->Arg(1);

static void BM_DvbDecodeFfmpeg(benchmark::State& state)
{
    const auto& all = packets(static_cast<int>(state.range(0)));
    Ffmpeg ffmpeg;
    for (auto _ : state)
        for (const TimedPes& p : all)
            ffmpeg.decode(p);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_DvbDecodeFfmpeg)->Arg(0)->Arg(1);
