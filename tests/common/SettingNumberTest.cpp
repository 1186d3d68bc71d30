// The number conversion of the settings file, which the daemon and the
// configurator share.

#include "common/SettingNumber.h"

#include <gtest/gtest.h>

#include <climits>

TEST(SettingNumber, ReadsWithItsBaseAndHoldsTheValueWithinInt)
{
    struct Case {
        const char* text;
        bool decimalOnly;
        bool read;
        int value;
    };
    const Case cases[] = {
        {"46", false, true, 46},
        {"  -50 px", false, true, -50},
        {"+7", false, true, 7},
        {"046", false, true, 38},
        {"046", true, true, 46},
        {"0x10", false, true, 16},
        {"0X1f", false, true, 31},
        {"0x10", true, true, 0},
        {"2147483647", false, true, INT_MAX},
        {"2147483648", false, true, INT_MAX},
        {"4294967296", false, true, INT_MAX},
        {"0x80000000", false, true, INT_MAX},
        {"99999999999999999999", false, true, INT_MAX},
        {"99999999999999999999", true, true, INT_MAX},
        {"-2147483648", false, true, INT_MIN},
        {"-2147483649", false, true, INT_MIN},
        {"-99999999999999999999", false, true, INT_MIN},
        {"", false, false, 0},
        {"   ", false, false, 0},
        {"x5", false, false, 0},
        {"- 5", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = 1234;
        EXPECT_EQ(readSettingNumber(c.text, c.decimalOnly, value), c.read);
        EXPECT_EQ(value, c.read ? c.value : 1234);
    }
}
