// Files from outside are taken only when they are regular files: the test
// and the open never wait, and whatever else lies at the path counts as
// absent.

#include "platform/RootPath.h"
#include "support/SpecialFiles.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

// Puts one kind of file system entry at a time at the same path and checks that fileReadable and
// openRegularFile agree about it. Each table row brings its own maker and the two answers
// expected, and runs in a fresh root so that no entry outlives its case. Where a stream is
// returned, its content is read back as well.
TEST(OutsideFiles, OnlyRegularFilesCountAndNothingWaits)
{
    struct Case {
        const char* what;
        bool (*make)(const TempRoot& root, const std::string& path);
        bool regular;
        // Expected value of notRegular; false for a dangling link too, since following it finds
        // nothing.
        bool somethingElse;  // a file that is there but not a regular one
    };
    const Case cases[] = {
        {"regular file", [](const TempRoot& root, const std::string&) { root.write("/tmp/flag", "x\n"); return true; },
         true, false},
        {"link to a regular file",
         [](const TempRoot& root, const std::string& path) {
             // The link holds the target's full path under the temporary root, because the kernel
             // resolves links without knowing of that root.
             root.write("/tmp/target", "x\n");
             return ::symlink(root.at("/tmp/target").c_str(), path.c_str()) == 0;
         },
         true, false},
        {"nothing", [](const TempRoot&, const std::string&) { return true; }, false, false},
        {"dangling link",
         [](const TempRoot&, const std::string& path) { return ::symlink("/nowhere/at/all", path.c_str()) == 0; },
         false, false},
        {"FIFO", [](const TempRoot&, const std::string& path) { return special::make(special::Kind::Fifo, path); },
         false, true},
        {"link to /dev/zero",
         [](const TempRoot&, const std::string& path) { return special::make(special::Kind::LinkToDevZero, path); },
         false, true},
        {"folder", [](const TempRoot&, const std::string& path) { return special::make(special::Kind::Folder, path); },
         false, true},
    };
    for (const Case& c : cases) {
        TempRoot root;
        root.setAsProcessRoot();
        // Brings /tmp into being first: symlink fails when the parent folder does not exist.
        root.write("/tmp/.keep", "");
        ASSERT_TRUE(c.make(root, root.at("/tmp/flag"))) << c.what;
        EXPECT_EQ(fileReadable("/tmp/flag"), c.regular) << c.what;
        bool notRegular = false;
        std::FILE* file = openRegularFile(rootPath("/tmp/flag"), &notRegular);
        EXPECT_EQ(file != nullptr, c.regular) << c.what;
        EXPECT_EQ(notRegular, c.somethingElse) << c.what;
        if (file != nullptr) {
            // Room for "x\n" and its terminator; for the link, this text shows that the target was
            // opened.
            char line[8] = {};
            EXPECT_NE(std::fgets(line, sizeof line, file), nullptr) << c.what;
            EXPECT_STREQ(line, "x\n") << c.what;
            std::fclose(file);
        }
    }
}
