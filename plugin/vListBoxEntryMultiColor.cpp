#include "vListBoxEntryMultiColor.h"

vListBoxEntryMultiColor::vListBoxEntryMultiColor(eListBox<eListBoxEntryText>* listBox, const char* helpText)
    : vListBoxEntryMulti(listBox, helpText)
{
}

vListBoxEntryMultiColor::~vListBoxEntryMultiColor() = default;

const eString& vListBoxEntryMultiColor::redraw(gPainter* painter, const eRect& area, gColor coActiveB,
                                               gColor coActiveF, gColor coNormalB, gColor coNormalF, int hilited)
{
    const eString& shown = eListBoxEntryText::redraw(painter, area, coActiveB, coActiveF, coNormalB, coNormalF,
                                                     hilited == 2 ? 0 : hilited);
    if (painter) {
        painter->setForegroundColor(gColor(key));
        painter->fill(eRect(area.right() - swatchWidth, area.top(), area.right(), area.bottom()));
        painter->setForegroundColor(coNormalF);
    }
    return shown;
}
