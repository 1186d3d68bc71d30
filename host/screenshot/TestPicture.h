#pragma once
// A test picture to lay screenshots over, so that a person sees the
// subtitles as a viewer would: on top of a busy, colourful picture.

#include "host/screenshot/RgbaImage.h"

// An opaque picture: a sky-to-ground gradient, colour bars across the middle
// and a grid of thin lines.
RgbaImage testPicture(int width, int height);

// The overlay laid over the picture by its alpha ("over" compositing); both
// must have the same size. The result is opaque.
RgbaImage composite(const RgbaImage& picture, const RgbaImage& overlay);
