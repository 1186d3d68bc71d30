#pragma once
// Drawing on the stand-in screen. Nothing is rasterised: the painter keeps a
// record of its operations, which is what the host (and the tests) look at.

#include "eGeometry.h"
#include "eString.h"

#include <vector>

// A palette index of the screen.
struct gColor {
    int color = 0;
    gColor() = default;
    gColor(int c) : color(c) {}
    operator int() const { return color; }
};

class gPainter {
public:
    struct Operation {
        enum Kind { Fill, Text } kind;
        eRect area;
        int color;     // the foreground colour at the time
        eString text;  // Text only
    };

    void setForegroundColor(const gColor& color) { foreground_ = color; }
    void setBackgroundColor(const gColor& color) { background_ = color; }
    gColor foregroundColor() const { return foreground_; }
    gColor backgroundColor() const { return background_; }

    void fill(const eRect& area);
    void renderText(const eRect& area, const eString& text);

    const std::vector<Operation>& operations() const { return operations_; }
    void clearOperations() { operations_.clear(); }

private:
    gColor foreground_;
    gColor background_;
    std::vector<Operation> operations_;
};
