#pragma once
// One MPEG-2 transport stream packet (ISO/IEC 13818-1 2.4.3.2): the header
// fields, the program clock reference of the adaptation field, the payload.

#include "common/TimeStamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

constexpr std::size_t kTsPacketSize = 188;
constexpr std::uint8_t kTsSyncByte = 0x47;
constexpr int kNullPid = 0x1FFF;

using TsPacketBytes = std::array<std::uint8_t, kTsPacketSize>;

struct TsPacket {
    int PID = 0;
    bool payload_unit_start_indicator = false;
    bool transport_error_indicator = false;
    int continuity_counter = 0;
    bool hasPcr = false;
    TimeStamp program_clock_reference_base = 0;  // 90 kHz, 33 bits
    const std::uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
};

// Parses 188 bytes; false when they do not form a packet (no sync byte, an
// adaptation field longer than the packet).
bool parseTsPacket(const TsPacketBytes& bytes, TsPacket& packet);

// PTS of the PES packet that begins in this payload (payload_unit_start set),
// false when the payload does not begin a PES packet with a PTS.
bool pesStartPts(const TsPacket& packet, TimeStamp& pts);

// Reads a file packet by packet; a tail shorter than a packet is ignored.
class TsFileReader {
public:
    explicit TsFileReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool isOpen() const { return static_cast<bool>(in_); }
    bool next(TsPacketBytes& bytes)
    {
        in_.read(reinterpret_cast<char*>(bytes.data()), kTsPacketSize);
        return static_cast<std::size_t>(in_.gcount()) == kTsPacketSize;
    }

private:
    std::ifstream in_;
};
