#pragma once
// A small modal window in which one value is typed: a label naming it, a
// text field holding it, a green Change button that confirms it, and a
// status bar with the help text of the focused element.

#include "eButton.h"
#include "eStatusBar.h"
#include "eTextInputField.h"
#include "eWindow.h"

class vInputDialog : public eWindow {
public:
    // name: what the value is ("WebIF Port"); text: the field's initial
    // text; numeric: at most five digits. exec() returns 0 only when Change
    // (or the green key) confirmed the entry.
    vInputDialog(eString name, eString text, bool numeric);
    ~vInputDialog() override;

    eTextInputField* inputField;
    eButton* changeButton;
    eStatusBar* statusBar;
};
