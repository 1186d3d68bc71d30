// The text input dialog: its window, the five-digit port field, and how
// it is confirmed or left.

#include "eApplication.h"
#include "vInputDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Carries one finished run out of runDialog. The dialog lives only inside that function, so
// result, text and status bar are copied before it is destroyed and the tests compare plain
// values.
struct DialogRun {
    int result;
    std::string text;
    std::string status;  // the status bar when the loop ended
};

// Sets the keys before exec(), because its loop is what takes them. eApp outlives the dialog, so
// the empty list set afterwards keeps leftover keys, such as those behind an exit, from reaching
// the next dialog.
DialogRun runDialog(const char* name, const char* initial, bool numeric, const std::vector<eRCKey>& keys)
{
    vInputDialog dialog(name, initial, numeric);
    eApp->setKeys(keys);
    dialog.show();
    const int result = dialog.exec();
    // Read before hide(), while the dialog still shows the help of the element that had the focus
    // when exec() returned.
    const std::string status = dialog.statusBar->shownText();
    dialog.hide();
    eApp->setKeys({});
    return {result, dialog.inputField->getText(), status};
}

using K = eRCKey;

TEST(InputDialog, IsBuiltAsTheWindowForOneValue)
{
    vInputDialog dialog("WebIF Port", "80", true);
    EXPECT_EQ(dialog.getText(), "Enter WebIF Port:");
    EXPECT_EQ(dialog.getClientSize().w, 450);
    EXPECT_EQ(dialog.getClientSize().h, 170);
    EXPECT_EQ(dialog.inputField->getText(), "80");
    EXPECT_EQ(dialog.inputField->getMaxChars(), 5);
    EXPECT_EQ(dialog.inputField->getUseableChars(), "1234567890");
    EXPECT_EQ(dialog.inputField->description()->getText(), "WebIF Port");
    EXPECT_EQ(dialog.changeButton->getText(), "Change");
    EXPECT_EQ(dialog.changeButton->getShortcut(), "green");
    EXPECT_EQ(dialog.changeButton->getShortcutPixmap(), "green");
    EXPECT_EQ(dialog.statusBar->getPosition().y, 120);
    EXPECT_EQ(dialog.statusBar->getSize().w, 450);

    vInputDialog text("WebIF Login", "root", false);
    EXPECT_EQ(text.inputField->getMaxChars(), 0);
    EXPECT_EQ(text.inputField->getUseableChars(), "");
}

TEST(InputDialog, ANumericFieldTakesAtMostFiveDigitsAndNoLetters)
{
    vInputDialog dialog("WebIF Port", "", true);
    // Of the eight characters, the letters, the space and the dash are dropped one by one, leaving
    // 8080; one bad character does not reject the whole text.
    dialog.inputField->typeText("8a0 x8-0");
    EXPECT_EQ(dialog.inputField->getText(), "8080");
    // Four places are taken, so of 123 only the 1 still fits and the rest is dropped without
    // disturbing what stands there.
    dialog.inputField->typeText("123");
    EXPECT_EQ(dialog.inputField->getText(), "80801");
}

// The text is expected for abandoned runs too: the field keeps what was typed, so a caller must
// look at the result before using it.
struct ExecCase {
    const char* name;
    std::vector<eRCKey> keys;
    int result;
    std::string text;
};

class InputDialogRun : public ::testing::TestWithParam<ExecCase> {};

TEST_P(InputDialogRun, ReturnsZeroOnlyWhenChangeConfirms)
{
    const ExecCase& c = GetParam();
    const DialogRun run = runDialog("WebIF Port", "80", true, c.keys);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.text, c.text);
}

// The field starts as 80 with typing at its end, so digit1 gives 801. Two lefts remove the 0 and
// the 8, after which 8 and 1 give 81. Down moves the focus to the button, where ok confirms.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputDialogRun,
    ::testing::Values(
        ExecCase{"GreenConfirms", {K::digit1, K::green}, 0, "801"},
        ExecCase{"DigitsStopAtFive", {K::digit1, K::digit2, K::digit3, K::digit4, K::green}, 0, "80123"},
        ExecCase{"LeftTakesBackACharacter", {K::left, K::left, K::digit8, K::digit1, K::green}, 0, "81"},
        ExecCase{"OkOnTheButtonConfirms", {K::digit1, K::down, K::ok}, 0, "801"},
        ExecCase{"ExitLeaves", {K::digit1, K::exit}, -1, "801"},
        ExecCase{"NoKeysLeaves", {}, -1, "80"},
        ExecCase{"ColourKeysWithoutButtonDoNothing", {K::red, K::blue, K::yellow}, -1, "80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputDialog, TheStatusBarShowsTheHelpOfTheFocusedElement)
{
    EXPECT_EQ(runDialog("WebIF Port", "80", true, {}).status, "Enter your WebIF Port here.");
    EXPECT_EQ(runDialog("WebIF Port", "80", true, {K::down}).status, "Press here to change your WebIF Port.");
    EXPECT_EQ(runDialog("WebIF Port", "80", true, {K::down, K::up}).status, "Enter your WebIF Port here.");
}

TEST(InputDialog, AHiddenFieldShowsStarsOnTheScreen)
{
    vInputDialog dialog("WebIF Password", "", false);
    // Set before typing, so the screen can show one star for each of the four characters while
    // getText() still returns the real text.
    dialog.inputField->setHiddenInput(true);
    dialog.inputField->typeText("pa55");
    dialog.show();
    const std::string screen = eApp->screenText();
    dialog.hide();
    EXPECT_NE(screen.find("{****}"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("pa55"), std::string::npos) << screen;
    EXPECT_EQ(dialog.inputField->getText(), "pa55");
}

}  // namespace
