#pragma once
// The base of every widget: geometry, texts, focus, visibility, the modal
// loop, and ownership of the child widgets (a widget frees its children).

#include "SigC.h"
#include "eGeometry.h"
#include "eString.h"
#include "eWidgetEvent.h"
#include "gPainter.h"

#include <vector>

class eApplication;

class eWidget : virtual public SigC::Object {
public:
    // What the host's screen dump shows a widget as.
    enum class Kind { Widget, Window, ListBox, Button, Label, TextInput, StatusBar };

    explicit eWidget(eWidget* parent = nullptr, int takeFocus = 0);
    virtual ~eWidget();
    eWidget(const eWidget&) = delete;
    eWidget& operator=(const eWidget&) = delete;

    // ---- visibility and the modal loop
    void show();
    void hide();
    bool isVisible() const { return visible_; }
    // Runs a modal loop on this widget until close(); returns the close code.
    int exec();
    void close(int result);
    void accept() { close(0); }
    void reject() { close(-1); }

    // ---- geometry: position and size, and those of the client area
    void move(const ePoint& position);
    void resize(const eSize& size);
    void cmove(const ePoint& position);
    void cresize(const eSize& size);
    const ePoint& getPosition() const { return position_; }
    const eSize& getSize() const { return size_; }
    eRect getClientRect() const { return eRect(ePoint(0, 0), clientSize_); }
    const eSize& getClientSize() const { return clientSize_; }

    // ---- texts and keys
    void setText(const eString& text);
    const eString& getText() const { return text_; }
    void setHelpText(const eString& text) { helpText_ = text; }
    const eString& getHelpText() const { return helpText_; }
    // A colour name ("red", "green", "yellow", "blue"): that key triggers the widget.
    void setShortcut(const eString& colour) { shortcut_ = colour; }
    const eString& getShortcut() const { return shortcut_; }

    // ---- focus (held by the top-level window)
    void setFocus(eWidget* widget);
    eWidget* getFocus() const;
    bool takesFocus() const { return takeFocus_ != 0; }

    // ---- colours the skin gives the widget
    gColor getForegroundColor() const { return foregroundColor_; }
    gColor getBackgroundColor() const { return backgroundColor_; }

    // ---- tree
    eWidget* getParent() const { return parent_; }
    eWidget* getTLW();
    const std::vector<eWidget*>& getChildren() const { return children_; }
    Kind kind() const { return kind_; }

    // Delivers an event to the widget's own handler: 1 when it was consumed.
    int event(const eWidgetEvent& event) { return eventHandler(event); }

protected:
    // Virtual operations, in slot order.
    virtual void willShow();
    virtual void willHide();
    virtual void setPalette();
    virtual int eventFilter(const eWidgetEvent& event);
    virtual int keyDown(int rc);
    virtual int keyUp(int rc);
    virtual void gotFocus();
    virtual void lostFocus();
    virtual void recalcClientRect();
    virtual int eventHandler(const eWidgetEvent& event);
    virtual void redrawWidget(gPainter* painter, const eRect& area);
    virtual void eraseBackground(gPainter* painter, const eRect& area);
    virtual int setProperty(const eString& property, const eString& value);

    void setKind(Kind kind) { kind_ = kind; }
    void setColors(gColor foreground, gColor background)
    {
        foregroundColor_ = foreground;
        backgroundColor_ = background;
    }

private:
    friend class eApplication;
    void removeChild(eWidget* child);
    void forgetFocus(eWidget* widget);

    eWidget* parent_;
    std::vector<eWidget*> children_;
    Kind kind_ = Kind::Widget;
    int takeFocus_;
    bool visible_;
    ePoint position_;
    eSize size_;
    ePoint clientPosition_;
    eSize clientSize_;
    eString text_;
    eString helpText_;
    eString shortcut_;
    eWidget* focus_ = nullptr;  // top-level widgets only
    gColor foregroundColor_;
    gColor backgroundColor_;
    // modal loop state
    bool inLoop_ = false;
    bool closed_ = false;
    int result_ = -1;
};
