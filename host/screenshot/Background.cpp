/*
 * Turns a background name into an opaque picture of the size asked for. The two built-in names are
 * tried first and anything else is taken as the path of a PNG file, which is scaled and laid over
 * black.
 */
#include "host/screenshot/Background.h"

#include "host/screenshot/ImageScale.h"
#include "host/screenshot/PngFile.h"
#include "host/screenshot/TestPicture.h"

bool makeBackground(const std::string& name, int width, int height, RgbaImage& picture, std::string& error)
{
    if (name == "testcard") {
        picture = testPicture(width, height);
        return true;
    }
    RgbaImage black(width, height);
    // A new image is all zero, thus transparent, so each fourth byte is raised to make the black
    // opaque.
    for (std::size_t i = 3; i < black.pixels.size(); i += 4)
        black.pixels[i] = 255;
    if (name == "black") {
        picture = black;
        return true;
    }
    RgbaImage file;
    // On failure picture keeps what it held before.
    if (!readPng(name, file, error))
        return false;
    // A picture with transparent parts shows black through them.
    picture = composite(black, scaleImage(file, width, height));
    return true;
}
