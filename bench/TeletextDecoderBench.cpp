// The teletext page decoder on the data units of the broadcast recording,
// side by side with libzvbi's vbi_decode on the same packets in the same
// run. The decoder follows one page; libzvbi decodes and caches them all.
//
// libzvbi assembles and caches pages only while someone listens for
// VBI_EVENT_TTX_PAGE: with no handler it drops every packet after its
// address, and no page of the stream can be fetched afterwards. The peer
// therefore has a handler that only counts the pages, and each benchmark
// checks after its timed loop that page 395 was assembled on both sides.
// BM_LibzvbiTeletextDecoderNobodyListens keeps the bare address decoding
// for reference.
//
// BM_TeletextDecoderVsLibzvbi reports both costs per packet and their
// ratio; the single benchmarks serve instruction counts:
//   valgrind --tool=callgrind --callgrind-out-file=cg.out build-bench/bin/vrix-bench
//     --benchmark_filter='BM_VrixTeletextDecoder$' --benchmark_min_time=0.01
//   callgrind_annotate --tree=caller --inclusive=yes cg.out | grep handleDataUnit
// gives the instructions of handleDataUnit and its calls (one per packet);
// the same with BM_LibzvbiTeletextDecoder and vbi_decode (one call per PES
// packet of 24 data units).
//
// BM_TeletextReaderVsLibzvbiDemux adds the reassembly of the PES stream on
// both sides: the reader's from reads of 184 bytes, and libzvbi's PES
// demultiplexer (vbi_dvb_pes_demux_new) feeding vbi_decode.

#include "teletext/LoneReader.h"
#include "teletext/PageDecoder.h"
#include "teletext/TeletextReader.h"

#include <libzvbi.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Unit = std::array<std::uint8_t, kDataUnitSize>;

struct Recording {
    std::vector<std::vector<Unit>> frames;  // the data units of each PES packet
    std::size_t units = 0;
    std::vector<std::uint8_t> pesStream;  // the PES packets back to back
};

// The teletext data units of PID 0x100 of the recording, per PES packet.
const Recording& recording()
{
    static const Recording r = [] {
        Recording out;
        std::ifstream in(std::string(VRIX_SAMPLES_DIR) + "/dk-teletext-395.ts", std::ios::binary);
        std::vector<std::uint8_t> pes;
        auto flush = [&] {
            std::vector<Unit> frame;
            for (std::size_t at = 0; at + 184 <= pes.size(); at += 184)
                for (std::size_t slot = 0; slot < 4; ++slot) {
                    const std::uint8_t* u = pes.data() + at + slot * 46;
                    if ((u[0] == 2 || u[0] == 3) && u[1] == 0x2C) {
                        Unit unit;
                        std::memcpy(unit.data(), u, unit.size());
                        frame.push_back(unit);
                    }
                }
            if (!frame.empty()) {
                out.units += frame.size();
                out.frames.push_back(std::move(frame));
                out.pesStream.insert(out.pesStream.end(), pes.begin(), pes.end());
            }
            pes.clear();
        };
        std::uint8_t ts[188];
        while (in.read(reinterpret_cast<char*>(ts), sizeof ts)) {
            if (ts[0] != 0x47 || (((ts[1] & 0x1F) << 8) | ts[2]) != 0x100 || !(ts[3] & 0x10))
                continue;
            const std::size_t offset = (ts[3] & 0x20) ? 5u + ts[4] : 4u;
            if (offset >= 188)
                continue;
            if (ts[1] & 0x40)
                flush();
            pes.insert(pes.end(), ts + offset, ts + 188);
        }
        flush();
        return out;
    }();
    return r;
}

// What the page ring does with a publication: compare with the last
// version, keep it when it differs.
std::uint8_t lastPage[kPageBytes];
bool lastPlaced = false;
std::uint16_t lastPlacedChars[kPageBytes];
std::size_t versions = 0;
void ringLike(const std::uint8_t* page, const std::uint16_t* placed, TimeStamp)
{
    if (std::memcmp(page, lastPage, kPageBytes) != 0 || (placed != nullptr) != lastPlaced ||
        (placed != nullptr && std::memcmp(placed, lastPlacedChars, sizeof lastPlacedChars) != 0)) {
        std::memcpy(lastPage, page, kPageBytes);
        lastPlaced = placed != nullptr;
        if (placed != nullptr)
            std::memcpy(lastPlacedChars, placed, sizeof lastPlacedChars);
        ++versions;
    }
}

void handOff(const std::uint8_t*, const std::uint16_t*, TimeStamp)
{
    ++versions;
}

// The decoder measured (one for the whole run).
PageDecoder& vrixDecoder()
{
    static PageDecoder decoder;
    return decoder;
}

void runVrix(const Recording& r)
{
    PageDecoder& decoder = vrixDecoder();
    for (const auto& frame : r.frames)
        for (const Unit& u : frame)
            decoder.handleDataUnit(u.data(), u.size(), 0);
}

// The same packets as libzvbi's sliced lines: the 42 bytes in
// transmission order (EN 300 472 sends them bit-reversed).
std::vector<std::vector<vbi_sliced>> slicedFrames(const Recording& r)
{
    std::vector<std::vector<vbi_sliced>> out;
    for (const auto& frame : r.frames) {
        std::vector<vbi_sliced> lines;
        for (const Unit& u : frame) {
            vbi_sliced s{};
            s.id = VBI_SLICED_TELETEXT_B;
            s.line = 7 + lines.size() % 16;
            for (int i = 0; i < 42; ++i)
                s.data[i] = static_cast<std::uint8_t>(vbi_rev8(u[static_cast<std::size_t>(4 + i)]));
            lines.push_back(s);
        }
        out.push_back(std::move(lines));
    }
    return out;
}

void runZvbi(vbi_decoder* decoder, std::vector<std::vector<vbi_sliced>>& frames, double& time)
{
    for (auto& lines : frames) {
        time += 0.04;
        vbi_decode(decoder, lines.data(), static_cast<int>(lines.size()), time);
    }
}

std::size_t zvbiPages = 0;
void countPage(vbi_event*, void*)
{
    ++zvbiPages;
}

// A libzvbi decoder that assembles pages: one with a listener.
vbi_decoder* newZvbiDecoder()
{
    vbi_decoder* decoder = vbi_decoder_new();
    vbi_event_handler_register(decoder, VBI_EVENT_TTX_PAGE, countPage, nullptr);
    return decoder;
}

// Whether libzvbi holds the wanted page, that is whether it did the work.
bool zvbiHasWantedPage(vbi_decoder* decoder)
{
    vbi_page pg;
    if (!vbi_fetch_vt_page(decoder, &pg, 0x395, VBI_ANY_SUBNO, VBI_WST_LEVEL_1, 25, FALSE))
        return false;
    vbi_unref_page(&pg);
    return true;
}

void setUpVrix(PagePublisher publisher = ringLike)
{
    vrixDecoder().setPagePublisher(publisher);
    vrixDecoder().resetPageDecoder(0x395);
}

bool haveRecording(benchmark::State& state)
{
    if (recording().units == 0) {
        state.SkipWithError("no recording in " VRIX_SAMPLES_DIR);
        return false;
    }
    return true;
}

}  // namespace

static void BM_VrixTeletextDecoder(benchmark::State& state)
{
    if (!haveRecording(state))
        return;
    const Recording& r = recording();
    setUpVrix();
    versions = 0;
    for (auto _ : state)
        runVrix(r);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.units));
    vrixDecoder().setPagePublisher(nullptr);
    if (versions == 0)
        state.SkipWithError("no version of page 395");
}
BENCHMARK(BM_VrixTeletextDecoder);

// The decoder alone: publications are handed off and not compared.
static void BM_VrixTeletextDecoderHandOffOnly(benchmark::State& state)
{
    if (!haveRecording(state))
        return;
    const Recording& r = recording();
    setUpVrix(handOff);
    versions = 0;
    for (auto _ : state)
        runVrix(r);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.units));
    state.counters["publications_per_pass"] = static_cast<double>(versions) / static_cast<double>(state.iterations());
    vrixDecoder().setPagePublisher(nullptr);
}
BENCHMARK(BM_VrixTeletextDecoderHandOffOnly);

static void BM_LibzvbiTeletextDecoder(benchmark::State& state)
{
    if (!haveRecording(state))
        return;
    const Recording& r = recording();
    auto frames = slicedFrames(r);
    vbi_decoder* decoder = newZvbiDecoder();
    zvbiPages = 0;
    double time = 0;
    for (auto _ : state)
        runZvbi(decoder, frames, time);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.units));
    state.counters["pages_per_pass"] = static_cast<double>(zvbiPages) / static_cast<double>(state.iterations());
    if (!zvbiHasWantedPage(decoder))
        state.SkipWithError("libzvbi did not assemble page 395");
    vbi_decoder_delete(decoder);
}
BENCHMARK(BM_LibzvbiTeletextDecoder);

// libzvbi with nobody listening: the packet addresses only.
static void BM_LibzvbiTeletextDecoderNobodyListens(benchmark::State& state)
{
    if (!haveRecording(state))
        return;
    const Recording& r = recording();
    auto frames = slicedFrames(r);
    vbi_decoder* decoder = vbi_decoder_new();
    double time = 0;
    for (auto _ : state)
        runZvbi(decoder, frames, time);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.units));
    vbi_decoder_delete(decoder);
}
BENCHMARK(BM_LibzvbiTeletextDecoderNobodyListens);

// Both on the same packets in alternation; counters in ns per packet.
static void BM_TeletextDecoderVsLibzvbi(benchmark::State& state)
{
    if (!haveRecording(state))
        return;
    const Recording& r = recording();
    auto frames = slicedFrames(r);
    vbi_decoder* decoder = newZvbiDecoder();
    setUpVrix();
    versions = 0;
    double time = 0;
    std::chrono::nanoseconds ours{0}, theirs{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        runVrix(r);
        const auto t1 = std::chrono::steady_clock::now();
        runZvbi(decoder, frames, time);
        const auto t2 = std::chrono::steady_clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double packets = static_cast<double>(state.iterations()) * static_cast<double>(r.units);
    state.counters["vrix_ns_per_packet"] = static_cast<double>(ours.count()) / packets;
    state.counters["libzvbi_ns_per_packet"] = static_cast<double>(theirs.count()) / packets;
    state.counters["libzvbi_over_vrix"] = static_cast<double>(theirs.count()) / static_cast<double>(ours.count());
    if (versions == 0 || !zvbiHasWantedPage(decoder))
        state.SkipWithError("page 395 not assembled on both sides");
    vbi_decoder_delete(decoder);
    vrixDecoder().setPagePublisher(nullptr);
}
BENCHMARK(BM_TeletextDecoderVsLibzvbi);

namespace {

vbi_decoder* demuxTarget = nullptr;
double demuxTime = 0;
vbi_bool decodeDemuxed(vbi_dvb_demux*, void*, const vbi_sliced* sliced, unsigned int lines, std::int64_t)
{
    demuxTime += 0.04;
    vbi_decode(demuxTarget, const_cast<vbi_sliced*>(sliced), static_cast<int>(lines), demuxTime);
    return TRUE;
}

}  // namespace

// The reader's reassembly and decoder against libzvbi's PES demultiplexer
// and decoder, on the PES stream in reads of 184 bytes; ns per packet.
static void BM_TeletextReaderVsLibzvbiDemux(benchmark::State& state)
{
    if (!haveRecording(state))
        return;
    const Recording& r = recording();
    const std::vector<std::uint8_t>& bytes = r.pesStream;
    tt::LoneReader lone;
    lone.reader.decoder.setPagePublisher(ringLike);
    lone.reader.decoder.resetPageDecoder(0x395);
    demuxTarget = newZvbiDecoder();
    vbi_dvb_demux* demux = vbi_dvb_pes_demux_new(decodeDemuxed, nullptr);
    versions = 0;
    std::chrono::nanoseconds ours{0}, theirs{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += 184)
            lone.reader.reassembleTeletextBytes(bytes.data() + at, static_cast<int>(std::min<std::size_t>(184, bytes.size() - at)));
        const auto t1 = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += 184)
            vbi_dvb_demux_feed(demux, bytes.data() + at, static_cast<unsigned>(std::min<std::size_t>(184, bytes.size() - at)));
        const auto t2 = std::chrono::steady_clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double packets = static_cast<double>(state.iterations()) * static_cast<double>(r.units);
    state.counters["vrix_ns_per_packet"] = static_cast<double>(ours.count()) / packets;
    state.counters["libzvbi_ns_per_packet"] = static_cast<double>(theirs.count()) / packets;
    state.counters["libzvbi_over_vrix"] = static_cast<double>(theirs.count()) / static_cast<double>(ours.count());
    if (versions == 0 || !zvbiHasWantedPage(demuxTarget))
        state.SkipWithError("page 395 not assembled on both sides");
    vbi_dvb_demux_delete(demux);
    vbi_decoder_delete(demuxTarget);
    demuxTarget = nullptr;
}
BENCHMARK(BM_TeletextReaderVsLibzvbiDemux);
