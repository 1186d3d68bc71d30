#include "common/SettingNumber.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

bool readSettingNumber(const char* text, bool decimalOnly, int& value)
{
    char* end = nullptr;
    errno = 0;
    // strtoll gives LLONG_MIN or LLONG_MAX beyond its own range, which the
    // clamp below turns into the ends of int alike.
    const long long read = std::strtoll(text, &end, decimalOnly ? 10 : 0);
    if (end == text)
        return false;
    value = read > INT_MAX ? INT_MAX : read < INT_MIN ? INT_MIN : static_cast<int>(read);
    return true;
}
