#pragma once
// A top-level window with a title (its text) and a client area.

#include "eWidget.h"

class eWindow : public eWidget {
public:
    // The stand-in skin's colours of a window.
    static constexpr int skinForegroundColor = 30;
    static constexpr int skinBackgroundColor = 25;

    // titleBar: 1 for a window with the skin's full frame, 0 for a plain one.
    explicit eWindow(int titleBar = 0);
    ~eWindow() override;

    int hasTitleBar() const { return titleBar_; }
    // The close code of the exit key.
    int cancelResult() const { return cancelResult_; }

protected:
    void setCancelResult(int result) { cancelResult_ = result; }

private:
    int titleBar_;
    int cancelResult_ = -1;
};
