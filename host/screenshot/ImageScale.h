#pragma once
// Resizing of RGBA images for people to look at: backgrounds fitted to the
// screen, 16:9 screens widened to square pixels, contact sheet tiles.

#include "host/screenshot/RgbaImage.h"

// The image at width x height (each 1 to 8192), by bilinear interpolation of
// premultiplied samples, so that transparent pixels lend no colour to their
// neighbours. An empty image gives a transparent one.
RgbaImage scaleImage(const RgbaImage& image, int width, int height);

// The size a screen of width x height is shown at: a 16:9 picture on a
// 720 x 576 screen (non-square pixels) as 1024 x 576 square pixels, every
// other screen as it is.
void displaySize(int width, int height, bool wide, int& outWidth, int& outHeight);
