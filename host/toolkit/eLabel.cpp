/*
 * Sets up a decorated widget that identifies itself as a label.
 */
#include "eLabel.h"

eLabel::eLabel(eWidget* parent, int flags, int takeFocus, const char* styleName)
    : eDecoWidget(parent, takeFocus, styleName), flags_(flags)
{
    setKind(Kind::Label);
}
