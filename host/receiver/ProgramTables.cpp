/*
 * Builds PAT and PMT sections and the teletext and subtitling descriptors that go into a PMT, as
 * plain byte vectors. Descriptors are made first and handed to makePmt inside its ElementaryStream
 * entries. Both table builders write a zero length and leave it to finishSection, which must come
 * last, to fill it in and append the CRC.
 */
#include "host/receiver/ProgramTables.h"

#include "host/receiver/Crc32.h"

namespace {

// High byte first, as the tables require: 0x1234 goes out as 0x12, 0x34.
void put16(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void putLanguage(std::vector<std::uint8_t>& out, const std::string& language)
{
    // The field is always three bytes: "da" is padded with a space, and anything after the third
    // character is dropped.
    for (std::size_t i = 0; i < 3; ++i)
        out.push_back(static_cast<std::uint8_t>(i < language.size() ? language[i] : ' '));
}

}  // namespace

// ---- sections

void finishSection(std::vector<std::uint8_t>& section)
{
    // The length leaves out the 3 bytes up to and including itself but counts the 4 CRC bytes
    // still to come: the 12 bytes of makePat give 13. It must be set before the CRC is computed,
    // since the CRC covers it.
    const std::size_t section_length = section.size() - 3 + 4;
    section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | ((section_length >> 8) & 0x0F));
    section[2] = static_cast<std::uint8_t>(section_length & 0xFF);
    const std::uint32_t crc = crc32Mpeg(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// ---- descriptors

std::vector<std::uint8_t> teletextDescriptor(const std::vector<TeletextDescriptorEntry>& entries)
{
    // Five bytes an entry in a one-byte length, so at most 51 entries fit.
    std::vector<std::uint8_t> d = {0x56, static_cast<std::uint8_t>(5 * entries.size())};
    for (const TeletextDescriptorEntry& e : entries) {
        putLanguage(d, e.language);
        // Five bits of type above three of magazine, where magazine 8 becomes 0: type 2 in
        // magazine 8 gives 0x10.
        d.push_back(static_cast<std::uint8_t>((e.teletext_type & 0x1F) << 3 | (e.magazine & 7)));
        d.push_back(static_cast<std::uint8_t>(e.pageNumber & 0xFF));
    }
    return d;
}

std::vector<std::uint8_t> subtitlingDescriptor(const std::vector<SubtitlingDescriptorEntry>& entries)
{
    std::vector<std::uint8_t> d = {0x59, static_cast<std::uint8_t>(8 * entries.size())};
    for (const SubtitlingDescriptorEntry& e : entries) {
        putLanguage(d, e.language);
        d.push_back(static_cast<std::uint8_t>(e.subtitling_type));
        put16(d, e.composition_page_id);
        put16(d, e.ancillary_page_id);
    }
    return d;
}

std::vector<std::uint8_t> makePat(int transport_stream_id, int program_number, int program_map_PID)
{
    std::vector<std::uint8_t> s = {0x00, 0xB0, 0x00};  // table_id, section_syntax_indicator 1, '0', reserved
    put16(s, transport_stream_id);
    s.push_back(0xC1);  // reserved, version_number 0, current_next_indicator 1
    s.push_back(0x00);  // section_number
    s.push_back(0x00);  // last_section_number
    put16(s, program_number);
    // Sets the three reserved bits above the 13-bit PID: 0x100 is written as 0xE1, 0x00.
    put16(s, 0xE000 | program_map_PID);
    finishSection(s);
    return s;
}

std::vector<std::uint8_t> makePmt(int program_number, int PCR_PID, const std::vector<ElementaryStream>& streams)
{
    std::vector<std::uint8_t> s = {0x02, 0xB0, 0x00};
    put16(s, program_number);
    s.push_back(0xC1);
    s.push_back(0x00);
    s.push_back(0x00);
    put16(s, 0xE000 | PCR_PID);
    put16(s, 0xF000);  // program_info_length 0
    for (const ElementaryStream& es : streams) {
        s.push_back(static_cast<std::uint8_t>(es.stream_type));
        put16(s, 0xE000 | es.elementary_PID);
        // Four reserved bits above a 12-bit byte count: 10 bytes of descriptors give 0xF00A.
        put16(s, 0xF000 | static_cast<int>(es.descriptors.size()));
        s.insert(s.end(), es.descriptors.begin(), es.descriptors.end());
    }
    finishSection(s);
    return s;
}
