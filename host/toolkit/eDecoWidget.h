#pragma once
// A widget decorated from the skin by its style name.

#include "eWidget.h"

class eDecoWidget : public eWidget {
public:
    eDecoWidget(eWidget* parent, int takeFocus, const char* styleName);
    // Takes the decoration of the style from the skin; 0 when done. The
    // stand-in skin has every style.
    int loadDeco();
    const eString& styleName() const { return styleName_; }
    bool decorated() const { return decorated_; }

private:
    eString styleName_;
    bool decorated_ = false;
};
