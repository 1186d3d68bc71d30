#include "common/TimeStamp.h"

int parsePts(TimeStamp& out, const std::uint8_t* p, std::size_t size)
{
    out = 0;
    if (p == nullptr || size < 14 || (p[7] & 0x80) == 0)
        return -1;
    // Marker bits and the 4-bit prefix are not checked.
    out = (TimeStamp((p[9] >> 1) & 7) << 30) | (TimeStamp(p[10]) << 22) |
          (TimeStamp(p[11] >> 1) << 15) | (TimeStamp(p[12]) << 7) | TimeStamp(p[13] >> 1);
    return 0;
}
