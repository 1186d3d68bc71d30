#pragma once
// A button: OK while it has the focus, or its colour key, presses it.

#include "eLabel.h"

class eButton : public eLabel {
public:
    eButton(eWidget* parent, eLabel* description = nullptr, int takeFocus = 1, const char* styleName = "eButton");

    SigC::Signal0<void> selected;  // fires when the button is pressed

    eLabel* description() const { return description_; }

protected:
    int eventHandler(const eWidgetEvent& event) override;

private:
    eLabel* description_;
};
