/*
 * Picks the bar's text on each call from the window's current focus, storing nothing.
 */
#include "eStatusBar.h"

#include "eListBox.h"

eStatusBar::eStatusBar(eWidget* parent, const char* styleName) : eDecoWidget(parent, 0, styleName)
{
    setKind(Kind::StatusBar);
}

eString eStatusBar::shownText() const
{
    const eWidget* focus = getFocus();
    if (focus && focus->kind() == Kind::ListBox) {
        // A list box without a current entry falls through to the bar's own text.
        const eListBoxEntry* entry = static_cast<const eListBoxBase*>(focus)->currentEntry();
        if (entry)
            return entry->getHelpText();
    } else if (focus && !focus->getHelpText().empty()) {
        return focus->getHelpText();
    }
    return getText();
}
