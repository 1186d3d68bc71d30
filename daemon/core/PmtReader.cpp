// Subtitle stream discovery: the walk over the stored PMT section
// (ISO/IEC 13818-1 2.4.4.8) and the two descriptors that name subtitles
// (EN 300 468 6.2.41 subtitling_descriptor, 6.2.43 teletext_descriptor).

#include "core/PmtReader.h"

#include "common/Log.h"
#include "core/SectionReader.h"
#include "core/ServiceTracking.h"
#include "core/SubtitleApp.h"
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

// A full table is reported once per walk, not once per stream left out.
bool txtTableFullLogged = false;
bool dvbTableFullLogged = false;

// ISO_639_language_code with 0x20 ORed into each byte: upper-case letters
// become lower case.
void copyLanguage(char (&language)[4], SectionReader& entry)
{
    for (std::size_t i = 0; i < 3; ++i)
        language[i] = static_cast<char>(entry.u8(i) | 0x20);
    language[3] = '\0';
}

// Number of whole entries of entryBytes that the descriptor carries and
// that are there to be read; the entries beyond the table's 16 are dropped
// with one line.
int descriptorEntries(SectionReader& descriptor, std::size_t entryBytes, const char* kind, int pid)
{
    const std::size_t descriptor_length = descriptor.u8(1);
    const std::size_t present = descriptor.size() >= 2 ? descriptor.size() - 2 : 0;
    const int count = static_cast<int>(std::min(descriptor_length, present) / entryBytes);
    if (count > kMaxStreamEntries) {
        logPrintf("Vrixd: WARNING...%s descriptor of pid 0x%x has %d entries, only %d kept!\n", kind, pid, count,
                  kMaxStreamEntries);
        return kMaxStreamEntries;
    }
    return count;
}

}  // namespace

// ---- the stored section

int readStoredPmt(SubtitleApp& app, const char* path)
{
    std::FILE* file = std::fopen(rootPath(path).c_str(), "rb");
    if (file == nullptr) {
        logPrintf("Vrixd: WARNING...no PID file!\n");
        return -1;
    }
    std::array<std::uint8_t, kPmtMaxBytes> section{};
    const std::size_t bytesRead = std::fread(section.data(), 1, section.size(), file);
    std::fclose(file);
    if (bytesRead == 0)
        return -1;
    walkPmtSection(app, section.data(), bytesRead);
    return 1;
}

void walkPmtSection(SubtitleApp& app, const std::uint8_t* data, std::size_t size)
{
    app.txtStreamCount = 0;
    app.dvbStreamCount = 0;
    txtTableFullLogged = false;
    dvbTableFullLogged = false;

    SectionReader pmt(data, size);
    const std::size_t section_length = pmt.u16(1) & 0xfff;
    const int program_number = static_cast<int>(pmt.u16(3));
    const std::size_t program_info_length = pmt.u16(10) & 0xfff;
    if (pmt.error())
        return;

    // The stream loop: stream_type, elementary_PID, ES_info_length and the
    // descriptors. A length that points past the bytes read ends the walk.
    std::size_t e = 12 + program_info_length;
    while (e + 7 < section_length) {
        if (!pmt.contains(e, 5))
            return;
        const unsigned stream_type = pmt.u8(e);
        const int elementary_PID = static_cast<int>(pmt.u16(e + 1) & 0x1fff);
        const std::size_t ES_info_length = pmt.u16(e + 3) & 0xfff;
        const std::size_t loopStart = e + 5;
        const std::size_t loopEnd = loopStart + ES_info_length;
        if (!pmt.contains(loopStart, ES_info_length))
            return;

        if (stream_type == kPrivateDataStreamType) {
            for (std::size_t d = loopStart; d < loopEnd;) {
                const unsigned descriptor_tag = pmt.u8(d);
                const std::size_t descriptor_length = pmt.u8(d + 1);
                SectionReader descriptor = pmt.sub(d, 2 + descriptor_length);
                if (pmt.error())
                    return;
                if (descriptor_tag == kTeletextDescriptorTag)
                    addTxtStream(app, descriptor.data(), descriptor.size(), elementary_PID, program_number);
                else if (descriptor_tag == kSubtitlingDescriptorTag)
                    addDvbStream(app, descriptor.data(), descriptor.size(), elementary_PID, program_number);
                d += 2 + descriptor_length;
            }
        }
        e = loopEnd;
    }
}

// ---- teletext_descriptor

int addTxtStream(SubtitleApp& app, const std::uint8_t* data, std::size_t size, int pid, int serviceId)
{
    logPrintf("Vrixd: <TXT-Subtitle: service=0x%04x pid=0x%x>\n", serviceId, pid);
    for (int i = 0; i < app.txtStreamCount; ++i) {
        if (app.txtStreams[i].pid == pid) {
            logPrintf("        <TXT-Subtitle: PID Already handled: 0x%x>\n", pid);
            return -1;
        }
    }
    if (app.txtStreamCount >= kMaxStreams) {
        if (!txtTableFullLogged)
            logPrintf("Vrixd: WARNING...more than %d TXT-Subtitle streams, the rest is ignored!\n", kMaxStreams);
        txtTableFullLogged = true;
        return -1;
    }

    SectionReader descriptor(data, size);
    TxtStream& stream = app.txtStreams[app.txtStreamCount];
    stream.pid = pid;
    stream.serviceId = serviceId;
    stream.entryCount = descriptorEntries(descriptor, kTeletextEntryBytes, "TXT", pid);

    for (int i = 0; i < stream.entryCount; ++i) {
        SectionReader bytes = descriptor.sub(2 + kTeletextEntryBytes * static_cast<std::size_t>(i), kTeletextEntryBytes);
        TxtPageEntry& entry = stream.entries[i];
        copyLanguage(entry.language, bytes);
        const unsigned typeAndMagazine = bytes.u8(3);
        entry.type = static_cast<int>(typeAndMagazine >> 3);
        entry.magazine = static_cast<int>(typeAndMagazine & 0x07);
        entry.pageNumber = static_cast<int>(bytes.u8(4));
        entry.page = entry.magazine * 256 + entry.pageNumber;
        // Magazine 0 stands for magazine 8 (ETS 300 706 3.1).
        if (entry.page <= 0xff) {
            logPrintf("Vrixd: WARNING...Strange page=0x%x, adding 0x800!\n", entry.page);
            entry.page += 0x800;
        }
        if (entry.type != 1)
            logPrintf("        <TXT: country=%s, type=%d, magazine=%d, page_number=0x%x => teletextpage=%x>\n",
                      entry.language, entry.type, entry.magazine, entry.pageNumber, entry.page);
    }
    ++app.txtStreamCount;
    return 0;
}

// ---- subtitling_descriptor

int addDvbStream(SubtitleApp& app, const std::uint8_t* data, std::size_t size, int pid, int serviceId)
{
    logPrintf("Vrixd: <DVB-Subtitle: service=0x%04x pid=0x%x>\n", serviceId, pid);
    for (int i = 0; i < app.dvbStreamCount; ++i) {
        if (app.dvbStreams[i].pid == pid) {
            logPrintf("        <DVB-Subtitle: PID Already handled: 0x%x>\n", pid);
            return -1;
        }
    }
    if (app.dvbStreamCount >= kMaxStreams) {
        if (!dvbTableFullLogged)
            logPrintf("Vrixd: WARNING...more than %d DVB-Subtitle streams, the rest is ignored!\n", kMaxStreams);
        dvbTableFullLogged = true;
        return -1;
    }

    SectionReader descriptor(data, size);
    DvbStream& stream = app.dvbStreams[app.dvbStreamCount];
    stream.pid = pid;
    stream.serviceId = serviceId;
    stream.entryCount = descriptorEntries(descriptor, kSubtitlingEntryBytes, "DVB", pid);

    for (int i = 0; i < stream.entryCount; ++i) {
        SectionReader bytes =
            descriptor.sub(2 + kSubtitlingEntryBytes * static_cast<std::size_t>(i), kSubtitlingEntryBytes);
        DvbSubtitleEntry& entry = stream.entries[i];
        copyLanguage(entry.language, bytes);
        entry.type = static_cast<int>(bytes.u8(3));
        entry.compositionPageId = static_cast<int>(bytes.u16(4));
        entry.ancillaryPageId = static_cast<int>(bytes.u16(6));
        logPrintf("        <DVB: country=%s, type=%d, composition_page_id=0x%x, ancillary_page_id=0x%x>\n",
                  entry.language, entry.type, entry.compositionPageId, entry.ancillaryPageId);
    }
    ++app.dvbStreamCount;
    return 0;
}
