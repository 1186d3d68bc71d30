#pragma once
// A list box of entries, which it owns. The cursor moves with up and down;
// every action goes to the current entry first.

#include "eDecoWidget.h"
#include "eListBoxEntry.h"

#include <memory>
#include <vector>

class eListBoxBase : public eDecoWidget {
public:
    // Colours the list box passes to its entries when drawing them.
    static constexpr int colorActiveB = 21, colorActiveF = 31, colorNormalB = 25, colorNormalF = 30;

    eListBoxBase(eWidget* parent, const eWidget* description, int takeFocus, int itemHeight, const char* styleName);
    ~eListBoxBase() override;

    void setFlags(int flags) { flags_ |= flags; }
    int getFlags() const { return flags_; }
    int getItemHeight() const { return itemHeight_; }

    // Frees every entry.
    void clearList();
    // Redraws the current line.
    void invalidateCurrent();
    int invalidations() const { return invalidations_; }
    const gPainter& painter() const { return painter_; }

    int getCount() const { return static_cast<int>(entries_.size()); }
    eListBoxEntry* entryAt(int index) const;
    eListBoxEntry* currentEntry() const { return entryAt(current_); }
    int currentIndex() const { return current_; }
    // Moves the cursor onto an entry of the list (and reports it).
    void setCurrentEntry(eListBoxEntry* entry);

protected:
    int eventHandler(const eWidgetEvent& event) override;
    virtual void emitSelected(eListBoxEntry* entry) = 0;
    virtual void emitSelchanged(eListBoxEntry* entry) = 0;

private:
    friend class eListBoxEntry;
    void append(eListBoxEntry* entry);
    void moveCursor(int step);

    std::vector<std::unique_ptr<eListBoxEntry>> entries_;
    int current_ = -1;
    int flags_ = 0;
    int itemHeight_;
    int invalidations_ = 0;
    gPainter painter_;
};

template <class T>
class eListBox : public eListBoxBase {
public:
    explicit eListBox(eWidget* parent, const eWidget* description = nullptr, int takeFocus = 1, int itemHeight = 0,
                      const char* styleName = "eListBox")
        : eListBoxBase(parent, description, takeFocus, itemHeight, styleName)
    {
    }

    SigC::Signal1<void, T*> selected;    // OK on a selectable entry
    SigC::Signal1<void, T*> selchanged;  // the entry concerned changed or became current

    T* getCurrent() const { return static_cast<T*>(currentEntry()); }

protected:
    void emitSelected(eListBoxEntry* entry) override { selected(static_cast<T*>(entry)); }
    void emitSelchanged(eListBoxEntry* entry) override { selchanged(static_cast<T*>(entry)); }
};
