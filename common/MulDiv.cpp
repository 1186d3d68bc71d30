/*
 * Splits a signed multiply-and-divide into unsigned steps. The operands' magnitudes are multiplied
 * into two 64-bit words, and that product is divided by plain division when its high word is 0,
 * otherwise bit by bit. The quotient is clamped before the sign returns, so -7 * 3 / 2 goes
 * through 21 / 2 = 10 to -10.
 */
#include "common/MulDiv.h"

#include <limits>

namespace {

struct Wide {
    std::uint64_t hi;
    std::uint64_t lo;
};

// The 128-bit product of two 64-bit values, from four 32-bit halves.
Wide multiply(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Three terms below 2^32 cannot overflow 64 bits; the upper half of the sum is the carry into
    // hi.
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

// hi:lo / d for hi < d (the quotient fits in 64 bits), bit by bit.
std::uint64_t divide(Wide n, std::uint64_t d)
{
    std::uint64_t rem = n.hi, quotient = 0;
    for (int i = 0; i < 64; ++i) {
        // The bit shifted out is worth 2^64, so d fits even if rem looks smaller; the unsigned
        // subtraction then wraps to the right remainder.
        const bool carry = (rem >> 63) != 0;
        rem = (rem << 1) | (n.lo >> 63);
        n.lo <<= 1;
        quotient <<= 1;
        if (carry || rem >= d) {
            rem -= d;
            quotient |= 1;
        }
    }
    return quotient;
}

std::uint64_t magnitude(std::int64_t v)
{
    // Negating as unsigned gives 2^63 for the lowest int64 value, where signed negation would
    // overflow.
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const bool negative = (a < 0) != (b < 0) && a != 0 && b != 0;
    const std::uint64_t d = static_cast<std::uint64_t>(c);
    const Wide product = multiply(magnitude(a), magnitude(b));
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    std::uint64_t q;
    if (product.hi == 0)
        q = product.lo / d;
    else if (product.hi >= d)
        q = limit;  // the quotient has more than 64 bits
    else
        q = divide(product, d);
    if (q > limit)
        q = limit;
    return negative ? static_cast<std::int64_t>(std::uint64_t(0) - q) : static_cast<std::int64_t>(q);
}
