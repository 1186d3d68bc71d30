#pragma once
// A line of the list that holds a fixed set of choices (value and text),
// shows the current one, and steps through them with left and right.

#include "eListBox.h"

#include <list>
#include <utility>

class vListBoxEntryMulti : public eListBoxEntryText {
public:
    vListBoxEntryMulti(eListBox<eListBoxEntryText>* listBox, const char* helpText);
    ~vListBoxEntryMulti() override;

    void add(const eString& text, int value);
    void add(const char* text, int value);
    // Makes the first choice of that value current; nothing when none has it.
    void setCurrent(int value);
    // No choice current again, as right after construction: empty text, key 0.
    void clearCurrent();
    // Whether a choice is current (none right after construction).
    bool hasCurrent() const { return current != choices.end(); }

    int eventHandler(const eWidgetEvent& event) override;

protected:
    std::list<std::pair<int, eString>> choices;
    std::list<std::pair<int, eString>>::iterator current;

private:
    void apply(std::list<std::pair<int, eString>>::iterator choice);
};
