/*
 * Holds a style name and notes when loadDeco was called.
 */
#include "eDecoWidget.h"

eDecoWidget::eDecoWidget(eWidget* parent, int takeFocus, const char* styleName)
    : eWidget(parent, takeFocus), styleName_(styleName)
{
}

int eDecoWidget::loadDeco()
{
    decorated_ = true;
    return 0;
}
