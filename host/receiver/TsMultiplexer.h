#pragma once
// Writes transport stream packets (ISO/IEC 13818-1 2.4.3): PSI sections
// after a pointer_field, PES packets cut into payloads of 184 bytes (a short
// last one padded by adaptation field stuffing), and adaptation-only packets
// carrying a PCR; a continuity_counter per PID.

#include "common/TimeStamp.h"

#include <cstdint>
#include <map>
#include <vector>

// The start of a PES packet with a PTS (ISO/IEC 13818-1 2.4.3.6): start
// code, stream_id, PES_packet_length 0 (the caller sets it), the flags
// '10' with data_alignment_indicator, PTS_DTS_flags '10', and
// PES_header_data_length headerLength (at least 5): the PTS, then stuffing
// bytes 0xFF.
std::vector<std::uint8_t> pesHeaderWithPts(std::uint8_t streamId, TimeStamp pts, std::uint8_t headerLength);

class TsMultiplexer {
public:
    void section(int pid, const std::vector<std::uint8_t>& section);
    void pes(int pid, const std::vector<std::uint8_t>& pes);
    void pcr(int pid, TimeStamp programClockReferenceBase);

    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    // One packet with payload; size at most 184 (less is stuffed).
    void payloadPacket(int pid, bool unitStart, const std::uint8_t* payload, std::size_t size, bool pesPayload);
    int nextCounter(int pid);

    std::map<int, int> counters_;
    std::vector<std::uint8_t> out_;
};
