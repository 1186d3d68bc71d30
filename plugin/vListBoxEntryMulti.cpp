#include "vListBoxEntryMulti.h"

// ---- construction

vListBoxEntryMulti::vListBoxEntryMulti(eListBox<eListBoxEntryText>* listBox, const char* helpText)
    : eListBoxEntryText(listBox, static_cast<const char*>(nullptr), 0, 2, eString(helpText)),
      current(choices.end())
{
    selectable = 1;
}

vListBoxEntryMulti::~vListBoxEntryMulti() = default;

void vListBoxEntryMulti::add(const eString& choiceText, int value)
{
    choices.emplace_back(value, choiceText);
}

void vListBoxEntryMulti::add(const char* choiceText, int value)
{
    add(eString(choiceText), value);
}

// ---- choosing

void vListBoxEntryMulti::apply(std::list<std::pair<int, eString>>::iterator choice)
{
    current = choice;
    text = choice->second;
    key = choice->first;
    if (para) {
        para->destroy();
        para = nullptr;
    }
    if (listbox) {
        listbox->invalidateCurrent();
        listbox->selchanged(this);
    }
}

void vListBoxEntryMulti::setCurrent(int value)
{
    for (auto it = choices.begin(); it != choices.end(); ++it) {
        if (it->first == value) {
            apply(it);
            return;
        }
    }
}

void vListBoxEntryMulti::clearCurrent()
{
    current = choices.end();
    text = eString();
    key = 0;
    if (para) {
        para->destroy();
        para = nullptr;
    }
    if (listbox)
        listbox->invalidateCurrent();
}

int vListBoxEntryMulti::eventHandler(const eWidgetEvent& event)
{
    if (event.type != eWidgetEvent::evtAction)
        return 0;
    const bool left = event.action == &i_listActions->left;
    const bool right = event.action == &i_listActions->right;
    if (!left && !right)
        return 0;
    auto next = choices.end();
    if (current == choices.end()) {
        // Nothing current yet: left takes the last choice, right the first.
        if (!choices.empty())
            next = left ? std::prev(choices.end()) : choices.begin();
    } else if (left) {
        if (current != choices.begin())
            next = std::prev(current);
    } else {
        next = std::next(current);
    }
    // The choices do not wrap around; the key is consumed all the same.
    if (next != choices.end())
        apply(next);
    return 1;
}
