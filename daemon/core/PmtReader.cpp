// Subtitle stream discovery: the walk over the stored PMT section
// (ISO/IEC 13818-1 2.4.4.8) and the two descriptors that name subtitles
// (EN 300 468 6.2.41 subtitling_descriptor, 6.2.43 teletext_descriptor).

#include "core/PmtReader.h"

#include "common/ByteReader.h"
#include "common/LogSink.h"
#include "core/ServiceTracking.h"
#include "platform/RootPath.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr unsigned kPrivateDataStreamType = 0x06;  // PES packets with private data
constexpr unsigned kTeletextDescriptorTag = 0x56;
constexpr unsigned kSubtitlingDescriptorTag = 0x59;
constexpr std::size_t kTeletextEntryBytes = 5;
constexpr std::size_t kSubtitlingEntryBytes = 8;

// ISO_639_language_code with 0x20 ORed into each byte: upper-case letters
// become lower case.
void copyLanguage(char (&language)[4], ByteReader& entry)
{
    for (std::size_t i = 0; i < 3; ++i)
        language[i] = static_cast<char>(entry.u8() | 0x20);
    language[3] = '\0';
}

// Reads descriptor_tag and descriptor_length and gives the number of whole
// entries of entryBytes that the descriptor carries and that are there to
// be read; the entries beyond the table's 16 are dropped with one line.
int descriptorEntries(ByteReader& descriptor, std::size_t entryBytes, const char* kind, int pid, LogSink& log)
{
    descriptor.skip(1);  // descriptor_tag
    const std::size_t descriptor_length = descriptor.u8();
    const std::size_t present = descriptor.remaining();
    const int count = static_cast<int>(std::min(descriptor_length, present) / entryBytes);
    if (count > kMaxStreamEntries) {
        log.print("Vrixd: WARNING...%s descriptor of pid 0x%x has %d entries, only %d kept!\n", kind, pid, count,
                  kMaxStreamEntries);
        return kMaxStreamEntries;
    }
    return count;
}

// The descriptors of one elementary stream, within its ES_info loop. A
// descriptor whose length runs past the end of the loop (or of the bytes
// read) ends this stream's descriptors; the walk goes on with the next
// stream.
void walkDescriptors(StreamTables& tables, ByteReader& loop, int elementary_PID, int program_number, LogSink& log)
{
    while (!loop.atEnd()) {
        const unsigned descriptor_tag = loop.peek();
        const std::size_t descriptor_length = loop.peek(1);
        ByteReader descriptor = loop.sub(2 + descriptor_length);
        if (!loop.ok())
            return;
        if (descriptor_tag == kTeletextDescriptorTag || descriptor_tag == kSubtitlingDescriptorTag)
            addSubtitleStream(tables, descriptor.current(), descriptor.remaining(), elementary_PID, program_number,
                              log);
    }
}

// The entries of a teletext_descriptor: ISO_639_language_code,
// teletext_type, teletext_magazine_number, teletext_page_number.
void readTeletextEntries(TxtStream& stream, ByteReader& descriptor, LogSink& log)
{
    stream.entryCount = descriptorEntries(descriptor, kTeletextEntryBytes, "TXT", stream.pid, log);
    for (int i = 0; i < stream.entryCount; ++i) {
        ByteReader bytes = descriptor.sub(kTeletextEntryBytes);
        TxtPageEntry& entry = stream.entries[i];
        copyLanguage(entry.language, bytes);
        const unsigned typeAndMagazine = bytes.u8();
        entry.type = static_cast<int>(typeAndMagazine >> 3);
        entry.magazine = static_cast<int>(typeAndMagazine & 0x07);
        entry.pageNumber = static_cast<int>(bytes.u8());
        entry.page = entry.magazine * 256 + entry.pageNumber;
        // Magazine 0 stands for magazine 8 (ETS 300 706 3.1).
        if (entry.page <= 0xff) {
            log.print("Vrixd: WARNING...Strange page=0x%x, adding 0x800!\n", entry.page);
            entry.page += 0x800;
        }
        if (entry.type != 1)
            log.print("        <TXT: country=%s, type=%d, magazine=%d, page_number=0x%x => teletextpage=%x>\n",
                      entry.language, entry.type, entry.magazine, entry.pageNumber, entry.page);
    }
}

// The entries of a subtitling_descriptor: ISO_639_language_code,
// subtitling_type, composition_page_id, ancillary_page_id.
void readSubtitlingEntries(DvbStream& stream, ByteReader& descriptor, LogSink& log)
{
    stream.entryCount = descriptorEntries(descriptor, kSubtitlingEntryBytes, "DVB", stream.pid, log);
    for (int i = 0; i < stream.entryCount; ++i) {
        ByteReader bytes = descriptor.sub(kSubtitlingEntryBytes);
        DvbSubtitleEntry& entry = stream.entries[i];
        copyLanguage(entry.language, bytes);
        entry.type = static_cast<int>(bytes.u8());
        entry.compositionPageId = static_cast<int>(bytes.u16());
        entry.ancillaryPageId = static_cast<int>(bytes.u16());
        log.print("        <DVB: country=%s, type=%d, composition_page_id=0x%x, ancillary_page_id=0x%x>\n",
                  entry.language, entry.type, entry.compositionPageId, entry.ancillaryPageId);
    }
}

// One table of either kind, with its bound.
template <typename Stream>
struct Table {
    const char* kind;  // "TXT" or "DVB"
    Stream* streams;
    int& count;
    bool& full;
};

// The one bounded add of either table: a PID is recorded once, and a full
// table takes no more records (logged once a walk, not once per stream left
// out). The descriptor's entries are read into the new record.
template <typename Stream>
int addRecord(Table<Stream> table, ByteReader& descriptor, int pid, int serviceId, LogSink& log,
              void (*readEntries)(Stream&, ByteReader&, LogSink&))
{
    log.print("Vrixd: <%s-Subtitle: service=0x%04x pid=0x%x>\n", table.kind, serviceId, pid);
    for (int i = 0; i < table.count; ++i) {
        if (table.streams[i].pid == pid) {
            log.print("        <%s-Subtitle: PID Already handled: 0x%x>\n", table.kind, pid);
            return -1;
        }
    }
    if (table.count >= kMaxStreams) {
        if (!table.full)
            log.print("Vrixd: WARNING...more than %d %s-Subtitle streams, the rest is ignored!\n", kMaxStreams,
                      table.kind);
        table.full = true;
        return -1;
    }
    Stream& stream = table.streams[table.count];
    stream.pid = pid;
    stream.serviceId = serviceId;
    readEntries(stream, descriptor, log);
    ++table.count;
    return 0;
}

}  // namespace

// ---- the stored section

int readStoredPmt(StreamTables& tables, const char* path, LogSink& log)
{
    std::FILE* file = openRegularFile(rootPath(path));
    if (file == nullptr) {
        log.print("Vrixd: WARNING...no PID file!\n");
        return -1;
    }
    std::array<std::uint8_t, kPmtMaxBytes> section{};
    const std::size_t bytesRead = std::fread(section.data(), 1, section.size(), file);
    std::fclose(file);
    if (bytesRead == 0)
        return -1;
    tables = walkPmtSection(section.data(), bytesRead, log);
    return 1;
}

StreamTables walkPmtSection(const std::uint8_t* data, std::size_t size, LogSink& log)
{
    StreamTables tables{};
    ByteReader pmt(data, size);
    pmt.skip(1);  // table_id
    const std::size_t section_length = pmt.u16() & 0xfff;
    const int program_number = static_cast<int>(pmt.u16());
    pmt.skip(5);  // version_number, section numbers, PCR_PID
    const std::size_t program_info_length = pmt.u16() & 0xfff;
    pmt.skip(program_info_length);
    if (!pmt.ok())
        return tables;

    // The stream loop: stream_type, elementary_PID, ES_info_length and the
    // descriptors. An ES_info loop that runs past the bytes read ends the
    // walk: no stream can follow it.
    while (pmt.position() + 7 < section_length) {
        const unsigned stream_type = pmt.u8();
        const int elementary_PID = static_cast<int>(pmt.u16() & 0x1fff);
        const std::size_t ES_info_length = pmt.u16() & 0xfff;
        ByteReader descriptors = pmt.subUpTo(ES_info_length);
        if (stream_type == kPrivateDataStreamType)
            walkDescriptors(tables, descriptors, elementary_PID, program_number, log);
        if (!pmt.ok())
            return tables;
    }
    return tables;
}


// ---- one descriptor

int addSubtitleStream(StreamTables& tables, const std::uint8_t* data, std::size_t size, int pid, int serviceId,
                      LogSink& log)
{
    ByteReader descriptor(data, size);
    switch (descriptor.peek()) {  // descriptor_tag
    case kTeletextDescriptorTag:
        return addRecord(Table<TxtStream>{"TXT", tables.txtStreams, tables.txtStreamCount, tables.txtTableFull},
                         descriptor, pid, serviceId, log, readTeletextEntries);
    case kSubtitlingDescriptorTag:
        return addRecord(Table<DvbStream>{"DVB", tables.dvbStreams, tables.dvbStreamCount, tables.dvbTableFull},
                         descriptor, pid, serviceId, log, readSubtitlingEntries);
    default:
        return -1;
    }
}
