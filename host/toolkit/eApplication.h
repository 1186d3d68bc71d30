#pragma once
// The host's event loop. The stand-in host gives it a script of keys instead
// of a remote control; after each key the screen can be written out as text.

#include "eRCKey.h"
#include "eString.h"

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class eWidget;

class eApplication {
public:
    // The key presses to come; once they run out, every key is exit.
    void setKeys(const std::vector<eRCKey>& keys) { keys_.assign(keys.begin(), keys.end()); }
    // Texts that the next text fields to be shown start with, in order.
    void setInitialTexts(const std::vector<eString>& texts) { texts_.assign(texts.begin(), texts.end()); }
    // Where the screen goes after each key ("== KEY" and the windows); null: nowhere.
    void setScreenOutput(std::FILE* out) { screenOutput_ = out; }

    // The screen as text: the shown windows from the bottom one up.
    std::string screenText() const;
    const std::vector<eWidget*>& shownWindows() const { return shown_; }
    // Depth of nested modal loops running now.
    int modalDepth() const { return static_cast<int>(modal_.size()); }

    // Used by the widgets.
    int runModal(eWidget* widget);
    void windowShown(eWidget* window);
    void windowHidden(eWidget* window);
    void widgetDestroyed(eWidget* widget);

private:
    eRCKey nextKey();
    void flushScreen();
    void dispatch(eWidget* window, eRCKey key);
    void moveFocus(eWidget* window, int step);

    std::deque<eRCKey> keys_;
    std::deque<eString> texts_;
    std::FILE* screenOutput_ = nullptr;
    std::vector<eWidget*> shown_;
    std::vector<eWidget*> modal_;
    std::optional<eRCKey> unshownKey_;  // taken, but the screen after it not yet written
};

extern eApplication* const eApp;
