// How long a reader holding part of a PES packet sleeps: the rest at the
// pace its PID arrived at, never past a frame or the caller's limit, and a
// wait for data (-1) when nothing is partly in after a pause or a sleep
// brought nothing.

#include "platform/PesArrival.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One wake-up of a reader: what its reads brought, then the sleep it asks for.
struct Wake {
    std::int64_t atUs;
    int bytes;
    int missing;
    int completed = 0;  // the size of a whole packet the reads finished, 0 none
};

struct Case {
    const char* what;
    std::vector<Wake> wakes;
    int limitMs;
    int expected;  // the last sleep asked for
};

}  // namespace

TEST(PesArrival, SleepsForTheRestAtThePaceSeen)
{
    // The paces below are 1840 bytes in 10 ms: 184 bytes (one transport
    // packet's payload) a millisecond; a sleep is the time of the missing
    // bytes and one transport packet more, a tenth more and 1 ms.
    const Case cases[] = {
        {"nothing read yet", {}, 1000, -1},
        {"a whole packet after a wait for data", {{0, 2000, 0, 2000}}, 1000, -1},
        {"part of a packet, no pace yet: one frame", {{0, 184, 1656}}, 1000, kPesArrivalMaxMs},
        {"no pace yet, a page due sooner", {{0, 184, 1656}}, 7, 7},
        {"920 bytes missing: 6 ms and the margin", {{0, 184, 2760}, {10000, 1840, 920}}, 1000, 8},
        {"the rest takes longer than a frame", {{0, 184, 60000}, {10000, 1840, 50000}}, 1000, kPesArrivalMaxMs},
        {"a due page comes first", {{0, 184, 2760}, {10000, 1840, 920}}, 3, 3},
        {"length not in yet: one transport packet's payload", {{0, 184, 2760}, {10000, 1840, kPesLengthUnknown}},
         1000, 4},
        {"reads that end with a packet while packets flow: the next of its size",
         {{0, 184, 2760}, {10000, 1840, 0, 2944}}, 1000, 20},
        {"a sleep that brought nothing: wait for data",
         {{0, 184, 2760}, {10000, 1840, 920}, {19000, 0, 920}}, 1000, -1},
        {"the pace is kept over a pause, not taken from it",
         {{0, 184, 2760}, {10000, 1840, 920}, {19000, 0, 920}, {900000, 184, 920}}, 1000, 8},
        {"after a pause a whole packet waits for data again",
         {{0, 184, 2760}, {10000, 1840, 0, 2944}, {30000, 0, 0}, {900000, 2944, 0, 2944}}, 1000, -1},
    };
    for (const Case& c : cases) {
        PesArrival arrival;
        int sleep = arrival.sleepMs(c.limitMs);
        for (const Wake& w : c.wakes) {
            if (w.completed != 0)
                arrival.packetComplete(w.completed);
            arrival.afterReads(w.atUs, w.bytes, w.missing);
            sleep = arrival.sleepMs(c.limitMs);
        }
        EXPECT_EQ(sleep, c.expected) << c.what;
    }
}
