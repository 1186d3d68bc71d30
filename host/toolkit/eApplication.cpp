/*
 * Runs modal windows on a queue of scripted keys and renders the shown windows as text. runModal
 * stacks a widget and loops until it is closed; on each round nextKey first writes out the screen
 * left by the previous key, then takes another, and dispatch routes it to a colour shortcut, to
 * closing, or to the focused widget. A handler may call runModal again, so loops nest inside
 * dispatch. Widgets report back through windowShown, windowHidden and widgetDestroyed, which keep
 * the stacking order that screenText prints.
 */
#include "eApplication.h"

#include "eListBox.h"
#include "eStatusBar.h"
#include "eTextInputField.h"
#include "eWindow.h"

#include <algorithm>

namespace {

eApplication application;

// Modal loops nest (a dialog opens a message box ...) but not without end.
constexpr std::size_t kMaxModalDepth = 16;

template <class Visit>
void forEachDescendant(eWidget* widget, const Visit& visit)
{
    for (eWidget* child : widget->getChildren()) {
        visit(child);
        forEachDescendant(child, visit);
    }
}

// Depth-first search in child order, so the first match wins. A hidden widget hides its whole
// subtree, and the starting widget itself is not tested.
eWidget* findShortcut(eWidget* widget, const char* colour)
{
    for (eWidget* child : widget->getChildren()) {
        if (!child->isVisible())
            continue;
        if (child->getShortcut() == colour)
            return child;
        if (eWidget* found = findShortcut(child, colour))
            return found;
    }
    return nullptr;
}

// Lists a parent before its children; this tree order is the order in which moveFocus steps.
void collectFocusable(eWidget* widget, std::vector<eWidget*>& out)
{
    for (eWidget* child : widget->getChildren()) {
        if (!child->isVisible())
            continue;
        if (child->takesFocus())
            out.push_back(child);
        collectFocusable(child, out);
    }
}

void describe(const eWidget* widget, std::string& out)
{
    switch (widget->kind()) {
    case eWidget::Kind::Window:
        out += widget->getText() + "\n";
        break;
    // The downcast rests on the kind alone, which the eListBoxBase constructor sets.
    case eWidget::Kind::ListBox: {
        const auto* list = static_cast<const eListBoxBase*>(widget);
        for (int i = 0; i < list->getCount(); ++i)
            out += (i == list->currentIndex() ? "> " : "  ") + list->entryAt(i)->getText() + "\n";
        break;
    }
    case eWidget::Kind::Button:
        out += "[" + widget->getShortcut() + "] " + widget->getText() + "\n";
        break;
    case eWidget::Kind::TextInput:
        out += "{" + static_cast<const eTextInputField*>(widget)->displayText() + "}\n";
        break;
    case eWidget::Kind::Label:
        if (!widget->getText().empty())
            out += widget->getText() + "\n";
        break;
    case eWidget::Kind::StatusBar:
        out += static_cast<const eStatusBar*>(widget)->shownText() + "\n";
        break;
    case eWidget::Kind::Widget:
        break;
    }
    // Visibility is tested for children only, so the window passed in is printed regardless.
    for (const eWidget* child : widget->getChildren()) {
        if (child->isVisible())
            describe(child, out);
    }
}

}  // namespace

// The address is a constant, so this pointer is already set while other files' static objects are
// constructed; the object behind it may not be constructed yet.
eApplication* const eApp = &application;

// ---- the modal loop

int eApplication::runModal(eWidget* widget)
{
    // With 16 loops running, a seventeenth is refused with -1 and the widget is left untouched.
    if (modal_.size() >= kMaxModalDepth)
        return -1;
    // A widget can be run more than once: without this reset, closed_ from the last run would end
    // the loop before its first key.
    widget->closed_ = false;
    widget->result_ = -1;
    widget->inLoop_ = true;
    modal_.push_back(widget);
    while (!widget->closed_)
        dispatch(widget, nextKey());
    modal_.pop_back();
    widget->inLoop_ = false;
    // Only the outermost loop must write the screen for its closing key; after a nested loop, the
    // outer loop's next nextKey does it.
    if (modal_.empty())
        flushScreen();
    return widget->result_;
}

eRCKey eApplication::nextKey()
{
    // Must come before unshownKey_ is overwritten, so that the screen appears under the key that
    // produced it. Nothing is written ahead of the first key.
    flushScreen();
    eRCKey key = eRCKey::exit;
    if (!keys_.empty()) {
        key = keys_.front();
        keys_.pop_front();
    }
    unshownKey_ = key;
    return key;
}

void eApplication::flushScreen()
{
    if (!unshownKey_)
        return;
    if (screenOutput_) {
        std::fprintf(screenOutput_, "== %s\n%s", rcKeyName(*unshownKey_), screenText().c_str());
        std::fflush(screenOutput_);
    }
    unshownKey_.reset();
}

// ---- keys

void eApplication::dispatch(eWidget* window, eRCKey key)
{
    // Colour keys end here even when no visible widget has the shortcut; the focused widget does
    // not see them.
    if (const char* colour = rcKeyColour(key)) {
        if (eWidget* target = findShortcut(window, colour))
            target->event(eWidgetEvent(eWidgetEvent::evtShortcut));
        return;
    }
    if (key == eRCKey::exit) {
        const int result = window->kind() == eWidget::Kind::Window ? static_cast<eWindow*>(window)->cancelResult() : -1;
        window->close(result);
        return;
    }
    // With no focus yet, the first focusable widget gets it and also receives this same key.
    eWidget* focus = window->focus_;
    if (!focus) {
        moveFocus(window, 1);
        focus = window->focus_;
        if (!focus)
            return;
    }
    // Handlers compare action pointers, so a list box must be given the i_listActions entry and
    // other widgets the i_cursorActions one.
    const bool list = focus->kind() == eWidget::Kind::ListBox;
    const eAction* action = nullptr;
    switch (key) {
    case eRCKey::up: action = list ? &i_listActions->up : &i_cursorActions->up; break;
    case eRCKey::down: action = list ? &i_listActions->down : &i_cursorActions->down; break;
    case eRCKey::left: action = list ? &i_listActions->left : &i_cursorActions->left; break;
    case eRCKey::right: action = list ? &i_listActions->right : &i_cursorActions->right; break;
    case eRCKey::ok: action = list ? &i_listActions->ok : &i_cursorActions->ok; break;
    default: break;
    }
    const int consumed = action ? focus->event(eWidgetEvent(eWidgetEvent::evtAction, action))
                                : focus->event(eWidgetEvent(eWidgetEvent::evtKey, nullptr, rcKeyDigit(key)));
    // Focus moves only if the widget left the key unused. eListBoxBase reports up and down as
    // handled even at its ends, so these keys do not leave a list.
    if (!consumed && (key == eRCKey::up || key == eRCKey::down))
        moveFocus(window, key == eRCKey::up ? -1 : 1);
}

void eApplication::moveFocus(eWidget* window, int step)
{
    std::vector<eWidget*> focusable;
    collectFocusable(window, focusable);
    if (focusable.empty())
        return;
    const auto at = std::find(focusable.begin(), focusable.end(), window->focus_);
    // No focus, or a focused widget that is now hidden or unfocusable: start at the first one,
    // whichever way the step goes.
    if (at == focusable.end()) {
        window->setFocus(focusable.front());
        return;
    }
    const auto index = (at - focusable.begin()) + step;
    // No wrap-around: with three widgets and focus on index 2, a step of 1 gives 3 and the focus
    // stays.
    if (index >= 0 && index < static_cast<long>(focusable.size()))
        window->setFocus(focusable[static_cast<std::size_t>(index)]);
}

// ---- windows on the screen

void eApplication::windowShown(eWidget* window)
{
    // Removing first keeps each window in the list once and brings a window shown again to the
    // top.
    shown_.erase(std::remove(shown_.begin(), shown_.end(), window), shown_.end());
    shown_.push_back(window);
    if (!window->focus_)
        moveFocus(window, 1);
    forEachDescendant(window, [this](eWidget* widget) {
        if (widget->kind() != eWidget::Kind::TextInput || texts_.empty())
            return;
        auto* field = static_cast<eTextInputField*>(widget);
        // Emptied first so that the typed text replaces the old content. Each field uses up one
        // text, in tree order.
        field->setText(eString());
        field->typeText(texts_.front());
        texts_.pop_front();
    });
}

void eApplication::windowHidden(eWidget* window)
{
    shown_.erase(std::remove(shown_.begin(), shown_.end(), window), shown_.end());
}

void eApplication::widgetDestroyed(eWidget* widget)
{
    // Drops the pointer so that screenText does not follow it after the widget is gone; for a
    // widget not in the list this does nothing.
    shown_.erase(std::remove(shown_.begin(), shown_.end(), widget), shown_.end());
}

std::string eApplication::screenText() const
{
    std::string out;
    for (const eWidget* window : shown_)
        describe(window, out);
    return out;
}
