#pragma once
// The lines of a list box: the entry base and the text entry.

#include "SigC.h"
#include "eGeometry.h"
#include "eString.h"
#include "eWidgetEvent.h"
#include "gPainter.h"

class eListBoxBase;
template <class T>
class eListBox;

// A laid-out text, cached by an entry until its text changes.
class eTextPara {
public:
    eTextPara(const eString& text, const eRect& area) : text_(text), area_(area) {}
    eTextPara(const eTextPara&) = delete;
    eTextPara& operator=(const eTextPara&) = delete;
    void destroy() { delete this; }
    const eString& text() const { return text_; }
    const eRect& area() const { return area_; }

private:
    ~eTextPara() = default;
    eString text_;
    eRect area_;
};

class eListBoxEntry : virtual public SigC::Object {
public:
    // Appends the entry to the end of the list box, which then owns it.
    eListBoxEntry(eListBoxBase* listBox, const eString& helpText);
    eListBoxEntry(const eListBoxEntry&) = delete;
    eListBoxEntry& operator=(const eListBoxEntry&) = delete;

    // Virtual operations, in slot order.
    virtual ~eListBoxEntry();
    virtual bool operator<(const eListBoxEntry& other) const;
    // 1 when the entry consumed the event; the list box goes on otherwise.
    virtual int eventHandler(const eWidgetEvent& event);
    virtual const eString& redraw(gPainter* painter, const eRect& area, gColor coActiveB, gColor coActiveF,
                                  gColor coNormalB, gColor coNormalF, int hilited);
    virtual const eString& getText() const;

    const eString& getHelpText() const { return helptext; }
    eListBoxBase* getListBoxBase() const { return listbox_; }

    // 0 not selectable; 1 and 3 selectable (OK fires the list's selected).
    int selectable = 3;
    eString helptext;

private:
    eListBoxBase* listbox_;
};

class eListBoxEntryText : public eListBoxEntry {
public:
    eListBoxEntryText(eListBox<eListBoxEntryText>* listBox, const char* text = nullptr, int key = 0, int align = 0,
                      const eString& helpText = eString());
    eListBoxEntryText(eListBox<eListBoxEntryText>* listBox, const eString& text, int key = 0, int align = 0,
                      const eString& helpText = eString());
    ~eListBoxEntryText() override;

    bool operator<(const eListBoxEntry& other) const override;
    const eString& redraw(gPainter* painter, const eRect& area, gColor coActiveB, gColor coActiveF,
                          gColor coNormalB, gColor coNormalF, int hilited) override;
    const eString& getText() const override { return text; }

    void SetText(const eString& newText);
    int getKey() const { return key; }

    static int getEntryHeight();

    eListBox<eListBoxEntryText>* listbox;
    eString text;
    int key;
    int align;          // 0 left, 1 right, 2 centred
    eTextPara* para = nullptr;  // cached layout of text
};
