// Service tracking through the host files: the first run, the change flag,
// a pending reload, the playback flag and the service id of the stored PMT.

#include "core/ServiceTracking.h"

#include "CoreFixtures.h"

using namespace fixtures;

namespace {

using ServiceTrackingTest = AppTest;

// Drives checkNewService and isRecording with flag files and a stored PMT under a test root, then
// looks at the return value, the service id, the file mode, the log and the flags left behind. A
// change is reported for the first run, for a reload passed as true, or for the new-service flag,
// and the flag is removed just in the last case. The calls within a test build on each other,
// since firstRunDone and the files persist between them.
TEST_F(ServiceTrackingTest, FirstCallHandlesTheStoredServiceAndLeavesTheFlag)
{
    writePmt(pmtSection(0x6d66, {}));
    root.write(kNewServiceFlag, "");
    // Two PMT bytes cannot give -2, so finding it again after a call proves that the service id
    // was left alone.
    int serviceId = -2, result = 0;
    const std::string log = logOf([&] { result = checkNewService(*app, serviceId, false); });
    EXPECT_EQ(result, 1);
    // 28006 is 0x6d66, the program_number put into the PMT.
    EXPECT_EQ(serviceId, 28006);
    EXPECT_TRUE(app->firstRunDone);
    EXPECT_EQ(log, "Vrixd: First run or reload issued...\nVrixd: Did not find Vrixd.playback!\n");
    EXPECT_TRUE(root.exists(kNewServiceFlag));

    // The second call consumes the flag left over from before.
    serviceId = -2;
    EXPECT_EQ(checkNewService(*app, serviceId, false), 1);
    EXPECT_EQ(serviceId, 28006);
    EXPECT_FALSE(root.exists(kNewServiceFlag));

    // Without a flag nothing happens, and nothing is logged.
    serviceId = -2;
    EXPECT_EQ(logOf([&] { result = checkNewService(*app, serviceId, false); }), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(serviceId, -2);
}

TEST_F(ServiceTrackingTest, PendingReloadNeitherTestsNorRemovesTheFlag)
{
    // The first run also returns 1 and leaves the flag, so it has to be over for the reload to be
    // what is tested.
    app->firstRunDone = true;
    writePmt(pmtSection(7, {}));
    int serviceId = -2;
    EXPECT_EQ(checkNewService(*app, serviceId, true), 1);
    EXPECT_EQ(serviceId, 7);

    root.write(kNewServiceFlag, "");
    EXPECT_EQ(checkNewService(*app, serviceId, true), 1);
    EXPECT_TRUE(root.exists(kNewServiceFlag));
}

TEST_F(ServiceTrackingTest, ChangeWithoutPmtConsumesTheFlag)
{
    app->firstRunDone = true;
    root.write(kNewServiceFlag, "");
    root.write(kPlaybackFlag, "");
    // Preset to another value, so that the 2 expected below must come from this call although it
    // returns 0.
    app->fileMode = -1;
    int serviceId = -2, result = 1;
    const std::string log = logOf([&] { result = checkNewService(*app, serviceId, false); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(serviceId, -2);
    EXPECT_FALSE(root.exists(kNewServiceFlag));
    EXPECT_EQ(app->fileMode, 2);  // updated all the same
    EXPECT_EQ(log, "Vrixd: Found Vrixd.playback!\nVrixd: WARNING...no Vrixd.pmt file!\n");
}

TEST_F(ServiceTrackingTest, PlaybackFlagSetsFileModeAtEachChange)
{
    app->firstRunDone = true;
    writePmt(pmtSection(1, {}));
    int serviceId = -2;
    root.write(kPlaybackFlag, "");
    checkNewService(*app, serviceId, true);
    EXPECT_EQ(app->fileMode, 2);
    root.remove(kPlaybackFlag);
    EXPECT_EQ(app->fileMode, 2);  // until the next change
    checkNewService(*app, serviceId, true);
    EXPECT_EQ(app->fileMode, -1);
}

TEST_F(ServiceTrackingTest, ShortFilesGiveZeroBytes)
{
    app->firstRunDone = true;
    struct Case {
        std::string bytes;
        int serviceId;
    };
    // The id is byte 3 as the high half and byte 4 as the low half, a missing byte counting as
    // zero: four bytes ending in 0x6d give 0x6d00.
    const Case cases[] = {
        {"", 0},
        {std::string("\x02\xb0\x10", 3), 0},
        {std::string("\x02\xb0\x10\x6d", 4), 0x6d00},
        {std::string("\x02\xb0\x10\x6d\x66", 5), 0x6d66},
    };
    for (const Case& c : cases) {
        root.write(kPmtPath, c.bytes);
        // Set anew for each file, so an expected 0 is a stored result and not a leftover.
        int serviceId = -2;
        EXPECT_EQ(checkNewService(*app, serviceId, true), 1);
        EXPECT_EQ(serviceId, c.serviceId) << c.bytes.size();
    }
}

TEST_F(ServiceTrackingTest, RecordingFlag)
{
    std::string log = logOf([&] { EXPECT_FALSE(isRecording()); });
    EXPECT_EQ(log, "Vrixd: Did not find Vrixd.recording!\n");
    root.write(kRecordingFlag, "");
    log = logOf([&] { EXPECT_TRUE(isRecording()); });
    EXPECT_EQ(log, "Vrixd: Found Vrixd.recording!\n");
    EXPECT_TRUE(root.exists(kRecordingFlag));  // the companion removes it, not the daemon
}

}  // namespace
