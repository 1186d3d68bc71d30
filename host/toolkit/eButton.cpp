/*
 * Turns a shortcut event or the ok cursor action into the selected signal, and leaves other events
 * to eLabel.
 */
#include "eButton.h"

eButton::eButton(eWidget* parent, eLabel* description, int takeFocus, const char* styleName)
    : eLabel(parent, 0, takeFocus, styleName), description_(description)
{
    // Overrides Kind::Label, which the eLabel constructor has just set.
    setKind(Kind::Button);
}

int eButton::eventHandler(const eWidgetEvent& event)
{
    const bool pressed = event.type == eWidgetEvent::evtShortcut ||
        (event.type == eWidgetEvent::evtAction && event.action == &i_cursorActions->ok);
    if (!pressed)
        return eLabel::eventHandler(event);
    selected();
    return 1;
}
