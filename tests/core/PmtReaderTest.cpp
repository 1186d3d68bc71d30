// The walk over the stored PMT: what is recorded from the teletext and
// subtitling descriptors, what is logged, and that no length in the section
// makes the walk read past the bytes of the file.

#include "core/PmtReader.h"

#include "CoreFixtures.h"

#include <cstring>

using namespace fixtures;

namespace {

class PmtReaderTest : public AppTest {
protected:
    std::string readLog(const Bytes& section)
    {
        writePmt(section);
        int result = 0;
        std::string log = logOf([&] { result = readStoredPmt(app->streams, kPmtPath, stderrLog()); });
        EXPECT_EQ(result, 1);
        return log;
    }
};

// ---- what is recorded

TEST_F(PmtReaderTest, RecordsTeletextAndSubtitlingEntriesInOrder)
{
    const Bytes ttx = teletextDescriptor({{"DEU", 2, 1, 0x50}, {"eng", 5, 7, 0x77}, {"fra", 1, 1, 0x00}});
    const Bytes dvb = subtitlingDescriptor({{"swe", 0x10, 1, 2}, {"Eng", 0x20, 0x1234, 0xabcd}});
    const std::string log = readLog(pmtSection(0x6d66, {{0x02, 0x200, {}}, {0x06, 0x101, ttx}, {0x06, 0x102, dvb}}));

    ASSERT_EQ(app->streams.txtStreamCount, 1);
    const TxtStream& t = app->streams.txtStreams[0];
    EXPECT_EQ(t.pid, 0x101);
    EXPECT_EQ(t.serviceId, 0x6d66);
    ASSERT_EQ(t.entryCount, 3);
    EXPECT_STREQ(t.entries[0].language, "deu");  // 0x20 ORed in: lower case
    EXPECT_EQ(t.entries[0].type, 2);
    EXPECT_EQ(t.entries[0].magazine, 1);
    EXPECT_EQ(t.entries[0].pageNumber, 0x50);
    EXPECT_EQ(t.entries[0].page, 0x150);
    EXPECT_EQ(t.entries[1].page, 0x777);
    EXPECT_EQ(t.entries[1].type, 5);
    EXPECT_EQ(t.entries[2].type, 1);

    ASSERT_EQ(app->streams.dvbStreamCount, 1);
    const DvbStream& d = app->streams.dvbStreams[0];
    EXPECT_EQ(d.pid, 0x102);
    ASSERT_EQ(d.entryCount, 2);
    EXPECT_STREQ(d.entries[1].language, "eng");
    EXPECT_EQ(d.entries[1].type, 0x20);
    EXPECT_EQ(d.entries[1].compositionPageId, 0x1234);
    EXPECT_EQ(d.entries[1].ancillaryPageId, 0xabcd);

    EXPECT_NE(log.find("Vrixd: <TXT-Subtitle: service=0x6d66 pid=0x101>\n"), std::string::npos);
    EXPECT_NE(log.find("        <TXT: country=deu, type=2, magazine=1, page_number=0x50 => teletextpage=150>\n"),
              std::string::npos);
    EXPECT_NE(log.find("        <TXT: country=eng, type=5, magazine=7, page_number=0x77 => teletextpage=777>\n"),
              std::string::npos);
    // Initial pages are recorded without their line.
    EXPECT_EQ(log.find("country=fra"), std::string::npos);
    EXPECT_NE(log.find("Vrixd: <DVB-Subtitle: service=0x6d66 pid=0x102>\n"), std::string::npos);
    EXPECT_NE(log.find("        <DVB: country=eng, type=32, composition_page_id=0x1234, ancillary_page_id=0xabcd>\n"),
              std::string::npos);
}

TEST_F(PmtReaderTest, MagazineZeroIsMagazineEight)
{
    const std::string log = readLog(pmtSection(1, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 0, 0x88}})}}));
    ASSERT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_EQ(app->streams.txtStreams[0].entries[0].page, 0x888);
    EXPECT_EQ(app->streams.txtStreams[0].entries[0].magazine, 0);
    EXPECT_NE(log.find("Vrixd: WARNING...Strange page=0x88, adding 0x800!\n"), std::string::npos);
    EXPECT_NE(log.find("page_number=0x88 => teletextpage=888>"), std::string::npos);
}

TEST_F(PmtReaderTest, OnlyPrivateDataStreamsAreLookedAt)
{
    const Bytes ttx = teletextDescriptor({{"eng", 2, 1, 0x50}});
    readLog(pmtSection(1, {{0x03, 0x100, ttx}, {0x06, 0x101, ttx}}));
    ASSERT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_EQ(app->streams.txtStreams[0].pid, 0x101);
}

TEST_F(PmtReaderTest, LongDescriptorLoopIsSkippedWhole)
{
    // ES_info_length of 300 (needs the high bits): the walk goes on with the
    // stream after it.
    Bytes filler;
    for (int i = 0; i < 3; ++i) {
        filler.push_back(0x52);  // stream_identifier-like tags of 98 bytes
        filler.push_back(98);
        filler.insert(filler.end(), 98, 0x56);
    }
    ASSERT_EQ(filler.size(), 300u);
    const Bytes ttx = teletextDescriptor({{"eng", 2, 1, 0x50}});
    readLog(pmtSection(1, {{0x06, 0x100, filler}, {0x06, 0x101, ttx}}));
    ASSERT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_EQ(app->streams.txtStreams[0].pid, 0x101);
}

TEST_F(PmtReaderTest, SecondDescriptorOfAPidIsLoggedAndSkipped)
{
    const Bytes first = teletextDescriptor({{"eng", 2, 1, 0x50}});
    const Bytes second = teletextDescriptor({{"ger", 2, 2, 0x60}});
    const std::string log = readLog(pmtSection(1, {{0x06, 0x100, concat({first, second})}, {0x06, 0x100, second}}));
    ASSERT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_STREQ(app->streams.txtStreams[0].entries[0].language, "eng");
    EXPECT_EQ(countOf(log, "        <TXT-Subtitle: PID Already handled: 0x100>\n"), 2);

    const Bytes dvb = subtitlingDescriptor({{"eng", 0x10, 1, 1}});
    const std::string dvbLog = readLog(pmtSection(1, {{0x06, 0x200, concat({dvb, dvb})}}));
    EXPECT_EQ(app->streams.dvbStreamCount, 1);
    EXPECT_EQ(countOf(dvbLog, "        <DVB-Subtitle: PID Already handled: 0x200>\n"), 1);
}

TEST_F(PmtReaderTest, ExcessStreamsAndEntriesAreIgnoredWithOneLine)
{
    std::vector<ElementaryStream> streams;
    for (int pid = 0x100; pid < 0x100 + 34; ++pid)
        streams.push_back({0x06, pid, teletextDescriptor({{"eng", 2, 1, pid & 0xff}})});
    for (int pid = 0x200; pid < 0x200 + 34; ++pid)
        streams.push_back({0x06, pid, subtitlingDescriptor({{"eng", 0x10, 1, 1}})});
    const Bytes section = pmtSection(1, streams);
    ASSERT_LE(section.size(), 1024u);
    const std::string log = readLog(section);
    EXPECT_EQ(app->streams.txtStreamCount, kMaxStreams);
    EXPECT_EQ(app->streams.dvbStreamCount, kMaxStreams);
    EXPECT_EQ(app->streams.txtStreams[kMaxStreams - 1].pid, 0x100 + kMaxStreams - 1);
    EXPECT_EQ(countOf(log, "Vrixd: WARNING...more than 32 TXT-Subtitle streams, the rest is ignored!\n"), 1);
    EXPECT_EQ(countOf(log, "Vrixd: WARNING...more than 32 DVB-Subtitle streams, the rest is ignored!\n"), 1);

    std::vector<TeletextEntry> many;
    for (int i = 0; i < 20; ++i)
        many.push_back({"eng", 2, 1, i});
    std::vector<SubtitlingEntry> manyDvb(20, {"eng", 0x10, 1, 1});
    const std::string entryLog =
        readLog(pmtSection(1, {{0x06, 0x100, teletextDescriptor(many)}, {0x06, 0x101, subtitlingDescriptor(manyDvb)}}));
    EXPECT_EQ(app->streams.txtStreams[0].entryCount, kMaxStreamEntries);
    EXPECT_EQ(app->streams.txtStreams[0].entries[15].pageNumber, 15);
    EXPECT_EQ(app->streams.dvbStreams[0].entryCount, kMaxStreamEntries);
    EXPECT_EQ(countOf(entryLog, "Vrixd: WARNING...TXT descriptor of pid 0x100 has 20 entries, only 16 kept!\n"), 1);
    EXPECT_EQ(countOf(entryLog, "Vrixd: WARNING...DVB descriptor of pid 0x101 has 20 entries, only 16 kept!\n"), 1);
    EXPECT_EQ(countOf(entryLog, "        <TXT: country="), 16);
    // A new walk starts with empty tables.
    EXPECT_EQ(app->streams.txtStreamCount, 1);
}

TEST_F(PmtReaderTest, DescriptorLengthRemainderIsIgnored)
{
    Bytes ttx = teletextDescriptor({{"eng", 2, 1, 0x50}, {"ger", 2, 1, 0x60}});
    ttx[1] = 13;  // two entries and three stray bytes
    ttx.insert(ttx.end(), {1, 2, 3});
    readLog(pmtSection(1, {{0x06, 0x100, ttx}}));
    ASSERT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_EQ(app->streams.txtStreams[0].entryCount, 2);
}

// ---- a missing or empty file

TEST_F(PmtReaderTest, MissingOrEmptyFileKeepsTheTables)
{
    readLog(pmtSection(1, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})}}));
    ASSERT_EQ(app->streams.txtStreamCount, 1);

    root.remove(kPmtPath);
    int result = 0;
    const std::string log = logOf([&] { result = readStoredPmt(app->streams, kPmtPath, stderrLog()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "Vrixd: WARNING...no PID file!\n");
    EXPECT_EQ(app->streams.txtStreamCount, 1);

    root.write(kPmtPath, "");
    EXPECT_EQ(readStoredPmt(app->streams, kPmtPath, stderrLog()), -1);
    EXPECT_EQ(app->streams.txtStreamCount, 1);
}

// ---- lengths that point past the bytes read

// Every cut of a valid section: only streams whose entry and descriptors
// are within the bytes are recorded, and nothing is read beyond them (the
// bytes sit at the end of a heap block of their own, where AddressSanitizer
// sees every read past it).
TEST_F(PmtReaderTest, EveryCutOfASectionStaysWithinItsBytes)
{
    const Bytes section = pmtSection(
        1, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}, {"ger", 5, 2, 0x60}})},
            {0x06, 0x101, subtitlingDescriptor({{"eng", 0x10, 1, 1}})},
            {0x06, 0x102, teletextDescriptor({{"fra", 2, 3, 0x70}})}});
    for (std::size_t cut = 0; cut <= section.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto bytes = std::make_unique<std::uint8_t[]>(cut == 0 ? 1 : cut);
        std::memcpy(bytes.get(), section.data(), cut);
        logOf([&] { app->streams = walkPmtSection(bytes.get(), cut, stderrLog()); });
        // The first stream ends at byte 29, the second at 44, the third at 56.
        const int txt = cut >= 56 ? 2 : cut >= 29 ? 1 : 0;
        EXPECT_EQ(app->streams.txtStreamCount, txt);
        EXPECT_EQ(app->streams.dvbStreamCount, cut >= 44 ? 1 : 0);
    }
}

struct LengthCase {
    const char* name;
    std::size_t offset;  // of the 12-bit length field in the section
    unsigned value;
    int txtStreams;  // streams still recorded
};

TEST_F(PmtReaderTest, LengthsPastTheBytesStopWhatTheyDescribe)
{
    const Bytes good = pmtSection(1, {{0x06, 0x100, teletextDescriptor({{"eng", 2, 1, 0x50}})},
                                      {0x06, 0x101, teletextDescriptor({{"ger", 2, 1, 0x60}})}});
    const LengthCase cases[] = {
        {"section_length of 4095", 1, 0xfff, 2},
        {"section_length too short for a stream", 1, 8, 0},
        {"program_info_length past the end", 10, 0xfff, 0},
        // The descriptors that are whole within the bytes still count; the
        // next stream's entry, read as a descriptor, runs past them.
        {"first ES_info_length past the end", 12 + 3, 0xfff, 1},
        {"second ES_info_length past the end", 12 + 12 + 3, 0x400, 2},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes section = good;
        section[c.offset] = static_cast<std::uint8_t>((section[c.offset] & 0xf0) | (c.value >> 8));
        section[c.offset + 1] = static_cast<std::uint8_t>(c.value);
        auto bytes = std::make_unique<std::uint8_t[]>(section.size());
        std::memcpy(bytes.get(), section.data(), section.size());
        logOf([&] { app->streams = walkPmtSection(bytes.get(), section.size(), stderrLog()); });
        EXPECT_EQ(app->streams.txtStreamCount, c.txtStreams);
    }
}

// A descriptor whose length runs past its stream's ES_info loop, or past
// the bytes read, ends that stream's descriptors; the streams after it are
// still walked.
struct MalformedDescriptorCase {
    const char* name;
    std::vector<ElementaryStream> streams;
    std::vector<int> recordedTxtPids;
    int dvbStreams;
};

TEST_F(PmtReaderTest, MalformedDescriptorEndsOnlyItsStream)
{
    const Bytes eng = teletextDescriptor({{"eng", 2, 1, 0x50}});
    const Bytes ger = teletextDescriptor({{"ger", 2, 2, 0x60}});
    const Bytes dvb = subtitlingDescriptor({{"swe", 0x10, 1, 1}});
    // Claims 10 bytes (two entries) in a loop that holds 5 of them.
    const Bytes shortTeletext = {0x56, 10, 'f', 'r', 'a', 0x13, 0x70};
    // Claims 200 bytes: past the loop and past the whole section.
    const Bytes huge = {0x52, 200, 0x00};
    const MalformedDescriptorCase cases[] = {
        {"teletext descriptor past its loop", {{0x06, 0x100, shortTeletext}, {0x06, 0x101, ger}}, {0x101}, 0},
        {"descriptor past the section, streams after it",
         {{0x06, 0x100, concat({eng, huge})}, {0x06, 0x101, ger}, {0x06, 0x102, dvb}}, {0x100, 0x101}, 1},
        {"descriptor before a good one in the same stream", {{0x06, 0x100, concat({huge, eng})}, {0x06, 0x101, ger}},
         {0x101}, 0},
        {"a lone tag byte at the end of the loop", {{0x06, 0x100, concat({eng, Bytes{0x56}})}, {0x06, 0x102, dvb}},
         {0x100}, 1},
        {"descriptor past the loop of the last stream", {{0x06, 0x100, eng}, {0x06, 0x101, concat({ger, huge})}},
         {0x100, 0x101}, 0},
    };
    for (const MalformedDescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes section = pmtSection(0x6d66, c.streams);
        auto bytes = std::make_unique<std::uint8_t[]>(section.size());
        std::memcpy(bytes.get(), section.data(), section.size());
        logOf([&] { app->streams = walkPmtSection(bytes.get(), section.size(), stderrLog()); });
        ASSERT_EQ(app->streams.txtStreamCount, static_cast<int>(c.recordedTxtPids.size()));
        for (std::size_t i = 0; i < c.recordedTxtPids.size(); ++i) {
            EXPECT_EQ(app->streams.txtStreams[i].pid, c.recordedTxtPids[i]);
            ASSERT_EQ(app->streams.txtStreams[i].entryCount, 1);
            EXPECT_STREQ(app->streams.txtStreams[i].entries[0].language, c.recordedTxtPids[i] == 0x100 ? "eng" : "ger");
        }
        EXPECT_EQ(app->streams.dvbStreamCount, c.dvbStreams);
    }
}

TEST_F(PmtReaderTest, NoMoreThan1024BytesAreRead)
{
    // A second stream of 990 bytes of other descriptors ends at byte 1019;
    // the teletext stream after it would end at byte 1031, past the 1024
    // bytes that are read of the file.
    Bytes filler;
    for (int i = 0; i < 5; ++i) {
        filler.push_back(0x52);
        filler.push_back(196);
        filler.insert(filler.end(), 196, 0);
    }
    const Bytes ttx = teletextDescriptor({{"eng", 2, 1, 0x50}});
    const Bytes section = pmtSection(1, {{0x06, 0x100, ttx}, {0x02, 0x200, filler}, {0x06, 0x101, ttx}});
    ASSERT_EQ(section.size(), 1035u);
    readLog(section);
    ASSERT_EQ(app->streams.txtStreamCount, 1);
    EXPECT_EQ(app->streams.txtStreams[0].pid, 0x100);

    // The same section walked whole records both.
    logOf([&] { app->streams = walkPmtSection(section.data(), section.size(), stderrLog()); });
    EXPECT_EQ(app->streams.txtStreamCount, 2);
}

}  // namespace
