/*
 * Turns a file's bytes into parsed 188-byte packets. next() has fill() top up a fixed buffer,
 * hunts for the sync byte, copies one packet out and lets parseTsPacket() decode its header in
 * place. begin_ and end_ bound the unread bytes, and ordinal_ counts the packets handed out, so a
 * packet keeps the same position on every pass over an unchanged file.
 */
#include "platform/TransportStreamFile.h"

#include "common/ByteReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// ---- packet header (ISO/IEC 13818-1 2.4.3.2, adaptation field 2.4.3.4)

bool parseTsPacket(TsPacket& p)
{
    // Callers reuse one TsPacket, so values from the previous packet must go before any early
    // return.
    p.hasPcr = false;
    p.discontinuity_indicator = false;
    p.program_clock_reference_base = 0;
    p.payloadOffset = kTsPacketSize;
    p.payloadSize = 0;
    ByteReader in(p.bytes.data(), p.bytes.size());
    if (in.u8() != kTsSyncByte)
        return false;
    const std::uint16_t pidField = in.u16();
    p.transport_error_indicator = (pidField & 0x8000) != 0;
    p.payload_unit_start_indicator = (pidField & 0x4000) != 0;
    p.PID = pidField & 0x1FFF;
    const std::uint8_t control = in.u8();
    const int adaptation_field_control = (control >> 4) & 3;
    p.continuity_counter = control & 0x0F;

    if (adaptation_field_control & 2) {
        // The field fills at most the rest of the packet (183 bytes).
        const std::uint8_t adaptation_field_length = in.u8();
        ByteReader field = in.sub(adaptation_field_length);
        if (!in.ok())
            return false;
        const std::uint8_t flags = field.u8();
        // A field of length 0 has no flags byte, hence the ok() check.
        p.discontinuity_indicator = field.ok() && (flags & 0x80) != 0;
        if (flags & 0x10) {  // PCR_flag: base, reserved bits, extension
            const std::uint32_t high = field.u32();
            const std::uint8_t low = field.u8();
            field.skip(1);
            if (field.ok()) {
                p.hasPcr = true;
                // The base has 33 bits: 32 in high and the last in the top bit of low, so high = 1
                // and low = 0x80 give 3.
                p.program_clock_reference_base = (TimeStamp(high) << 1) | (low >> 7);
            }
        }
    }
    if ((adaptation_field_control & 1) && !in.atEnd()) {
        // With an adaptation field of length 7 the payload starts at 4 + 1 + 7 = 12 and has 176
        // bytes.
        p.payloadOffset = in.position();
        p.payloadSize = in.remaining();
    }
    return true;
}

// ---- file

TransportStreamFile::~TransportStreamFile()
{
    close();
}

bool TransportStreamFile::open(const std::string& path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    begin_ = end_ = 0;
    eof_ = false;
    ordinal_ = 0;
    return fd_ >= 0;
}

void TransportStreamFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    begin_ = end_ = 0;
    eof_ = false;
    ordinal_ = 0;
}

bool TransportStreamFile::rewind()
{
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) < 0)
        return false;
    // Buffered bytes belong to the old file offset and must be dropped along with it.
    begin_ = end_ = 0;
    eof_ = false;
    ordinal_ = 0;
    return true;
}

// Makes at least wanted bytes available from begin_, when the file has them.
bool TransportStreamFile::fill(std::size_t wanted)
{
    if (end_ - begin_ >= wanted)
        return true;
    // Moving the unread tail to the front makes room for the read; from here on end_ alone is the
    // number of bytes available.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (!eof_ && end_ < wanted) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error counts as the end, and eof_ holds until open(), close() or rewind().
        if (n <= 0) {
            eof_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(n);
    }
    return end_ - begin_ >= wanted;
}

bool TransportStreamFile::next(TsPacket& packet)
{
    if (fd_ < 0)
        return false;
    for (;;) {
        if (!fill(kTsPacketSize))
            return false;
        if (buffer_[begin_] != kTsSyncByte) {
            ++begin_;
            continue;
        }
        std::memcpy(packet.bytes.data(), buffer_.data() + begin_, kTsPacketSize);
        // The packet is consumed before parsing, so a rejected one is skipped whole and gets no
        // ordinal.
        begin_ += kTsPacketSize;
        if (!parseTsPacket(packet))
            continue;
        ++ordinal_;
        return true;
    }
}
