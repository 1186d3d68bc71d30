#pragma once
// A message box: a notice, an error with an OK button, or a question.

#include "eWindow.h"

class eButton;
class eLabel;

class eMessageBox : public eWindow {
public:
    // Flags: the buttons (their close codes) and the icon.
    enum { btOK = 1, btNo = 2, iconInfo = 16, iconQuestion = 64 };

    // flags 16: a notice without buttons; 17: an error notice with an OK
    // button; 67: a question with Yes (1) and No (2). defaultButton is the
    // button that has the focus first; timeout (seconds) is not used.
    eMessageBox(eString text, eString caption, int flags = btOK, int defaultButton = btOK, int timeout = 0);
    ~eMessageBox() override;

    int flags() const { return flags_; }

private:
    void pressed(int result);

    int flags_;
};
