#pragma once
// A field of text edited in place with the remote control: a digit key types
// that digit, left takes back the last character.

#include "eButton.h"

class eTextInputField : public eButton {
public:
    eTextInputField(eWidget* parent, eLabel* description = nullptr, eWidget* helpWidget = nullptr,
                    const char* styleName = "eNumber");

    // Only these characters can be entered (empty: any).
    void setUseableChars(const char* chars) { useableChars_ = chars; }
    const eString& getUseableChars() const { return useableChars_; }
    // At most this many characters (0: no limit).
    void setMaxChars(int count) { maxChars_ = count > 0 ? count : 0; }
    int getMaxChars() const { return maxChars_; }
    // Shows every character as '*' on the screen.
    void setHiddenInput(bool hidden) { hiddenInput_ = hidden; }
    bool hiddenInput() const { return hiddenInput_; }
    // The widget that shows the field's help, if any.
    eWidget* helpWidget() const { return helpWidget_; }

    // Enters text as if typed: characters that cannot be entered are
    // dropped, and typing stops at the character limit.
    void typeText(const eString& text);
    // The text as the screen shows it.
    eString displayText() const;

protected:
    int eventHandler(const eWidgetEvent& event) override;

private:
    bool typeChar(char c);

    eWidget* helpWidget_;
    eString useableChars_;
    int maxChars_ = 0;
    bool hiddenInput_ = false;
};
