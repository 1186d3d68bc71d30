/*
 * Resizes images by mixing, for each output pixel, the four source pixels around the matching
 * point, with colours weighted by alpha. A separate helper works out display sizes and touches no
 * pixels.
 */
#include "host/screenshot/ImageScale.h"

#include <algorithm>
#include <cmath>

RgbaImage scaleImage(const RgbaImage& image, int width, int height)
{
    width = std::clamp(width, 1, 8192);
    height = std::clamp(height, 1, 8192);
    RgbaImage out(width, height);
    // The pixel count is checked too, since at() does no bounds check. The result is then the
    // transparent image just made.
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return out;
    if (image.width == width && image.height == height)
        return image;
    const double sx = static_cast<double>(image.width) / width;
    const double sy = static_cast<double>(image.height) / height;
    for (int y = 0; y < height; ++y) {
        // Pixel centres are matched, not corners. Halving a side gives sy = 2, so row 0 maps to
        // 0.5 * 2 - 0.5 = 0.5, midway between source rows 0 and 1. When enlarging, the first rows
        // can fall below 0, hence the clamp.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, image.height - 1.0);
        const int y0 = static_cast<int>(fy);
        // On the last row both neighbours are the same row, so the read stays inside the image.
        const int y1 = std::min(y0 + 1, image.height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, image.width - 1.0);
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, image.width - 1);
            const double wx = fx - x0;
            const std::uint8_t* p[4] = {image.at(x0, y0), image.at(x1, y0), image.at(x0, y1), image.at(x1, y1)};
            const double w[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
            double alpha = 0;
            double colour[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // An opaque red and a transparent pixel at equal weights give alpha 128 and still
                // full red, because the transparent one adds nothing to colour.
                const double a = w[k] * p[k][3];
                alpha += a;
                for (int c = 0; c < 3; ++c)
                    colour[c] += a * p[k][c];
            }
            std::uint8_t* o = out.at(x, y);
            // Dividing by alpha undoes the weighting. Fully transparent results have no colour to
            // recover and become black.
            for (int c = 0; c < 3; ++c)
                o[c] = alpha > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(colour[c] / alpha), 0L, 255L)) : 0;
            o[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
        }
    }
    return out;
}

void displaySize(int width, int height, bool wide, int& outWidth, int& outHeight)
{
    outWidth = width;
    outHeight = height;
    // 576 * 16 / 9 = 1024.
    if (wide && width == 720 && height == 576)
        outWidth = 1024;
}
