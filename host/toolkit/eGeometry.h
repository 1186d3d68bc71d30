/*
 * Plain value types for screen geometry, where eRect stores edges and derives its size from them.
 */
#pragma once
// Points, sizes and rectangles of the screen, in pixels.

struct ePoint {
    int x = 0;
    int y = 0;
    ePoint() = default;
    ePoint(int x_, int y_) : x(x_), y(y_) {}
};

struct eSize {
    int w = 0;
    int h = 0;
    eSize() = default;
    eSize(int w_, int h_) : w(w_), h(h_) {}
    int width() const { return w; }
    int height() const { return h; }
};

// A rectangle given by its left, top, right and bottom edges.
class eRect {
public:
    eRect() = default;
    eRect(int left, int top, int right, int bottom) : x1(left), y1(top), x2(right), y2(bottom) {}
    // Right and bottom lie one past the last pixel: a corner of (10, 20) with size 100 by 30 gives
    // the edges 10, 20, 110 and 50.
    eRect(ePoint topLeft, eSize size) : x1(topLeft.x), y1(topLeft.y), x2(topLeft.x + size.w), y2(topLeft.y + size.h) {}

    int left() const { return x1; }
    int top() const { return y1; }
    int right() const { return x2; }
    int bottom() const { return y2; }
    // The edges are not put in order, so a right edge left of the left one gives a negative width.
    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
    eSize size() const { return eSize(width(), height()); }
    ePoint topLeft() const { return ePoint(x1, y1); }

    bool operator==(const eRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }

private:
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
