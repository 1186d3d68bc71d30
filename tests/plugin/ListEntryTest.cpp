// The multi-choice list entries: stepping through the choices with left and
// right, setCurrent, the signal they report through, and the colour swatch.

#include "vListBoxEntryMulti.h"
#include "vListBoxEntryMultiColor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One list box with a single multi-choice entry and a record of what it reports. The connected
// lambda captures this, so a Line has to stay where it was built.
struct Line {
    eListBox<eListBoxEntryText> list{nullptr};
    vListBoxEntryMulti* entry = nullptr;
    std::vector<eListBoxEntryText*> reported;

    explicit Line(const std::vector<std::pair<int, std::string>>& choices)
    {
        entry = new vListBoxEntryMulti(&list, "Help (left, right)");
        for (const auto& [value, text] : choices)
            entry->add(eString(text), value);
        // Connected after the choices are added, so the record starts empty and counts only what
        // setCurrent and the keys cause.
        list.selchanged.connect([this](eListBoxEntryText* e) { reported.push_back(e); });
    }

    // What the entry returns for one key of "L", "R", "U", "D", "O".
    int press(char key) const
    {
        // A letter other than L, R, U or D falls through to ok, so a mistyped key string in a case
        // acts as ok.
        const eAction* action = key == 'L'   ? &i_listActions->left
                                : key == 'R' ? &i_listActions->right
                                : key == 'U' ? &i_listActions->up
                                : key == 'D' ? &i_listActions->down
                                             : &i_listActions->ok;
        // The entry answers 1 for an action it has consumed and 0 for one it leaves to the list
        // box.
        return entry->eventHandler(eWidgetEvent(eWidgetEvent::evtAction, action));
    }
};

// The values differ from the positions 0 to 2, so an entry that mixed up the two would fail the
// key checks.
const std::vector<std::pair<int, std::string>> kThree = {{10, "ten"}, {20, "twenty"}, {30, "thirty"}};

// One walk through the choices: an optional setCurrent, then the keys, then the state the entry
// must end in. An empty start leaves the entry with no choice made, which shows as empty text and
// key 0.
struct StepCase {
    const char* name;
    std::vector<std::pair<int, std::string>> choices;
    std::optional<int> start;  // setCurrent before the keys
    std::string keys;          // every key is consumed
    std::string text;
    int key;
    int reports;               // selchanged emissions, setCurrent included
};

class MultiEntrySteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(MultiEntrySteps, ShowsReportsAndStopsAtTheEnds)
{
    const StepCase& c = GetParam();
    Line line(c.choices);
    if (c.start)
        line.entry->setCurrent(*c.start);
    // Consumed is expected even where nothing moves, at either end or in an empty list; otherwise
    // the list box would get the key as well.
    for (char k : c.keys)
        EXPECT_EQ(line.press(k), 1) << "key " << k;
    EXPECT_EQ(line.entry->getText(), c.text);
    EXPECT_EQ(line.entry->getKey(), c.key);
    EXPECT_EQ(static_cast<int>(line.reported.size()), c.reports);
    for (eListBoxEntryText* e : line.reported)
        EXPECT_EQ(e, line.entry);
}

// From 10, RRL visits 20, 30 and 20, which with setCurrent makes four reports. LL from 10 is
// consumed twice but adds none to setCurrent's one. The value 25 is no choice, so it reports
// nothing and a following L still counts as the first step. With 7 held twice, R goes from first
// to second and reports although the key stays 7: steps follow the position, not the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiEntrySteps,
    ::testing::Values(
        StepCase{"FreshEntryShowsNothing", kThree, std::nullopt, "", "", 0, 0},
        StepCase{"UnknownValueChangesNothing", kThree, 25, "", "", 0, 0},
        StepCase{"FirstLeftTakesTheLastChoice", kThree, 25, "L", "thirty", 30, 1},
        StepCase{"FirstRightTakesTheFirstChoice", kThree, std::nullopt, "R", "ten", 10, 1},
        StepCase{"SetCurrentShowsTheChoice", kThree, 20, "", "twenty", 20, 1},
        StepCase{"RightThenLeftStepsOneEach", kThree, 10, "RRL", "twenty", 20, 4},
        StepCase{"LeftOnTheFirstDoesNotWrap", kThree, 10, "LL", "ten", 10, 1},
        StepCase{"RightOnTheLastDoesNotWrap", kThree, 30, "RR", "thirty", 30, 1},
        StepCase{"EmptyListConsumesAndKeepsNothing", {}, std::nullopt, "LRL", "", 0, 0},
        StepCase{"SameValueTwicePicksTheFirstAdded", {{7, "first"}, {7, "second"}, {8, "eight"}}, 7, "", "first", 7,
                 1},
        StepCase{"StepsVisitEqualValuesInOrder", {{7, "first"}, {7, "second"}, {8, "eight"}}, 7, "R", "second", 7,
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MultiEntry, LeavesUpDownAndOkToTheListBox)
{
    Line line(kThree);
    line.entry->setCurrent(20);
    for (char k : std::string("UDO"))
        EXPECT_EQ(line.press(k), 0) << "key " << k;
    // A plain key event carries no action, here a null pointer, and must be left to the list box
    // too.
    EXPECT_EQ(line.entry->eventHandler(eWidgetEvent(eWidgetEvent::evtKey, nullptr, 5)), 0);
    EXPECT_EQ(line.entry->getText(), "twenty");
    // The one report comes from setCurrent(20); the keys that were not consumed added none.
    EXPECT_EQ(line.reported.size(), 1u);
}

TEST(MultiEntry, IsBuiltAsASelectableCentredLineAtTheEndOfTheList)
{
    // Both constructors append to the list they are given. The plain entry takes its third
    // argument as selectable, while the multi entry sets 1 itself.
    eListBox<eListBoxEntryText> list(nullptr);
    auto* plain = new eListBoxEntryText(&list, "plain", 3);
    auto* multi = new vListBoxEntryMulti(&list, "");
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.entryAt(0), plain);
    EXPECT_EQ(list.entryAt(1), multi);
    EXPECT_EQ(plain->selectable, 3);
    EXPECT_EQ(multi->selectable, 1);
    EXPECT_EQ(multi->align, 2);
    EXPECT_EQ(multi->getKey(), 0);
    EXPECT_EQ(multi->getText(), "");
    EXPECT_EQ(multi->getHelpText(), " ");  // an empty help text becomes one space
}

// Each step lays the new text out afresh and redraws the line, and is
// reported once, whether or not the line was drawn in between.
TEST(MultiEntry, EveryStepDropsTheLayoutRedrawsAndReportsOnce)
{
    Line line(kThree);
    line.entry->setCurrent(10);
    gPainter painter;
    // The first drawing creates the layout in para. Without it the steps below would have no old
    // layout to drop.
    line.entry->redraw(&painter, eRect(0, 0, 500, 20), 1, 2, 3, 4, 0);
    ASSERT_NE(line.entry->para, nullptr);
    EXPECT_EQ(line.entry->para->text(), "ten");

    // Taken after setCurrent and the first drawing, so the difference of 2 belongs to the two
    // right steps alone. The three reports below include the one from setCurrent.
    const int redraws = line.list.invalidations();
    line.press('R');
    // the list box redraws the line at once, with a fresh layout
    ASSERT_NE(line.entry->para, nullptr);
    EXPECT_EQ(line.entry->para->text(), "twenty");
    line.press('R');
    EXPECT_EQ(line.list.invalidations(), redraws + 2);
    EXPECT_EQ(line.reported.size(), 3u);
    line.entry->redraw(&painter, eRect(0, 0, 500, 20), 1, 2, 3, 4, 0);
    EXPECT_EQ(line.entry->para->text(), "thirty");
}

// Through the list box: the entry sees left and right first; the list box
// moves its cursor on up and down.
TEST(MultiEntry, TheListBoxOffersActionsToTheCurrentEntryFirst)
{
    eListBox<eListBoxEntryText> list(nullptr);
    auto* first = new vListBoxEntryMulti(&list, "one");
    auto* second = new vListBoxEntryMulti(&list, "two");
    for (auto* e : {first, second}) {
        e->add("a", 1);
        e->add("b", 2);
    }
    std::vector<eListBoxEntryText*> reported;
    list.selchanged.connect([&](eListBoxEntryText* e) { reported.push_back(e); });
    auto send = [&](const eAction& a) { return list.event(eWidgetEvent(eWidgetEvent::evtAction, &a)); };

    // Right on the untouched first entry takes its first choice, 1, and reports first. Down is not
    // consumed by the entry, so the list box moves and reports second. Left on the untouched
    // second entry takes its last choice, 2, and reports second again, while first keeps 1.
    EXPECT_EQ(send(i_listActions->right), 1);
    EXPECT_EQ(first->getKey(), 1);
    EXPECT_EQ(send(i_listActions->down), 1);
    EXPECT_EQ(list.getCurrent(), second);
    EXPECT_EQ(send(i_listActions->left), 1);
    EXPECT_EQ(second->getKey(), 2);
    EXPECT_EQ(first->getKey(), 1);
    EXPECT_EQ(reported, (std::vector<eListBoxEntryText*>{first, second, second}));
}

TEST(MultiEntryColor, DrawsTheTextThenASwatchInThePaletteColourOfTheValue)
{
    eListBox<eListBoxEntryText> list(nullptr);
    auto* entry = new vListBoxEntryMultiColor(&list, "Text Color (left, right)");
    // Each value is its own palette index, so the swatch for choice 31 must be filled with colour
    // 31.
    for (int v = 0; v < 256; ++v)
        entry->add(eString().sprintf("Text Color: %d", v), v);
    entry->setCurrent(31);

    gPainter painter;
    // The swatch covers the last 70 pixels of the line at full height: 510 - 70 = 440, hence the
    // area from 440 to 510.
    const eRect line(10, 40, 510, 60);
    // Four distinct colours show which pair was used: 101 and 102 are the active background and
    // text, 103 and 104 the normal ones.
    const eString& shown = entry->redraw(&painter, line, 101, 102, 103, 104, 2);
    EXPECT_EQ(shown, "Text Color: 31");
    const auto& ops = painter.operations();
    ASSERT_EQ(ops.size(), 3u);
    // highlight 2 is drawn as 0: the normal colours
    EXPECT_EQ(ops[0].kind, gPainter::Operation::Fill);
    EXPECT_EQ(ops[0].color, 103);
    EXPECT_EQ(ops[1].kind, gPainter::Operation::Text);
    EXPECT_EQ(ops[1].color, 104);
    EXPECT_EQ(ops[1].text, "Text Color: 31");
    EXPECT_EQ(ops[2].kind, gPainter::Operation::Fill);
    EXPECT_EQ(ops[2].color, 31);
    EXPECT_EQ(ops[2].area, eRect(440, 40, 510, 60));
    // The swatch must not leave its own colour behind as the painter's foreground, or later text
    // would be drawn in it.
    EXPECT_EQ(painter.foregroundColor(), 104);

    // Emptied so that operations 0 and 1 belong to the highlighted drawing and not to the one
    // before.
    painter.clearOperations();
    entry->redraw(&painter, line, 101, 102, 103, 104, 1);
    EXPECT_EQ(painter.operations()[0].color, 101);  // highlighted: the active colours
    EXPECT_EQ(painter.operations()[1].color, 102);
}

}  // namespace
