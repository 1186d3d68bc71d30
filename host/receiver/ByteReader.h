#pragma once
// The one bounded reader for outside bytes (transport stream packets, PSI
// sections, SRT text): it knows how many bytes remain; a read past the end
// sets the error flag and yields zeros instead of touching memory. Callers
// check error() once after a run of reads.

#include <cstddef>
#include <cstdint>

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining() const { return error_ ? 0 : size_ - pos_; }
    std::size_t position() const { return pos_; }
    bool error() const { return error_; }
    const std::uint8_t* current() const { return data_ + pos_; }

    std::uint8_t u8()
    {
        if (!need(1))
            return 0;
        return data_[pos_++];
    }
    std::uint16_t u16()
    {
        if (!need(2))
            return 0;
        const std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32()
    {
        const std::uint32_t hi = u16();
        return hi << 16 | u16();
    }
    void skip(std::size_t n)
    {
        if (need(n))
            pos_ += n;
    }
    // A reader over the next n bytes, which this reader then skips; an
    // empty reader with its error set when fewer remain.
    ByteReader sub(std::size_t n)
    {
        if (!need(n)) {
            ByteReader none(data_, 0);
            none.error_ = true;
            return none;
        }
        ByteReader part(data_ + pos_, n);
        pos_ += n;
        return part;
    }

private:
    bool need(std::size_t n)
    {
        if (error_ || n > size_ - pos_) {
            error_ = true;
            return false;
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool error_ = false;
};
