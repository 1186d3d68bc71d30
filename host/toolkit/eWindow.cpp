/*
 * Sets up a parentless widget in the skin's colours, invisible until show().
 */
#include "eWindow.h"

eWindow::eWindow(int titleBar) : eWidget(nullptr, 0), titleBar_(titleBar)
{
    setKind(Kind::Window);
    setColors(skinForegroundColor, skinBackgroundColor);
}

eWindow::~eWindow() = default;
