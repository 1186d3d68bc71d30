/*
 * Joins the payloads of one PID's packets into sections and passes on each complete one. feed()
 * checks continuity and finds section starts, append() adds bytes up to a limit, and
 * emitComplete() cuts finished sections from the front of the buffer. Bytes are gathered only
 * while collecting_ is set, which takes a packet with a section start.
 */
#include "host/receiver/SectionAssembler.h"

#include "common/ByteReader.h"
#include "host/receiver/Crc32.h"

namespace {

constexpr std::size_t kMaxSectionLength = 1021;  // PSI tables, 2.4.4.11
// Room for the longest section with its 3 header bytes, plus one packet that runs past its end.
constexpr std::size_t kMaxBuffer = 3 + kMaxSectionLength + kTsPacketSize;

}  // namespace

// ---- packets

void SectionAssembler::feed(const TsPacket& packet)
{
    // The counter is not updated here: if packet 5 is damaged, packet 6 follows 4, which counts as
    // a gap and drops the section.
    if (packet.payloadSize == 0 || packet.transport_error_indicator)
        return;
    // The counter has 4 bits, so 15 is followed by 0.
    if (lastCounter_ >= 0 && packet.continuity_counter != ((lastCounter_ + 1) & 0x0F)) {
        if (packet.continuity_counter == lastCounter_ && !packet.discontinuity_indicator)
            return;  // a duplicate packet (2.4.3.3)
        buffer_.clear();
        collecting_ = false;
    }
    lastCounter_ = packet.continuity_counter;

    ByteReader in(packet.payload(), packet.payloadSize);
    if (packet.payload_unit_start_indicator) {
        const std::uint8_t pointer_field = in.u8();
        ByteReader rest = in.sub(pointer_field);
        if (!in.ok()) {
            buffer_.clear();
            collecting_ = false;
            return;
        }
        // The bytes before the new start are the end of the previous section and must be added
        // before the buffer is cleared.
        if (collecting_)
            append(rest.current(), rest.remaining());
        buffer_.clear();
        collecting_ = true;
        append(in.current(), in.remaining());
    } else if (collecting_) {
        append(in.current(), in.remaining());
    }
}

// ---- sections

void SectionAssembler::append(const std::uint8_t* data, std::size_t size)
{
    if (buffer_.size() + size > kMaxBuffer) {
        buffer_.clear();
        collecting_ = false;
        return;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    emitComplete();
}

void SectionAssembler::emitComplete()
{
    while (buffer_.size() >= 3) {
        if (buffer_[0] == 0xFF) {  // stuffing up to the end of the packet
            buffer_.clear();
            collecting_ = false;
            return;
        }
        const std::size_t section_length = static_cast<std::size_t>((buffer_[1] & 0x0F) << 8 | buffer_[2]);
        if (section_length > kMaxSectionLength) {
            buffer_.clear();
            collecting_ = false;
            return;
        }
        const std::size_t total = 3 + section_length;
        // The rest comes with later packets.
        if (buffer_.size() < total)
            return;
        std::vector<std::uint8_t> section(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        const bool section_syntax_indicator = (section[1] & 0x80) != 0;
        // The CRC taken over a section including its own CRC_32 is 0 when intact. Sections without
        // the syntax indicator are passed on unchecked.
        if (!section_syntax_indicator || (total >= 4 + 3 && crc32Mpeg(section.data(), total) == 0))
            handler_(section);
        else if (crcFailed_)
            crcFailed_(section);
    }
}
