// subtitle_process_pes side by side with libavcodec's DVB subtitle decoder
// on the same packets: display sets that libavcodec's encoder made from
// rendered cues (the receiver's make-stream path), half of them showing two
// lines of text, half clearing them.
//
// BM_DvbDecodeSideBySide times both on every display set in the same loop
// and reports ns per display set of each and their ratio. The two single
// benchmarks serve instruction counts under callgrind, for example
// valgrind --tool=callgrind --toggle-collect='subtitle_process_pes*'
// vrix-bench --benchmark_filter=BM_DvbDecodeVrix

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

const std::vector<TimedPes>& packets()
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

// ---- the two decoders

// The decoder's messages (the unhandled display definition segment) go to
// /dev/null while a benchmark runs, so that no terminal output is timed.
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

static void BM_DvbDecodeSideBySide(benchmark::State& state)
{
    const auto& all = packets();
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
    state.SetItemsProcessed(sets);
    state.counters["vrix_ns_per_set"] = vrixNs / static_cast<double>(sets);
    state.counters["ffmpeg_ns_per_set"] = ffmpegNs / static_cast<double>(sets);
    state.counters["vrix_over_ffmpeg"] = vrixNs / ffmpegNs;
    subtitle_free_pages(subtitleDecoder);
}
BENCHMARK(BM_DvbDecodeSideBySide);

static void BM_DvbDecodeVrix(benchmark::State& state)
{
    const auto& all = packets();
    QuietStderr quiet;
    resetVrix();
    for (auto _ : state)
        for (const TimedPes& p : all)
            vrixDecode(p);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    subtitle_free_pages(subtitleDecoder);
}
BENCHMARK(BM_DvbDecodeVrix);

static void BM_DvbDecodeFfmpeg(benchmark::State& state)
{
    const auto& all = packets();
    Ffmpeg ffmpeg;
    for (auto _ : state)
        for (const TimedPes& p : all)
            ffmpeg.decode(p);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_DvbDecodeFfmpeg);
