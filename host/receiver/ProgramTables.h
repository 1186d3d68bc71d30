#pragma once
// PAT and PMT sections for the streams the receiver makes (ISO/IEC 13818-1
// 2.4.4.3, 2.4.4.8), with the descriptors of subtitle streams
// (EN 300 468 6.2.43 teletext_descriptor, 6.2.41 subtitling_descriptor).

#include <cstdint>
#include <string>
#include <vector>

struct TeletextDescriptorEntry {
    std::string language;  // ISO_639_language_code
    int teletext_type = 2;
    int magazine = 8;      // 1 to 8 (coded 0 for 8)
    int pageNumber = 0x88;
};

struct SubtitlingDescriptorEntry {
    std::string language;
    int subtitling_type = 0x10;
    int composition_page_id = 1;
    int ancillary_page_id = 1;
};

struct ElementaryStream {
    int stream_type = 0x06;  // PES packets with private data
    int elementary_PID = 0;
    std::vector<std::uint8_t> descriptors;
};

std::vector<std::uint8_t> teletextDescriptor(const std::vector<TeletextDescriptorEntry>& entries);
std::vector<std::uint8_t> subtitlingDescriptor(const std::vector<SubtitlingDescriptorEntry>& entries);

// Sets section_length from the bytes after it and appends the CRC_32 of
// a section given from its table_id up to the end of its loop.
void finishSection(std::vector<std::uint8_t>& section);

std::vector<std::uint8_t> makePat(int transport_stream_id, int program_number, int program_map_PID);
std::vector<std::uint8_t> makePmt(int program_number, int PCR_PID, const std::vector<ElementaryStream>& streams);
