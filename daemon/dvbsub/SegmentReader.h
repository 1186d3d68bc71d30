#pragma once
// The one bounded reader of DVB subtitle bytes: PES payloads, segments, the
// entries inside them and the pixel code strings. It knows how many bytes
// remain; a read past the end sets the error flag and yields 0 instead of
// touching memory, so a parser reads on and checks ok() once.

#include <cstddef>
#include <cstdint>

class SegmentReader {
public:
    SegmentReader() = default;
    SegmentReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining() const { return size_ - pos_; }
    std::size_t position() const { return pos_; }
    bool ok() const { return !error_; }
    bool atEnd() const { return pos_ >= size_; }
    const std::uint8_t* current() const { return data_ + pos_; }

    // The next byte without consuming it (0 at the end, which is no error).
    std::uint8_t peek() const { return pos_ < size_ ? data_[pos_] : 0; }

    std::uint8_t u8()
    {
        if (pos_ >= size_) {
            error_ = true;
            return 0;
        }
        return data_[pos_++];
    }

    unsigned u16()
    {
        const unsigned high = u8();
        return (high << 8) | u8();
    }

    void skip(std::size_t n)
    {
        if (n > remaining()) {
            error_ = true;
            pos_ = size_;
            return;
        }
        pos_ += n;
    }

    // A reader over the next n bytes, which this one skips. When fewer remain
    // the sub-reader covers what is there and this reader's error is set.
    SegmentReader sub(std::size_t n)
    {
        const std::size_t have = n > remaining() ? remaining() : n;
        SegmentReader part(data_ + pos_, have);
        skip(n);
        return part;
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool error_ = false;
};

// Units of 2, 4 or 8 bits, most significant first, over a SegmentReader
// (EN 300 743 7.2.5.2: pixel code strings are bit-serial). A unit read past
// the end yields 0 and sets the error of the reader below.
class BitReader {
public:
    BitReader(SegmentReader& bytes, int width) : bytes_(bytes), width_(width) {}

    unsigned unit()
    {
        if (bitsLeft_ == 8)
            current_ = bytes_.u8();
        bitsLeft_ -= width_;
        const unsigned value = (current_ >> bitsLeft_) & ((1u << width_) - 1);
        if (bitsLeft_ == 0) {
            bitsLeft_ = 8;
            ++bytesFinished_;
        }
        return value;
    }

    // Reads units up to the next byte boundary (after an end-of-string code).
    void align()
    {
        while (bitsLeft_ != 8)
            unit();
    }

    int bytesFinished() const { return bytesFinished_; }
    bool ok() const { return bytes_.ok(); }

private:
    SegmentReader& bytes_;
    int width_;
    int bitsLeft_ = 8;
    int bytesFinished_ = 0;
    unsigned current_ = 0;
};
