/*
 * Edits the field's text in place: digit keys and typeText() both go through typeChar(), which
 * applies the length limit and the permitted characters before appending. The stored text stays
 * plain; only displayText() masks it.
 */
#include "eTextInputField.h"

eTextInputField::eTextInputField(eWidget* parent, eLabel* description, eWidget* helpWidget, const char* styleName)
    : eButton(parent, description, 1, styleName), helpWidget_(helpWidget)
{
    setKind(Kind::TextInput);
}

bool eTextInputField::typeChar(char c)
{
    if (maxChars_ > 0 && getText().size() >= static_cast<std::size_t>(maxChars_))
        return false;
    if (!useableChars_.empty() && useableChars_.find(c) == eString::npos)
        return false;
    setText(getText() + c);
    return true;
}

void eTextInputField::typeText(const eString& text)
{
    // A refused character does not end the loop: with only digits permitted, "1a2" enters "12".
    for (char c : text)
        typeChar(c);
}

eString eTextInputField::displayText() const
{
    return hiddenInput_ ? eString(std::string(getText().size(), '*')) : getText();
}

int eTextInputField::eventHandler(const eWidgetEvent& event)
{
    if (event.type == eWidgetEvent::evtKey && event.digit >= 0 && event.digit <= 9) {
        typeChar(static_cast<char>('0' + event.digit));
        return 1;
    }
    // Actions are recognised by address, not by name, so the list map's "left" does not match
    // here.
    if (event.type == eWidgetEvent::evtAction && event.action == &i_cursorActions->left) {
        eString text = getText();
        if (!text.empty())
            text.pop_back();
        setText(text);
        // Left is consumed even when the text is already empty.
        return 1;
    }
    if (event.type == eWidgetEvent::evtShortcut)
        return eButton::eventHandler(event);
    return 0;  // OK, up and down: the window moves the focus
}
