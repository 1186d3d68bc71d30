#pragma once
// A bounded view of bytes read from outside (a stored PMT section): every
// read is checked against the bytes actually there. A read past the end
// gives 0 and sets the error flag instead of touching memory.

#include <cstddef>
#include <cstdint>

class SectionReader {
public:
    SectionReader() = default;
    SectionReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }
    bool error() const { return error_; }

    // Whether count bytes from offset lie within the view (no overflow).
    bool contains(std::size_t offset, std::size_t count) const
    {
        return offset <= size_ && count <= size_ - offset;
    }

    unsigned u8(std::size_t offset)
    {
        if (!contains(offset, 1)) {
            error_ = true;
            return 0;
        }
        return data_[offset];
    }

    // Big-endian, as every multi-byte field of MPEG-2 sections.
    unsigned u16(std::size_t offset)
    {
        if (!contains(offset, 2)) {
            error_ = true;
            return 0;
        }
        return static_cast<unsigned>(data_[offset] << 8 | data_[offset + 1]);
    }

    // The count bytes from offset; an empty view and the error flag when
    // they are not all there.
    SectionReader sub(std::size_t offset, std::size_t count)
    {
        if (!contains(offset, count)) {
            error_ = true;
            return SectionReader();
        }
        return SectionReader(data_ + offset, count);
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool error_ = false;
};
