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

// setPesAdaptation's length for fields of every length in turn.
constexpr int kAdaptationCycle = 183;

class TsMultiplexer {
public:
    void section(int pid, const std::vector<std::uint8_t>& section);
    void pes(int pid, const std::vector<std::uint8_t>& pes);
    void pcr(int pid, TimeStamp programClockReferenceBase);
    // Every packet of pid's PES packets from now on carries an adaptation
    // field of at least length bytes (adaptation_field_length 0 to 182), or
    // with kAdaptationCycle of 0, 1, ... 182 bytes in turn (a length
    // lengthened to stuff the end of a PES comes again); a field of 7
    // bytes or more carries the PCR written last (as a broadcaster's PCR on
    // the PID), a shorter one stuffing.
    void setPesAdaptation(int pid, int length) { adaptation_[pid] = length; }

    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    // One packet with payload; size at most 184 (less is stuffed).
    void payloadPacket(int pid, bool unitStart, const std::uint8_t* payload, std::size_t size, bool pesPayload);
    int nextCounter(int pid);
    // The adaptation field's length for pid's next PES payload packet, -1
    // for none but stuffing.
    int adaptationFor(int pid);

    std::map<int, int> counters_;
    std::map<int, int> adaptation_;
    std::map<int, int> adaptationTurn_;
    TimeStamp lastPcr_ = 0;
    std::vector<std::uint8_t> out_;
};
