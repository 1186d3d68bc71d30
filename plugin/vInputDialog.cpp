#include "vInputDialog.h"

#include "Translate.h"
#include "eLabel.h"

vInputDialog::vInputDialog(eString name, eString text, bool numeric) : eWindow(0)
{
    setText(eString(_("Enter ")) + name + ":");
    cmove(ePoint(140, 140));
    cresize(eSize(450, 170));
    const int cw = getClientRect().width();
    const int ch = getClientRect().height();

    eLabel* label = new eLabel(this, 0, 0, "eLabel");
    label->move(ePoint(10, 10));
    label->resize(eSize(220, 30));
    label->setText(name);

    inputField = new eTextInputField(this, label, nullptr, "eNumber");
    inputField->move(ePoint(230, 10));
    inputField->resize(eSize(200, 35));
    inputField->loadDeco();
    inputField->setHelpText(eString(_("Enter your ")) + name + _(" here."));
    inputField->setText(text);
    if (numeric) {
        inputField->setMaxChars(5);
        inputField->setUseableChars("1234567890");
    }

    changeButton = new eButton(this, nullptr, 1, "eButton");
    changeButton->move(ePoint(10, 60));
    changeButton->resize(eSize(170, 40));
    changeButton->setShortcut("green");
    changeButton->setShortcutPixmap("green");
    changeButton->setText(_("Change"));
    changeButton->setHelpText(eString(_("Press here to change your ")) + name + ".");
    changeButton->loadDeco();
    changeButton->selected.connect(SigC::slot(*this, &vInputDialog::accept));

    statusBar = new eStatusBar(this, "eStatusBar");
    statusBar->move(ePoint(0, ch - 50));
    statusBar->resize(eSize(cw, 50));
    statusBar->loadDeco();
}

vInputDialog::~vInputDialog() = default;
