/*
 * Draws a synthetic background and blends images over it. The picture depends only on its size, so
 * the same size gives the same pixels each time. Compositing works on any two images of equal size
 * and returns a new one, leaving both inputs alone.
 */
#include "host/screenshot/TestPicture.h"

#include <array>
#include <cstdint>

namespace {

// The eight bars of a 75 % colour bar signal: white, yellow, cyan, green,
// magenta, red, blue, black.
constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars = {{
    {191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
    {191, 0, 191}, {191, 0, 0}, {0, 0, 191}, {16, 16, 16},
}};

// The value num / den of the way from a to b, in whole numbers. mix(150, 30, 96, 192) gives 150 -
// 60 = 90. den must not be 0.
std::uint8_t mix(int a, int b, int num, int den)
{
    return static_cast<std::uint8_t>(a + (b - a) * num / den);
}

}  // namespace

// ---- picture

RgbaImage testPicture(int width, int height)
{
    RgbaImage image(width, height);
    // At a height of 576 the sky takes rows 0 to 191, the bars 192 to 287 and the ground the rest.
    const int barsTop = height / 3;
    const int barsBottom = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            if (y >= barsTop && y < barsBottom) {
                // At a width of 720 each bar is 90 pixels wide. x is at most width - 1, so the
                // index never passes 7.
                const auto& bar = kBars[static_cast<std::size_t>(x * 8 / width)];
                p[0] = bar[0];
                p[1] = bar[1];
                p[2] = bar[2];
            } else if (y < barsTop) {  // sky: light blue to deep blue
                // barsTop is 0 for heights below 3, but then no row gets here, so mix does not
                // divide by 0.
                p[0] = mix(150, 30, y, barsTop);
                p[1] = mix(200, 80, y, barsTop);
                p[2] = mix(255, 170, y, barsTop);
            } else {  // ground: green to brown, darker towards the edges
                const int depth = y - barsBottom;
                // At least 1 for any row drawn, as barsBottom is half the height rounded down.
                const int span = height - barsBottom;
                p[0] = mix(60, 140, depth, span);
                p[1] = mix(150, 90, depth, span);
                p[2] = mix(40, 30, depth, span);
            }
            // Grid lines invert the pixel at half strength: 16 becomes 247 and 191 becomes 160.
            // The result is never below 128, so the lines stay light on every part of the picture.
            if (x % 48 == 0 || y % 48 == 0) {
                p[0] = static_cast<std::uint8_t>(255 - p[0] / 2);
                p[1] = static_cast<std::uint8_t>(255 - p[1] / 2);
                p[2] = static_cast<std::uint8_t>(255 - p[2] / 2);
            }
            p[3] = 255;
        }
    }
    return image;
}

// ---- compositing

RgbaImage composite(const RgbaImage& picture, const RgbaImage& overlay)
{
    RgbaImage out = picture;
    // With sizes that differ, the picture comes back without the overlay, since the loops use one
    // set of coordinates for both.
    if (overlay.width != picture.width || overlay.height != picture.height)
        return out;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::uint8_t* p = out.at(x, y);
            const std::uint8_t* o = overlay.at(x, y);
            const int a = o[3];
            // Adding 127 rounds to the nearest value. White at alpha 128 over black gives (255 *
            // 128 + 127) / 255 = 128. Alpha 0 keeps the picture's sample exactly and 255 takes the
            // overlay's.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((o[c] * a + p[c] * (255 - a) + 127) / 255);
            p[3] = 255;
        }
    }
    return out;
}
