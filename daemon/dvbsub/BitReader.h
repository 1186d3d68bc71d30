#pragma once
// Units of 2, 4 or 8 bits, most significant first, over a ByteReader
// (EN 300 743 7.2.5.2: pixel code strings are bit-serial). A unit read past
// the end yields 0 and sets the error of the reader below.

#include "common/ByteReader.h"

class BitReader {
public:
    BitReader(ByteReader& bytes, int width) : bytes_(bytes), width_(width) {}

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

    // n units as one number, the first one most significant.
    unsigned units(int n)
    {
        unsigned value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << width_) | unit();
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
    ByteReader& bytes_;
    int width_;
    int bitsLeft_ = 8;
    int bytesFinished_ = 0;
    unsigned current_ = 0;
};
