// The pieces of the receiver's pictures: scaling, backgrounds, the sheet.

#include "host/screenshot/Background.h"
#include "host/screenshot/ContactSheet.h"
#include "host/screenshot/ImageScale.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/TestPicture.h"
#include "receiver/ReceiverRun.h"

#include <gtest/gtest.h>

namespace {

RgbaImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    RgbaImage image(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = a;
    }
    return image;
}

}  // namespace

TEST(ImageScale, TransparentPixelsLendNoColourAndWideScreensBecomeSquare)
{
    // Opaque red beside transparent green: the blend at the edge is red,
    // half transparent, not a brownish mix.
    RgbaImage image(2, 1);
    image.at(0, 0)[0] = 255;
    image.at(0, 0)[3] = 255;
    image.at(1, 0)[1] = 255;
    const RgbaImage wide = scaleImage(image, 4, 1);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(wide.at(x, 0)[1], 0) << x;
        if (wide.at(x, 0)[3] > 0) {
            EXPECT_EQ(wide.at(x, 0)[0], 255) << x;
        }
    }
    EXPECT_EQ(wide.at(0, 0)[3], 255);
    EXPECT_EQ(wide.at(3, 0)[3], 0);
    // A flat colour stays that colour at any size.
    const RgbaImage grey = scaleImage(filled(720, 576, 100, 110, 120, 255), 1024, 576);
    ASSERT_EQ(grey.width, 1024);
    EXPECT_EQ(grey.at(517, 300)[0], 100);
    EXPECT_EQ(grey.at(1023, 575)[2], 120);
    EXPECT_EQ(scaleImage(RgbaImage(), 8, 8).width, 8);

    int w = 0, h = 0;
    displaySize(720, 576, true, w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 576);
    displaySize(720, 576, false, w, h);
    EXPECT_EQ(w, 720);
    displaySize(1280, 720, true, w, h);  // square pixels already
    EXPECT_EQ(w, 1280);
}

TEST(Background, TestcardBlackAndAFileFittedToTheScreen)
{
    RgbaImage picture;
    std::string error;
    ASSERT_TRUE(makeBackground("testcard", 720, 576, picture, error));
    EXPECT_EQ(picture.pixels, testPicture(720, 576).pixels);
    ASSERT_TRUE(makeBackground("black", 720, 576, picture, error));
    EXPECT_EQ(picture.pixels, filled(720, 576, 0, 0, 0, 255).pixels);

    ScratchDir dir;
    // A half-transparent blue file of another size: fitted, black behind it.
    ASSERT_TRUE(writePng(filled(100, 50, 0, 0, 255, 128), dir.file("bg.png"), error)) << error;
    ASSERT_TRUE(makeBackground(dir.file("bg.png"), 720, 576, picture, error)) << error;
    ASSERT_EQ(picture.width, 720);
    ASSERT_EQ(picture.height, 576);
    EXPECT_EQ(picture.at(300, 300)[2], 128);
    EXPECT_EQ(picture.at(300, 300)[3], 255);
    EXPECT_FALSE(makeBackground(dir.file("missing.png"), 720, 576, picture, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
}

TEST(ContactSheet, TilesInRowsOfFourEachWithItsOwnLabel)
{
    EXPECT_EQ(ContactSheet::label(3), "3.0 s");
    EXPECT_EQ(ContactSheet::label(125.25), "125.2 s");
    ContactSheet sheet(100, 80);
    for (int k = 0; k < 5; ++k)
        sheet.add(filled(720, 576, static_cast<std::uint8_t>(40 * k), 0, 0, 255), 2.0 * k + 1);
    const RgbaImage image = sheet.render();
    ASSERT_EQ(image.width, 4 * 100 + 5 * ContactSheet::kGap);
    ASSERT_EQ(image.height, 2 * 80 + 3 * ContactSheet::kGap);
    for (int k = 0; k < 5; ++k) {
        const int x0 = ContactSheet::kGap + (k % 4) * (100 + ContactSheet::kGap);
        const int y0 = ContactSheet::kGap + (k / 4) * (80 + ContactSheet::kGap);
        // The tile's picture, and its label in the corner: the digits differ
        // from tile to tile.
        EXPECT_EQ(image.at(x0 + 90, y0 + 70)[0], 40 * k) << k;
        RgbaImage label(100, 80);
        ContactSheet::drawLabel(label, 0, 0, ContactSheet::label(2.0 * k + 1), 1);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 40; ++x) {
                if (label.at(x, y)[3] == 255) {
                    ASSERT_EQ(image.at(x0 + x, y0 + y)[0], label.at(x, y)[0]) << k << " " << x << "," << y;
                }
            }
        }
    }
    // Black where the second row has no tile.
    EXPECT_EQ(image.at(image.width - 10, image.height - 10)[0], 0);
    EXPECT_EQ(image.at(image.width - 10, image.height - 10)[3], 255);
}
