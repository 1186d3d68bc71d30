#pragma once
// Sequential reader of an MPEG transport stream file (ISO/IEC 13818-1 2.4.3):
// 188-byte packets, re-synchronised on the sync byte, read through a buffer
// of fixed size so that a stream of any length costs the same memory.

#include "common/TimeStamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kTsPacketSize = 188;
constexpr std::uint8_t kTsSyncByte = 0x47;
constexpr int kTsPidCount = 8192;

// One transport packet with its header fields (ISO/IEC 13818-1 2.4.3.2).
struct TsPacket {
    std::array<std::uint8_t, kTsPacketSize> bytes{};
    int PID = 0;
    bool payload_unit_start_indicator = false;
    bool transport_error_indicator = false;
    int continuity_counter = 0;
    // Payload: bytes[payloadOffset] .. bytes[187]; payloadSize 0 when none.
    std::size_t payloadOffset = kTsPacketSize;
    std::size_t payloadSize = 0;
    bool discontinuity_indicator = false;
    bool hasPcr = false;
    TimeStamp program_clock_reference_base = 0;  // 33 bits, 90 kHz

    const std::uint8_t* payload() const { return bytes.data() + payloadOffset; }
    std::uint8_t* payload() { return bytes.data() + payloadOffset; }
};

// Fills the header fields of packet from its bytes; false when the packet is
// not usable (no sync byte, an adaptation field longer than the packet).
bool parseTsPacket(TsPacket& packet);

class TransportStreamFile {
public:
    TransportStreamFile() = default;
    ~TransportStreamFile();
    TransportStreamFile(const TransportStreamFile&) = delete;
    TransportStreamFile& operator=(const TransportStreamFile&) = delete;

    bool open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // The next usable packet; false at the end of the file (or on a read
    // error). Bytes between packets that do not start with the sync byte are
    // skipped one at a time until it is found again.
    bool next(TsPacket& packet);
    // Back to the first packet.
    bool rewind();
    // Number of packets that next() has returned since open or rewind: the
    // position of the last one returned is ordinal() - 1.
    std::uint64_t ordinal() const { return ordinal_; }

private:
    bool fill(std::size_t wanted);

    int fd_ = -1;
    std::array<std::uint8_t, 64 * 1024> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::uint64_t ordinal_ = 0;
};
