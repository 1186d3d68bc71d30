/*
 * Keeps the widget tree and the state that hangs on it. A widget with a parent enters the parent's
 * child list and is deleted by it, while the focus pointer lives in the topmost widget and is
 * reached by walking up the parents. Showing, hiding and modal running of top-level widgets are
 * passed on to eApp, and the virtual operations at the end are defaults for subclasses.
 */
#include "eWidget.h"

#include "eApplication.h"

#include <algorithm>

// ---- construction and ownership

eWidget::eWidget(eWidget* parent, int takeFocus)
    : parent_(parent), takeFocus_(takeFocus), visible_(parent != nullptr)
{
    if (parent_) {
        parent_->children_.push_back(this);
        // The colours are copied once; a later change in the parent does not reach existing
        // children.
        foregroundColor_ = parent_->foregroundColor_;
        backgroundColor_ = parent_->backgroundColor_;
    }
}

eWidget::~eWidget()
{
    // Children first; each one unregisters from nobody, since the list is ours.
    std::vector<eWidget*> children;
    // Emptying the list and clearing each child's parent pointer keeps the child's destructor from
    // calling back into this half-destroyed widget.
    children.swap(children_);
    for (eWidget* child : children) {
        child->parent_ = nullptr;
        child->visible_ = false;
        delete child;
    }
    if (parent_) {
        // This must precede removal of the widget, or the top-level window could keep a focus
        // pointer to freed memory.
        getTLW()->forgetFocus(this);
        parent_->removeChild(this);
    }
    eApp->widgetDestroyed(this);
}

void eWidget::removeChild(eWidget* child)
{
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void eWidget::forgetFocus(eWidget* widget)
{
    if (focus_ == widget)
        focus_ = nullptr;
}

eWidget* eWidget::getTLW()
{
    eWidget* w = this;
    while (w->parent_)
        w = w->parent_;
    return w;
}

// ---- visibility and the modal loop

void eWidget::show()
{
    visible_ = true;
    willShow();
    if (!parent_)
        eApp->windowShown(this);
}

void eWidget::hide()
{
    visible_ = false;
    willHide();
    if (!parent_)
        eApp->windowHidden(this);
}

int eWidget::exec()
{
    return eApp->runModal(this);
}

void eWidget::close(int result)
{
    // Only records the code and the request to end; the widget is neither hidden nor deleted here.
    result_ = result;
    closed_ = true;
}

// ---- geometry

void eWidget::move(const ePoint& position)
{
    position_ = position;
    clientPosition_ = position;
}

void eWidget::resize(const eSize& size)
{
    size_ = size;
    clientSize_ = size;
    // Called after both sizes are set, so that an override can replace the client size; cresize()
    // makes no such call.
    recalcClientRect();
}

void eWidget::cmove(const ePoint& position)
{
    clientPosition_ = position;
    position_ = position;
}

void eWidget::cresize(const eSize& size)
{
    clientSize_ = size;
    size_ = size;
}

// ---- texts and focus

void eWidget::setText(const eString& text)
{
    text_ = text;
}

void eWidget::setFocus(eWidget* widget)
{
    eWidget* top = getTLW();
    if (top->focus_ == widget)
        return;
    // The old widget hears of its loss while it is still the recorded focus; the new one is told
    // after the change.
    if (top->focus_)
        top->focus_->lostFocus();
    top->focus_ = widget;
    if (widget)
        widget->gotFocus();
}

eWidget* eWidget::getFocus() const
{
    const eWidget* w = this;
    while (w->parent_)
        w = w->parent_;
    return w->focus_;
}

// ---- default virtual operations

void eWidget::willShow() {}
void eWidget::willHide() {}
void eWidget::setPalette() {}
int eWidget::eventFilter(const eWidgetEvent&) { return 0; }
int eWidget::keyDown(int) { return 0; }
int eWidget::keyUp(int) { return 0; }
void eWidget::gotFocus() {}
void eWidget::lostFocus() {}
void eWidget::recalcClientRect() {}
int eWidget::eventHandler(const eWidgetEvent&) { return 0; }
void eWidget::redrawWidget(gPainter*, const eRect&) {}
void eWidget::eraseBackground(gPainter* painter, const eRect& area)
{
    if (painter) {
        // The painter's foreground stays changed afterwards, so later drawing has to set its own
        // colour.
        painter->setForegroundColor(backgroundColor_);
        painter->fill(area);
    }
}
int eWidget::setProperty(const eString&, const eString&) { return -1; }
