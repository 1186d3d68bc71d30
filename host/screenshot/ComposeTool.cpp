// vrix-compose: lays a screenshot of the framebuffer stand-in over a test
// picture, for people to judge the subtitles at a glance.
//
//     vrix-compose SCREEN.png OUT.png

#include "host/screenshot/PngFile.h"
#include "host/screenshot/TestPicture.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vrix-compose SCREEN.png OUT.png\n");
        return 2;
    }
    std::string error;
    RgbaImage screen;
    if (!readPng(argv[1], screen, error)) {
        std::fprintf(stderr, "vrix-compose: %s\n", error.c_str());
        return 1;
    }
    const RgbaImage out = composite(testPicture(screen.width, screen.height), screen);
    if (!writePng(out, argv[2], error)) {
        std::fprintf(stderr, "vrix-compose: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
