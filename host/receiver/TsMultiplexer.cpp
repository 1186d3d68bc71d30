/*
 * Packs PSI sections, PES packets and clock references into 188-byte transport packets, appended
 * to out_ in the order of the calls. section and pes cut their data into payloads for
 * payloadPacket, which fills up short ones; pcr writes a packet without payload. The calls share a
 * continuity counter per PID and the last PCR, which later PES packets may repeat, so pcr has to
 * come before the pes calls meant to carry it.
 */
#include "host/receiver/TsMultiplexer.h"

#include <algorithm>

std::vector<std::uint8_t> pesHeaderWithPts(std::uint8_t streamId, TimeStamp pts, std::uint8_t headerLength)
{
    std::vector<std::uint8_t> pes = {0x00, 0x00, 0x01, streamId, 0, 0, 0x84, 0x80, headerLength};
    pts &= kTimeStampMask;
    // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. A PTS of 90000
    // gives 21 00 05 BF 21 in hex.
    pes.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    pes.push_back(static_cast<std::uint8_t>(pts >> 22));
    pes.push_back(static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
    pes.push_back(static_cast<std::uint8_t>(pts >> 7));
    pes.push_back(static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE)));
    pes.resize(9 + std::max<std::size_t>(headerLength, 5), 0xFF);  // stuffing_byte
    return pes;
}

#include "platform/TransportStreamFile.h"

#include <algorithm>

namespace {

constexpr std::size_t kPayloadBytes = kTsPacketSize - 4;

// program_clock_reference_base and _extension (0), 6 bytes.
void writePcr(std::uint8_t* at, TimeStamp base)
{
    base &= kTimeStampMask;
    at[0] = static_cast<std::uint8_t>(base >> 25);
    at[1] = static_cast<std::uint8_t>(base >> 17);
    at[2] = static_cast<std::uint8_t>(base >> 9);
    at[3] = static_cast<std::uint8_t>(base >> 1);
    at[4] = static_cast<std::uint8_t>((base & 1) << 7 | 0x7E);  // reserved, extension high bit 0
    at[5] = 0x00;                                                // program_clock_reference_extension
}

}  // namespace

int TsMultiplexer::nextCounter(int pid)
{
    // A PID seen for the first time starts at 0; after 15 comes 0 again.
    int& counter = counters_[pid];
    const int value = counter;
    counter = (counter + 1) & 0x0F;
    return value;
}

void TsMultiplexer::payloadPacket(int pid, bool unitStart, const std::uint8_t* payload, std::size_t size,
                                  bool pesPayload)
{
    std::uint8_t packet[kTsPacketSize];
    packet[0] = kTsSyncByte;
    packet[1] = static_cast<std::uint8_t>((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
    std::size_t at = 4;
    if (pesPayload && size < kPayloadBytes) {
        // PES: an adaptation field takes up the room the payload leaves.
        const std::size_t fieldLength = kPayloadBytes - size - 1;  // adaptation_field_length
        packet[3] = static_cast<std::uint8_t>(0x30 | nextCounter(pid));
        packet[4] = static_cast<std::uint8_t>(fieldLength);
        if (fieldLength > 0) {
            packet[5] = 0x00;  // no flags
            std::fill(packet + 6, packet + 5 + fieldLength, 0xFF);
        }
        // Seven bytes are the flags and the six of the PCR.
        if (fieldLength >= 7 && adaptation_.count(pid) != 0) {
            packet[5] = 0x10;  // PCR_flag
            writePcr(packet + 6, lastPcr_);
        }
        at = 5 + fieldLength;
    } else {
        packet[3] = static_cast<std::uint8_t>(0x10 | nextCounter(pid));
    }
    std::copy(payload, payload + size, packet + at);
    std::fill(packet + at + size, packet + kTsPacketSize, 0xFF);  // section stuffing
    out_.insert(out_.end(), packet, packet + kTsPacketSize);
}

// ---- PSI, PES, PCR

void TsMultiplexer::section(int pid, const std::vector<std::uint8_t>& section)
{
    // Each section starts a packet of its own. One of 200 bytes makes 201 with the pointer_field:
    // a payload of 184, then 17 and stuffing.
    std::vector<std::uint8_t> data;
    data.push_back(0x00);  // pointer_field
    data.insert(data.end(), section.begin(), section.end());
    for (std::size_t at = 0; at < data.size(); at += kPayloadBytes) {
        const std::size_t size = std::min(kPayloadBytes, data.size() - at);
        payloadPacket(pid, at == 0, data.data() + at, size, false);
    }
}

int TsMultiplexer::adaptationFor(int pid)
{
    const auto it = adaptation_.find(pid);
    if (it == adaptation_.end())
        return -1;
    return it->second == kAdaptationCycle ? adaptationTurn_[pid] : it->second;
}

void TsMultiplexer::pes(int pid, const std::vector<std::uint8_t>& pes)
{
    for (std::size_t at = 0; at < pes.size();) {
        const int field = adaptationFor(pid);
        // payloadPacket is not told the field length; it derives it from size, and filling room
        // exactly gives field again. A field of 182 still leaves 1 byte, so the loop moves on.
        const std::size_t room = field < 0 ? kPayloadBytes : kPayloadBytes - 1 - static_cast<std::size_t>(field);
        const std::size_t size = std::min(room, pes.size() - at);
        payloadPacket(pid, at == 0, pes.data() + at, size, true);
        at += size;
        // In turn: the next length once this one was used as it is (not
        // lengthened to stuff a packet's end).
        const auto it = adaptation_.find(pid);
        if (size == room && it != adaptation_.end() && it->second == kAdaptationCycle)
            adaptationTurn_[pid] = (adaptationTurn_[pid] + 1) % kAdaptationCycle;
    }
}

void TsMultiplexer::pcr(int pid, TimeStamp base)
{
    std::uint8_t packet[kTsPacketSize];
    std::fill(packet, packet + kTsPacketSize, 0xFF);
    packet[0] = kTsSyncByte;
    packet[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
    packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
    // Adaptation field only: the continuity_counter does not advance.
    packet[3] = static_cast<std::uint8_t>(0x20 | (counters_[pid] + 15) % 16);
    packet[4] = 183;   // adaptation_field_length
    packet[5] = 0x10;  // PCR_flag
    writePcr(packet + 6, base);
    lastPcr_ = base;
    out_.insert(out_.end(), packet, packet + kTsPacketSize);
}
