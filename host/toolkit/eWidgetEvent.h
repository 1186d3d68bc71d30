#pragma once
// Events delivered to widgets and list entries, and the action maps that
// name the remote control's keys.

struct eAction {
    const char* name;
};

// The list action map: what a list box and its entries react to.
struct eListActionMap {
    eAction up{"up"};
    eAction down{"down"};
    eAction left{"left"};
    eAction right{"right"};
    eAction ok{"ok"};
    eAction cancel{"cancel"};
};

// The cursor action map: moving the focus inside a window, pressing, leaving.
struct eCursorActionMap {
    eAction up{"up"};
    eAction down{"down"};
    eAction left{"left"};
    eAction right{"right"};
    eAction ok{"ok"};
    eAction cancel{"cancel"};
};

extern eListActionMap* const i_listActions;
extern eCursorActionMap* const i_cursorActions;

struct eWidgetEvent {
    enum Type {
        evtKey = 1,        // a key with no action (a digit): see digit
        evtShortcut = 14,  // the widget's colour key was pressed
        evtAction = 15,    // an action of an action map: see action
    };
    int type;
    const eAction* action = nullptr;
    int digit = -1;

    explicit eWidgetEvent(int type_, const eAction* action_ = nullptr, int digit_ = -1)
        : type(type_), action(action_), digit(digit_) {}
};
