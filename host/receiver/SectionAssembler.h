#pragma once
// Reassembles the PSI sections of one PID from its transport stream packets
// (ISO/IEC 13818-1 2.4.4): pointer_field, sections spanning packets, several
// sections in one packet, stuffing. Sections whose CRC_32 does not check
// (ISO/IEC 13818-1 annex A) go to the second handler, when there is one,
// instead of the first; sections whose section_length exceeds the 1021
// bytes that PSI allows are dropped; a gap in continuity_counter drops the
// section being collected. A packet sent twice in a row is taken once.

#include "platform/TransportStreamFile.h"

#include <cstdint>
#include <functional>
#include <vector>

class SectionAssembler {
public:
    using Handler = std::function<void(const std::vector<std::uint8_t>& section)>;

    explicit SectionAssembler(Handler handler, Handler crcFailed = nullptr)
        : handler_(std::move(handler)), crcFailed_(std::move(crcFailed))
    {
    }

    void feed(const TsPacket& packet);

private:
    void append(const std::uint8_t* data, std::size_t size);
    void emitComplete();

    Handler handler_;
    Handler crcFailed_;
    std::vector<std::uint8_t> buffer_;
    bool collecting_ = false;
    int lastCounter_ = -1;
};
