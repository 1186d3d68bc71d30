#include "platform/TransportStreamFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// ---- packet header (ISO/IEC 13818-1 2.4.3.2, adaptation field 2.4.3.4)

bool parseTsPacket(TsPacket& p)
{
    const auto& b = p.bytes;
    p.hasPcr = false;
    p.program_clock_reference_base = 0;
    p.payloadOffset = kTsPacketSize;
    p.payloadSize = 0;
    if (b[0] != kTsSyncByte)
        return false;
    p.transport_error_indicator = (b[1] & 0x80) != 0;
    p.payload_unit_start_indicator = (b[1] & 0x40) != 0;
    p.PID = ((b[1] & 0x1F) << 8) | b[2];
    const int adaptation_field_control = (b[3] >> 4) & 3;

    std::size_t offset = 4;
    if (adaptation_field_control & 2) {
        const std::size_t adaptation_field_length = b[4];
        // The field fills at most the rest of the packet (183 bytes).
        if (adaptation_field_length > kTsPacketSize - 5)
            return false;
        if (adaptation_field_length >= 7 && (b[5] & 0x10) != 0) {
            p.hasPcr = true;
            p.program_clock_reference_base = (TimeStamp(b[6]) << 25) | (TimeStamp(b[7]) << 17) |
                                             (TimeStamp(b[8]) << 9) | (TimeStamp(b[9]) << 1) |
                                             TimeStamp(b[10] >> 7);
        }
        offset = 5 + adaptation_field_length;
    }
    if ((adaptation_field_control & 1) && offset < kTsPacketSize) {
        p.payloadOffset = offset;
        p.payloadSize = kTsPacketSize - offset;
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
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (!eof_ && end_ < wanted) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR)
            continue;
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
        begin_ += kTsPacketSize;
        if (!parseTsPacket(packet))
            continue;
        ++ordinal_;
        return true;
    }
}
