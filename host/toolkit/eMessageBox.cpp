/*
 * Builds a window with a message label and up to two buttons chosen by the flags. A pressed button
 * closes the box with its own flag value, and that becomes the result of the modal loop.
 */
#include "eMessageBox.h"

#include "Translate.h"
#include "eButton.h"
#include "eLabel.h"

eMessageBox::eMessageBox(eString text, eString caption, int flags, int defaultButton, int)
    : eWindow(0), flags_(flags)
{
    setText(caption);
    cmove(ePoint(150, 200));
    cresize(eSize(420, 150));

    // Nothing here deletes the label or the buttons: each registers with this window as parent,
    // and the eWidget destructor frees them.
    eLabel* message = new eLabel(this);
    message->move(ePoint(10, 10));
    message->resize(eSize(400, 80));
    message->setText(text);

    struct Choice {
        int result;
        const char* caption;
        const char* colour;
    };
    const bool question = (flags & iconQuestion) != 0;
    const Choice choices[] = {
        {btOK, question ? "Yes" : "OK", "green"},
        {btNo, "No", "red"},
    };
    // Flags 67 (64 + 2 + 1) put Yes at x 10 and No at x 140; flags 17 (16 + 1) give a lone OK at x
    // 10.
    int x = 10;
    for (const Choice& choice : choices) {
        if (!(flags & choice.result))
            continue;
        eButton* button = new eButton(this);
        button->move(ePoint(x, 100));
        button->resize(eSize(120, 30));
        button->setText(_(choice.caption));
        button->setShortcut(choice.colour);
        button->setShortcutPixmap(choice.colour);
        button->selected.connect(sigc::bind(sigc::mem_fun(*this, &eMessageBox::pressed), choice.result));
        if (choice.result == defaultButton)
            setFocus(button);
        x += 130;
    }
    // Leaving a question is its answer No; leaving a notice confirms it.
    setCancelResult(flags & btNo ? btNo : btOK);
}

eMessageBox::~eMessageBox() = default;

void eMessageBox::pressed(int result)
{
    close(result);
}
