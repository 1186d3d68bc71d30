// What the configurator relies on in the toolkit stand-in: modal loops and
// their close codes, colour-key shortcuts, message box answers, the list
// box's signals, and a window freeing its children.

#include "eApplication.h"
#include "eButton.h"
#include "eListBox.h"
#include "eMessageBox.h"
#include "eWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using K = eRCKey;

// Queues the keys for the scope it stands in. The destructor empties the queue again, so that keys
// a loop left unread do not reach the next test.
struct Keys {
    explicit Keys(const std::vector<eRCKey>& keys) { eApp->setKeys(keys); }
    ~Keys() { eApp->setKeys({}); }
};

struct BoxCase {
    const char* name;
    int flags;
    std::vector<eRCKey> keys;
    int result;
};

class MessageBoxAnswer : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxAnswer, ClosesWithTheCodeOfItsButtons)
{
    const BoxCase& c = GetParam();
    eMessageBox box("text", "title", c.flags, 1, 0);
    Keys keys(c.keys);
    box.show();
    EXPECT_EQ(box.exec(), c.result);
    box.hide();
}

// In a question the first button answers 1 and the second 2. Down moves the focus from the first
// to the second, so the ok after it gives 2. The last case queues no keys at all: the loop then
// ends as if exit had been pressed, which for a box with one button still counts as its answer, 1.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxAnswer,
    ::testing::Values(BoxCase{"QuestionYesByOk", 67, {K::ok}, 1},
                      BoxCase{"QuestionYesByGreen", 67, {K::green}, 1},
                      BoxCase{"QuestionNoByRed", 67, {K::red}, 2},
                      BoxCase{"QuestionNoByMovingOnAndOk", 67, {K::down, K::ok}, 2},
                      BoxCase{"LeavingAQuestionIsNo", 67, {K::exit}, 2},
                      BoxCase{"ErrorConfirmedByOk", 17, {K::ok}, 1},
                      BoxCase{"ErrorConfirmedByLeaving", 17, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Toolkit, ANoticeWithoutButtonsStandsOnTheScreenOnlyWhileShown)
{
    eMessageBox box("Killing Vrix, please wait...", "Kill", 16, 1, 0);
    box.show();
    const std::string shown = eApp->screenText();
    box.hide();
    EXPECT_EQ(shown, "Kill\nKilling Vrix, please wait...\n");
    EXPECT_EQ(eApp->screenText(), "");
}

TEST(Toolkit, ColourKeysPressTheirButtonsAndAcceptEndsTheLoopWithZero)
{
    eWindow window(1);
    auto* save = new eButton(&window);
    save->setShortcut("blue");
    auto* other = new eButton(&window);
    other->setShortcut("red");
    int reds = 0;
    other->selected.connect([&] { ++reds; });
    save->selected.connect(SigC::slot(window, &eWindow::accept));
    // The first loop takes red (1), yellow, which no button has, red (2) and blue, which accepts.
    // The fifth key stays in the queue for the second loop, where it makes the count 3.
    Keys keys({K::red, K::yellow, K::red, K::blue, K::red});
    window.show();
    EXPECT_EQ(window.exec(), 0);
    EXPECT_EQ(reds, 2);
    EXPECT_EQ(window.exec(), -1);  // the last red, then exit: leaving is not 0
    EXPECT_EQ(reds, 3);
}

TEST(Toolkit, NestedLoopsEachReturnTheirOwnCode)
{
    eWindow outer(1);
    auto* open = new eButton(&outer);
    open->setShortcut("green");
    int inner = 99;
    // The box runs inside the outer loop's handler and reads from the same queue, so it takes the
    // red that follows the green. A depth of 1 after it means that its own loop is gone while the
    // outer one still runs.
    open->selected.connect([&] {
        eMessageBox box("question?", "Q", 67, 1, 0);
        box.show();
        inner = box.exec();
        box.hide();
        EXPECT_EQ(eApp->modalDepth(), 1);
    });
    Keys keys({K::green, K::red});
    outer.show();
    EXPECT_EQ(outer.exec(), -1);  // keys run out: exit
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(eApp->modalDepth(), 0);
}

TEST(Toolkit, TheListBoxReportsOkOnSelectableEntriesAndTheCursorsMoves)
{
    eWindow window(1);
    auto* list = new eListBox<eListBoxEntryText>(&window);
    auto* a = new eListBoxEntryText(list, "a");
    auto* b = new eListBoxEntryText(list, "b");
    auto* c = new eListBoxEntryText(list, "c");
    b->selectable = 0;
    c->selectable = 1;
    std::vector<std::string> selected, changed;
    list->selected.connect([&](eListBoxEntryText* e) { selected.push_back(e->getText()); });
    list->selchanged.connect([&](eListBoxEntryText* e) { changed.push_back(e->getText()); });
    window.setFocus(list);
    // Traced: ok selects a, down passes over b to c, ok selects c, down has nowhere to go, up
    // returns to a, ok selects a, and the last up stays there. That makes three selections but two
    // changes, since a key that leaves the cursor in place reports nothing.
    Keys keys({K::ok, K::down, K::ok, K::down, K::up, K::ok, K::up});
    window.show();
    window.exec();
    EXPECT_EQ(selected, (std::vector<std::string>{"a", "c", "a"}));
    EXPECT_EQ(changed, (std::vector<std::string>{"c", "a"}));  // b is skipped, the top stops
    EXPECT_EQ(list->getCurrent(), a);
    list->clearList();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getCurrent(), nullptr);
}

// Counts its own destruction in the caller's variable, which must outlive the widget.
struct Counted : eWidget {
    Counted(eWidget* parent, int& gone) : eWidget(parent), gone_(gone) {}
    ~Counted() override { ++gone_; }
    int& gone_;
};

TEST(Toolkit, AWindowFreesItsChildrenAndAChildFreedFirstLeavesIt)
{
    int gone = 0;
    {
        eWindow window(0);
        auto* first = new Counted(&window, gone);
        // A grandchild of the window, which is freed through first and not by the window directly.
        new Counted(first, gone);
        auto* last = new Counted(&window, gone);
        window.setFocus(last);
        delete last;  // a child freed early leaves the window's list and focus
        EXPECT_EQ(gone, 1);
        EXPECT_EQ(window.getChildren().size(), 1u);
        EXPECT_EQ(window.getFocus(), nullptr);
    }
    // One was deleted by hand; first and its child went with the window. A deleted child still in
    // the window's list would be freed a second time here.
    EXPECT_EQ(gone, 3);
}

TEST(Toolkit, StringsFromNullAndFormatted)
{
    EXPECT_EQ(eString(static_cast<const char*>(nullptr)), "");
    eString s("old");
    EXPECT_EQ(&s.sprintf("WebPort: %d", 81), &s);
    EXPECT_EQ(s, "WebPort: 81");
    // 300 characters show that the result is not cut to a short fixed buffer.
    EXPECT_EQ(eString().sprintf("%s", std::string(300, 'x').c_str()).size(), 300u);
}

}  // namespace
