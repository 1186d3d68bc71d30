#pragma once
// RGBA images to and from PNG files (libpng).

#include "host/screenshot/RgbaImage.h"

#include <string>

// Writes the image as an 8-bit RGBA PNG: first into PATH.tmp, then renamed
// over PATH, so that a reader never sees half a file. False and error set on
// failure (no file left behind).
bool writePng(const RgbaImage& image, const std::string& path, std::string& error);

// Reads any PNG into RGBA. Images larger than 8192 x 8192 are refused.
bool readPng(const std::string& path, RgbaImage& image, std::string& error);
