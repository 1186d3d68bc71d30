/*
 * Reads one transport packet into its header fields, PCR and payload, and takes the PTS from a
 * payload that starts a PES packet. parseTsPacket has to succeed first, as pesStartPts works on
 * the packet it filled. Reads run through a ByteReader, whose ok() is checked before values that
 * may lie past the end are used.
 */
#include "host/receiver/TsPacket.h"

#include "common/ByteReader.h"

// ---- packet header and adaptation field (ISO/IEC 13818-1 2.4.3.2, 2.4.3.4)

bool parseTsPacket(const TsPacketBytes& bytes, TsPacket& packet)
{
    // Resets a reused packet, so no PCR or payload of an earlier one remains, even when parsing
    // fails.
    packet = TsPacket{};
    ByteReader in(bytes.data(), bytes.size());
    if (in.u8() != kTsSyncByte)
        return false;
    const std::uint16_t pidField = in.u16();
    packet.transport_error_indicator = (pidField & 0x8000) != 0;
    packet.payload_unit_start_indicator = (pidField & 0x4000) != 0;
    packet.PID = pidField & 0x1FFF;
    const std::uint8_t control = in.u8();
    const int adaptation_field_control = (control >> 4) & 3;
    packet.continuity_counter = control & 0x0F;

    // Bit 2 announces an adaptation field and bit 1 a payload; the field comes first, so it must
    // be consumed before the payload position is taken.
    if (adaptation_field_control & 2) {
        const std::uint8_t adaptation_field_length = in.u8();
        ByteReader field = in.sub(adaptation_field_length);
        if (!in.ok())
            return false;
        if (adaptation_field_length > 0) {
            const std::uint8_t flags = field.u8();
            if (flags & 0x10) {  // PCR_flag
                const std::uint32_t high = field.u32();
                const std::uint8_t low = field.u8();
                field.skip(1);
                // A field too short for all six PCR bytes leaves hasPcr false, but the packet is
                // still accepted.
                if (field.ok()) {
                    packet.hasPcr = true;
                    packet.program_clock_reference_base = (TimeStamp(high) << 1) | (low >> 7);
                }
            }
        }
    }
    if (adaptation_field_control & 1) {
        // Kept as a pointer and a size, not copied, so the bytes must outlive the use of packet.
        packet.payload = in.current();
        packet.payloadSize = in.remaining();
    }
    return true;
}

// ---- PES start (ISO/IEC 13818-1 2.4.3.6, 2.4.3.7)

bool pesStartPts(const TsPacket& packet, TimeStamp& pts)
{
    if (!packet.payload_unit_start_indicator || packet.payload == nullptr)
        return false;
    ByteReader in(packet.payload, packet.payloadSize);
    const std::uint32_t prefix = in.u32();
    if ((prefix >> 8) != 0x000001)
        return false;
    const std::uint8_t stream_id = prefix & 0xFF;
    // Streams without the optional PES header (program_stream_map,
    // padding_stream, private_stream_2, ECM, EMM, directory, DSMCC, H.222.1 E)
    if (stream_id == 0xBC || stream_id == 0xBE || stream_id == 0xBF || stream_id == 0xF0
        || stream_id == 0xF1 || stream_id == 0xFF || stream_id == 0xF2 || stream_id == 0xF8)
        return false;
    in.skip(2);  // PES_packet_length
    in.skip(1);
    const std::uint8_t flags = in.u8();
    in.skip(1);  // PES_header_data_length
    // The high bit is set for a PTS alone and for PTS with DTS; the PTS comes first in both.
    if (!(flags & 0x80))
        return false;
    const std::uint8_t b0 = in.u8();
    const std::uint16_t b12 = in.u16();
    const std::uint16_t b34 = in.u16();
    if (!in.ok())
        return false;
    // The shifts drop the marker bits without checking them. 21 00 05 BF 21 gives 0, 2 and 24464,
    // so 2 * 32768 + 24464 = 90000. On failure pts stays untouched.
    pts = (TimeStamp((b0 >> 1) & 7) << 30) | (TimeStamp(b12 >> 1) << 15) | (b34 >> 1);
    return true;
}
