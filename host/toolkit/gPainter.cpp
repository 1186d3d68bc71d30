/*
 * Records each drawing operation with the foreground colour current at that moment.
 */
#include "gPainter.h"

void gPainter::fill(const eRect& area)
{
    operations_.push_back({Operation::Fill, area, foreground_, eString()});
}

void gPainter::renderText(const eRect& area, const eString& text)
{
    operations_.push_back({Operation::Text, area, foreground_, text});
}
