#pragma once
// A bar that shows the help text of the focused widget of its window.

#include "eDecoWidget.h"

class eStatusBar : public eDecoWidget {
public:
    explicit eStatusBar(eWidget* parent, const char* styleName = "eStatusBar");
    // The text shown now: the focused widget's help text (for a list box,
    // that of its current entry), else the bar's own text.
    eString shownText() const;
};
