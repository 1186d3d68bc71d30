#pragma once
// The picture that screenshots, contact sheets and videos lay the screen
// over: "testcard" (the test picture), "black", or a PNG file fitted to the
// screen.

#include "host/screenshot/RgbaImage.h"

#include <string>

// An opaque picture of width x height for name. False with error for a PNG
// that cannot be read.
bool makeBackground(const std::string& name, int width, int height, RgbaImage& picture, std::string& error);
