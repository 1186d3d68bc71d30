#pragma once
// The bits of one pixel code string, most significant first (EN 300 743
// 7.2.5.2: the strings are bit-serial and start on a byte boundary), through
// a window of up to 64 bits that is filled a byte at a time. Past the end
// the window holds zero bits, which end every kind of string; reading them
// marks the reader as overrun.

#include <cstddef>
#include <cstdint>
#include <cstring>

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next n bits (1 to 24), not consumed.
    unsigned peek(int n)
    {
        if (have_ < n)
            fill();
        return static_cast<unsigned>(window_ >> (64 - n));
    }
    void skip(int n)
    {
        window_ <<= n;
        have_ -= n;
    }
    unsigned read(int n)
    {
        const unsigned value = peek(n);
        skip(n);
        return value;
    }

    // Moves on to the next byte boundary (after an end-of-string code).
    void align()
    {
        const int rest = static_cast<int>(used() % 8);
        if (rest != 0)
            read(8 - rest);
    }

    // Whole bytes read so far (counting those past the end).
    int bytesFinished() const { return static_cast<int>(used() / 8); }
    // Bytes from the current one to the end.
    std::size_t bytesLeft() const { return used() / 8 < size_ ? size_ - used() / 8 : 0; }
    bool ok() const { return used() <= size_ * 8; }

private:
    // Bits consumed: those of the bytes put into the window less those still
    // in it.
    std::size_t used() const { return loaded_ * 8 - static_cast<std::size_t>(have_); }

    void fill()
    {
        if (loaded_ + 8 <= size_) {
            // The next 64 bits of the string below those in the window; the
            // whole bytes among them count as loaded. The bits of a byte
            // taken in part are the string's own and are put in again, the
            // same, by the next fill.
            std::uint64_t next = 0;
            std::memcpy(&next, data_ + loaded_, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            next = __builtin_bswap64(next);  // the first byte most significant
#endif
            window_ |= next >> have_;
            const int bytes = (64 - have_) / 8;
            loaded_ += static_cast<std::size_t>(bytes);
            have_ += 8 * bytes;
            return;
        }
        while (have_ <= 56) {
            const std::uint64_t byte = loaded_ < size_ ? data_[loaded_] : 0;
            ++loaded_;
            window_ |= byte << (56 - have_);
            have_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t loaded_ = 0;  // bytes put into the window
    std::uint64_t window_ = 0;
    int have_ = 0;            // bits of whole loaded bytes in the window
};
