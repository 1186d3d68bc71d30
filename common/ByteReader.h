#pragma once
// The one bounded reader of bytes from outside: PMT sections and their
// descriptors, transport stream packets, PSI sections, PES payloads, DVB
// subtitle segments and the entries inside them. It knows how many bytes
// remain; a read past the end sets the error flag and yields 0 without
// touching memory, and leaves the reader at its end, so that every later
// read fails as well. A parser reads on and checks ok() once.

#include <cstddef>
#include <cstdint>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    // ---- where the reader stands

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }
    bool ok() const { return !error_; }
    const std::uint8_t* current() const { return data_ + pos_; }

    // ---- reads; multi-byte values are big-endian, as every field of
    // MPEG-2 and DVB syntax

    // The byte ahead bytes on, without consuming anything (0 when it is not
    // there, which is no error).
    std::uint8_t peek(std::size_t ahead = 0) const { return ahead < remaining() ? data_[pos_ + ahead] : 0; }

    std::uint8_t u8()
    {
        if (!take(1))
            return 0;
        return data_[pos_++];
    }

    std::uint16_t u16()
    {
        if (!take(2))
            return 0;
        const auto value = static_cast<std::uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return value;
    }

    std::uint32_t u32()
    {
        if (!take(4))
            return 0;
        const std::uint32_t high = u16();
        return high << 16 | u16();
    }

    void skip(std::size_t n)
    {
        if (take(n))
            pos_ += n;
    }

    // ---- sub-readers

    // A reader over the next n bytes, which this one skips. When fewer
    // remain, or this reader has already failed, an empty reader with its
    // error set, and this reader's error is set.
    ByteReader sub(std::size_t n)
    {
        if (error_ || !take(n)) {
            ByteReader none;
            none.error_ = true;
            return none;
        }
        ByteReader part(data_ + pos_, n);
        pos_ += n;
        return part;
    }

    // A reader over the next n bytes, which this one skips; when fewer
    // remain, a reader over those that are there (without error of its
    // own), and this reader's error is set.
    ByteReader subUpTo(std::size_t n)
    {
        const std::size_t have = n > remaining() ? remaining() : n;
        ByteReader part(data_ + pos_, have);
        skip(n);
        return part;
    }

private:
    // Whether n more bytes are there; when not, the error is set and the
    // reader stands at its end.
    bool take(std::size_t n)
    {
        if (n <= remaining())
            return true;
        error_ = true;
        pos_ = size_;
        return false;
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool error_ = false;
};
