#pragma once
// A line of text; a label can also show the pixmap of a colour key.

#include "eDecoWidget.h"

class eLabel : public eDecoWidget {
public:
    eLabel(eWidget* parent, int flags = 0, int takeFocus = 0, const char* styleName = "eLabel");
    void setShortcutPixmap(const eString& name) { shortcutPixmap_ = name; }
    const eString& getShortcutPixmap() const { return shortcutPixmap_; }
    int flags() const { return flags_; }

private:
    int flags_;
    eString shortcutPixmap_;
};
