#pragma once
// Transport streams built in the test (ISO/IEC 13818-1): PES packets cut
// into 188-byte packets, PSI sections, PCR packets, PES headers with a PTS.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ts {

using Bytes = std::vector<std::uint8_t>;

inline void putPts(Bytes& b, std::size_t at, std::uint64_t pts, int prefix = 2)
{
    b[at] = static_cast<std::uint8_t>((prefix << 4) | (((pts >> 30) & 7) << 1) | 1);
    b[at + 1] = static_cast<std::uint8_t>(pts >> 22);
    b[at + 2] = static_cast<std::uint8_t>((((pts >> 15) & 0x7F) << 1) | 1);
    b[at + 3] = static_cast<std::uint8_t>(pts >> 7);
    b[at + 4] = static_cast<std::uint8_t>(((pts & 0x7F) << 1) | 1);
}

inline std::uint64_t getPts(const std::uint8_t* b)
{
    return (std::uint64_t((b[0] >> 1) & 7) << 30) | (std::uint64_t(b[1]) << 22) | (std::uint64_t(b[2] >> 1) << 15) |
           (std::uint64_t(b[3]) << 7) | std::uint64_t(b[4] >> 1);
}

// A private_stream_1 PES packet with a PTS and header data length 0x24 (so
// that header and one byte of payload fill 46 bytes, EN 300 472), padded to
// size bytes with fill.
inline Bytes pes(std::uint64_t pts, std::size_t size, std::uint8_t fill = 0xFF)
{
    Bytes b(size, fill);
    b[0] = 0;
    b[1] = 0;
    b[2] = 1;
    b[3] = 0xBD;
    b[4] = static_cast<std::uint8_t>((size - 6) >> 8);
    b[5] = static_cast<std::uint8_t>(size - 6);
    b[6] = 0x84;
    b[7] = 0x80;  // PTS only
    b[8] = 0x24;
    putPts(b, 9, pts);
    for (std::size_t i = 14; i < 45 && i < size; ++i)
        b[i] = 0xFF;
    if (size > 45)
        b[45] = 0x10;  // data_identifier: EBU data
    return b;
}

class Writer {
public:
    // The PES packet on pid, cut into transport packets (the last one
    // padded with an adaptation field).
    void putPes(int pid, const Bytes& pes)
    {
        std::size_t at = 0;
        bool first = true;
        while (at < pes.size()) {
            const std::size_t n = std::min<std::size_t>(184, pes.size() - at);
            std::uint8_t p[188];
            p[0] = 0x47;
            p[1] = static_cast<std::uint8_t>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F));
            p[2] = static_cast<std::uint8_t>(pid);
            const std::uint8_t cc = continuity_[pid & 0x1FFF]++ & 0xF;
            std::size_t offset = 4;
            if (n < 184) {
                p[3] = static_cast<std::uint8_t>(0x30 | cc);
                const std::size_t afl = 183 - n;
                p[4] = static_cast<std::uint8_t>(afl);
                if (afl > 0)
                    p[5] = 0;
                for (std::size_t i = 6; i < 5 + afl; ++i)
                    p[i] = 0xFF;
                offset = 5 + afl;
            } else {
                p[3] = static_cast<std::uint8_t>(0x10 | cc);
            }
            std::copy(pes.begin() + static_cast<long>(at), pes.begin() + static_cast<long>(at + n), p + offset);
            data_.append(reinterpret_cast<const char*>(p), 188);
            at += n;
            first = false;
        }
    }
    // A PSI section on pid (ISO/IEC 13818-1 2.4.4): a pointer_field of 0
    // before it, packets stuffed with 0xFF after it.
    void putSection(int pid, const Bytes& section)
    {
        std::size_t at = 0;
        bool first = true;
        while (first || at < section.size()) {
            std::string p(188, '\xFF');
            p[0] = 0x47;
            p[1] = static_cast<char>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F));
            p[2] = static_cast<char>(pid);
            p[3] = static_cast<char>(0x10 | (continuity_[pid & 0x1FFF]++ & 0xF));
            std::size_t offset = 4;
            if (first)
                p[offset++] = 0;  // pointer_field
            const std::size_t n = std::min(section.size() - at, 188 - offset);
            std::copy(section.begin() + static_cast<long>(at), section.begin() + static_cast<long>(at + n),
                      p.begin() + static_cast<long>(offset));
            data_ += p;
            at += n;
            first = false;
        }
    }
    // An adaptation-field-only packet carrying a PCR.
    void putPcr(int pid, std::uint64_t base)
    {
        std::string p(188, '\xFF');
        p[0] = 0x47;
        p[1] = static_cast<char>((pid >> 8) & 0x1F);
        p[2] = static_cast<char>(pid);
        p[3] = 0x20;
        p[4] = 7;
        p[5] = 0x10;
        p[6] = static_cast<char>(base >> 25);
        p[7] = static_cast<char>(base >> 17);
        p[8] = static_cast<char>(base >> 9);
        p[9] = static_cast<char>(base >> 1);
        p[10] = static_cast<char>(((base & 1) << 7) | 0x7E);
        p[11] = 0;
        data_ += p;
    }
    void putRaw(const std::string& bytes) { data_ += bytes; }
    const std::string& data() const { return data_; }

private:
    std::string data_;
    std::uint8_t continuity_[8192] = {};
};

}  // namespace ts
