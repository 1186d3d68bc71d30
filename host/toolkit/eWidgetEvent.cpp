/*
 * Holds the single instance of each action map, whose addresses identify actions.
 */
#include "eWidgetEvent.h"

namespace {
eListActionMap listActions;
eCursorActionMap cursorActions;
}  // namespace

eListActionMap* const i_listActions = &listActions;
eCursorActionMap* const i_cursorActions = &cursorActions;
