// The clock of a stream without PCR from its PTS: forty PES packets of
// seven transport packets, 40 ms apart, with one PTS damaged or the stamps
// spliced.

#include "platform/PtsTimeline.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kPid = 0x100;
constexpr std::int64_t kBase = 1072443004 - 9000;
constexpr std::int64_t kFrame = 3600;
constexpr int kPes = 40;
constexpr std::int64_t kHour = 3600 * kClockHz;

struct Case {
    const char* what;
    std::function<std::int64_t(int)> stampShift;  // added to the stamp of PES i
    std::int64_t clockShiftAfter10;               // what the clock reads more from PES 10 on
};

TEST(PtsTimeline, AJumpedStampCostsNeitherTimeNorLength)
{
    const std::int64_t bit30 = std::int64_t(1) << 30;  // 3.3 hours
    const Case cases[] = {
        {"undamaged", [](int) { return 0; }, 0},
        {"one stamp 3.3 hours ahead", [&](int i) { return i == 10 ? bit30 : 0; }, 0},
        {"one stamp 3.3 hours back", [&](int i) { return i == 10 ? -bit30 : 0; }, 0},
        {"one stamp 2 s ahead", [](int i) { return i == 10 ? 2 * kClockHz : 0; }, 0},
        {"the last stamp 5 hours ahead", [](int i) { return i == kPes - 1 ? 5 * kHour : 0; }, 0},
        {"a splice 5 hours ahead", [](int i) { return i >= 10 ? 5 * kHour : 0; }, 5 * kHour},
        {"a splice an hour back", [](int i) { return i >= 10 ? -kHour : 0; }, -kHour},
        {"a stamp off by 0.9 s", [](int i) { return i == 10 ? kClockHz * 9 / 10 : 0; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtsTimeline timeline;
        for (int i = 0; i < kPes; ++i)
            timeline.add(kPid, std::uint64_t(i) * 7,
                         static_cast<TimeStamp>(kBase + i * kFrame + c.stampShift(i)) & kTimeStampMask);
        timeline.finish();
        EXPECT_EQ(timeline.firstReference(), TimeStamp(kBase));
        EXPECT_EQ(timeline.span(), (kPes - 1) * kFrame);
        EXPECT_EQ(timeline.passLength(), kPes * kFrame);
        for (int i = 0; i < kPes; ++i) {
            // Within a second of its place, a stamp counts as it is.
            const std::int64_t off = c.stampShift(i);
            const std::int64_t expected = i * kFrame + (off > 0 && off < kClockHz ? off : 0);
            EXPECT_EQ(timeline.arrivalOf(kPid, std::uint64_t(i) * 7), expected) << i;
            EXPECT_EQ(timeline.arrivalOf(kPid, std::uint64_t(i) * 7 + 6), expected) << i;
        }
        EXPECT_EQ(timeline.clockAt(5 * kFrame), kBase + 5 * kFrame);
        EXPECT_EQ(timeline.clockAt(10 * kFrame + 100), kBase + 10 * kFrame + 100 + c.clockShiftAfter10);
        EXPECT_EQ(timeline.clockAt(-9000), kBase - 9000);
        EXPECT_EQ(timeline.arrivalOf(0x200, 0), 0);
    }
}

TEST(PtsTimeline, ASparseStreamKeepsItsStamps)
{
    // Single-packet PES packets back to back, irregularly apart: no step
    // lies a second off the median rate, so every stamp counts.
    const std::int64_t stamps[] = {0, 45000, 117000, 270000};
    PtsTimeline timeline;
    for (int i = 0; i < 4; ++i)
        timeline.add(kPid, std::uint64_t(i), static_cast<TimeStamp>(kBase + stamps[i]));
    timeline.finish();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(timeline.arrivalOf(kPid, std::uint64_t(i)), stamps[i]);
    EXPECT_EQ(timeline.span(), 270000);
}

TEST(PtsTimeline, EmptyAndSingle)
{
    PtsTimeline none;
    none.finish();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.passLength(), kClockHz);
    PtsTimeline one;
    one.add(kPid, 3, 1234);
    one.finish();
    EXPECT_EQ(one.span(), 0);
    EXPECT_EQ(one.passLength(), kClockHz);
    EXPECT_EQ(one.arrivalOf(kPid, 2), 0);
    EXPECT_EQ(one.clockAt(90), 1234 + 90);
}

TEST(PtsTimeline, StreamTimeStaysWithinWhatTheClockTellsApart)
{
    // Each stamp 2^31 ticks after the one before: unwrapped step by step
    // they would run on for days.
    PtsTimeline timeline;
    for (int i = 0; i < 8; ++i)
        timeline.add(kPid, std::uint64_t(i), static_cast<TimeStamp>(std::int64_t(i) << 31) & kTimeStampMask);
    timeline.finish();
    EXPECT_LT(timeline.span(), std::int64_t(1) << 32);
}

}  // namespace
