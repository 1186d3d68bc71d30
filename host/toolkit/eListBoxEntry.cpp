/*
 * Implements list entries that register themselves with their list box on construction, and a text
 * entry that draws itself from a cached layout. The cache is built by the first redraw, dropped by
 * SetText and freed with the entry.
 */
#include "eListBoxEntry.h"

#include "eListBox.h"

// ---- the entry base

eListBoxEntry::eListBoxEntry(eListBoxBase* listBox, const eString& helpText)
    : helptext(helpText.empty() ? eString(" ") : helpText), listbox_(listBox)
{
    // Without a list box the entry belongs to no list, and its creator must free it.
    if (listbox_)
        listbox_->append(this);
}

eListBoxEntry::~eListBoxEntry() = default;

bool eListBoxEntry::operator<(const eListBoxEntry&) const
{
    // Base entries have no order: none is less than another.
    return false;
}

int eListBoxEntry::eventHandler(const eWidgetEvent&)
{
    return 0;
}

const eString& eListBoxEntry::redraw(gPainter*, const eRect&, gColor, gColor, gColor, gColor, int)
{
    return getText();
}

const eString& eListBoxEntry::getText() const
{
    // Static because a reference is returned.
    static const eString none;
    return none;
}

// ---- the text entry

eListBoxEntryText::eListBoxEntryText(eListBox<eListBoxEntryText>* listBox, const char* text_, int key_, int align_,
                                     const eString& helpText)
    : eListBoxEntry(listBox, helpText), listbox(listBox), text(text_), key(key_), align(align_)
{
}

eListBoxEntryText::eListBoxEntryText(eListBox<eListBoxEntryText>* listBox, const eString& text_, int key_,
                                     int align_, const eString& helpText)
    : eListBoxEntry(listBox, helpText), listbox(listBox), text(text_), key(key_), align(align_)
{
}

eListBoxEntryText::~eListBoxEntryText()
{
    // eTextPara has a private destructor, so destroy is the way to free it.
    if (para)
        para->destroy();
}

bool eListBoxEntryText::operator<(const eListBoxEntry& other) const
{
    return text < other.getText();
}

void eListBoxEntryText::SetText(const eString& newText)
{
    text = newText;
    // The old layout holds a copy of the old text; clearing the pointer makes the next redraw
    // build a new one.
    if (para) {
        para->destroy();
        para = nullptr;
    }
}

const eString& eListBoxEntryText::redraw(gPainter* painter, const eRect& area, gColor coActiveB, gColor coActiveF,
                                         gColor coNormalB, gColor coNormalF, int hilited)
{
    if (!para)
        para = new eTextPara(text, area);
    // Without a painter the layout is still built and the text returned. The list box passes 1 or
    // 2 as hilited, and both choose the active colours.
    if (painter) {
        painter->setForegroundColor(hilited ? coActiveB : coNormalB);
        painter->fill(area);
        painter->setForegroundColor(hilited ? coActiveF : coNormalF);
        painter->renderText(area, para->text());
    }
    return text;
}

int eListBoxEntryText::getEntryHeight()
{
    // Also the line height of a list box created with an item height of 0 or less.
    return 20;
}
