/*
 * Reads and writes PNG files through libpng's simplified API, in which one png_image structure
 * carries the size, the format and any error message. Both directions use 8-bit RGBA in tightly
 * packed rows, the layout of RgbaImage, so pixels pass to and from libpng without a conversion of
 * our own.
 */
#include "host/screenshot/PngFile.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr png_uint_32 kMaxSide = 8192;

}  // namespace

// ---- writing

bool writePng(const RgbaImage& image, const std::string& path, std::string& error)
{
    // libpng is told only the sides and reads that many bytes, so the buffer must match them.
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        error = "empty or inconsistent image";
        return false;
    }
    png_image png;
    // The API requires a zeroed structure with its version set before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;

    // The temporary file lies in the same directory, so the rename stays within one file system
    // and replaces the target in one step.
    const std::string partial = path + ".tmp";
    if (png_image_write_to_file(&png, partial.c_str(), 0, image.pixels.data(), 0, nullptr) == 0) {
        error = std::string("cannot write ") + path + ": " + png.message;
        png_image_free(&png);
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        // The error text is built before remove, which could change errno.
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

// ---- reading

bool readPng(const std::string& path, RgbaImage& image, std::string& error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = "cannot read " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    // Only the header has been read so far, so an oversized image is refused before memory is
    // allocated for it.
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
        error = path + ": image size out of range";
        png_image_free(&png);
        return false;
    }
    // Asks libpng to convert whatever the file holds, such as grey or palette images, to RGBA.
    png.format = PNG_FORMAT_RGBA;
    RgbaImage result(static_cast<int>(png.width), static_cast<int>(png.height));
    if (png_image_finish_read(&png, nullptr, result.pixels.data(), 0, nullptr) == 0) {
        error = "cannot decode " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    // The caller's image is replaced only after a complete decode.
    image = std::move(result);
    return true;
}
