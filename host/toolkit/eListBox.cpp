/*
 * Keeps the owned entries and a cursor index, and turns list actions into cursor moves and
 * signals. An action is offered to the current entry first; what it declines moves the cursor or
 * selects, reported through emitSelchanged and emitSelected, which eListBox<T> turns into typed
 * signals.
 */
#include "eListBox.h"

eListBoxBase::eListBoxBase(eWidget* parent, const eWidget*, int takeFocus, int itemHeight, const char* styleName)
    : eDecoWidget(parent, takeFocus, styleName), itemHeight_(itemHeight > 0 ? itemHeight : eListBoxEntryText::getEntryHeight())
{
    setKind(Kind::ListBox);
}

eListBoxBase::~eListBoxBase() = default;

// ---- entries

void eListBoxBase::append(eListBoxEntry* entry)
{
    // Called from the eListBoxEntry constructor, when the derived part does not exist yet, so the
    // pointer is only stored. The first entry becomes current without a selchanged signal.
    entries_.emplace_back(entry);
    if (current_ < 0)
        current_ = 0;
}

void eListBoxBase::clearList()
{
    entries_.clear();
    current_ = -1;
}

eListBoxEntry* eListBoxBase::entryAt(int index) const
{
    if (index < 0 || index >= getCount())
        return nullptr;
    return entries_[static_cast<std::size_t>(index)].get();
}

void eListBoxBase::invalidateCurrent()
{
    ++invalidations_;
    eListBoxEntry* entry = currentEntry();
    if (!entry)
        return;
    const int top = current_ * itemHeight_;
    const bool focused = getFocus() == this;
    entry->redraw(&painter_, eRect(0, top, getSize().w, top + itemHeight_), colorActiveB, colorActiveF, colorNormalB,
                  colorNormalF, focused ? 1 : 2);
}

void eListBoxBase::setCurrentEntry(eListBoxEntry* entry)
{
    // An entry that is not in the list changes nothing and sends no signal.
    for (int i = 0; i < getCount(); ++i) {
        if (entryAt(i) == entry) {
            current_ = i;
            emitSelchanged(entry);
            return;
        }
    }
}

// ---- keys

void eListBoxBase::moveCursor(int step)
{
    // Skips entries that cannot be selected; stays at either end.
    for (int i = current_ + step; i >= 0 && i < getCount(); i += step) {
        if (entryAt(i)->selectable) {
            current_ = i;
            emitSelchanged(entryAt(i));
            return;
        }
    }
}

int eListBoxBase::eventHandler(const eWidgetEvent& event)
{
    if (event.type != eWidgetEvent::evtAction)
        return eDecoWidget::eventHandler(event);
    if (eListBoxEntry* entry = currentEntry()) {
        if (entry->eventHandler(event))
            return 1;
    }
    if (event.action == &i_listActions->up) {
        moveCursor(-1);
        return 1;
    }
    if (event.action == &i_listActions->down) {
        moveCursor(1);
        return 1;
    }
    if (event.action == &i_listActions->ok) {
        // Looked up afresh, as the entry's own handler has run since.
        eListBoxEntry* entry = currentEntry();
        // The key counts as handled even when nothing is selected.
        if (entry && (entry->selectable == 1 || entry->selectable == 3))
            emitSelected(entry);
        return 1;
    }
    return 0;
}
