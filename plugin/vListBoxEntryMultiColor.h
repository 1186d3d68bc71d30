#pragma once
// A multi-choice line for a colour setting: beside its text it draws a
// swatch in the palette colour whose index is the current value.

#include "vListBoxEntryMulti.h"

class vListBoxEntryMultiColor : public vListBoxEntryMulti {
public:
    vListBoxEntryMultiColor(eListBox<eListBoxEntryText>* listBox, const char* helpText);
    ~vListBoxEntryMultiColor() override;

    const eString& redraw(gPainter* painter, const eRect& area, gColor coActiveB, gColor coActiveF,
                          gColor coNormalB, gColor coNormalF, int hilited) override;

    static constexpr int swatchWidth = 70;
};
