#pragma once
// Writes transport stream packets (ISO/IEC 13818-1 2.4.3): PSI sections
// after a pointer_field, PES packets cut into payloads of 184 bytes (a short
// last one padded by adaptation field stuffing), and adaptation-only packets
// carrying a PCR; a continuity_counter per PID.

#include "common/TimeStamp.h"

#include <cstdint>
#include <map>
#include <vector>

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
