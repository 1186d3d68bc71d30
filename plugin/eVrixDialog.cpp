#include "eVrixDialog.h"

#include "DaemonControl.h"
#include "Translate.h"
#include "eMessageBox.h"
#include "vDebug.h"

#include <unistd.h>

// ---- construction

eVrixDialog::eVrixDialog() : eWindow(1)
{
    vDebug("eVrixDialog::eVrixDialog()\n");
    cmove(ePoint(100, 100));
    cresize(eSize(520, 376));
    setText(eString().sprintf("%s%s]", _("Vrix Configurator by Zandor ["), kVrixConfVersion));
    const int cw = getClientRect().width();
    const int ch = getClientRect().height();

    vDebug("Creating listbox.\n");
    listBox = new eListBox<eListBoxEntryText>(this, nullptr, 1, eListBoxEntryText::getEntryHeight(), "eListBox");
    listBox->move(ePoint(10, 10));
    listBox->resize(eSize(cw - 20, ch - 60));
    listBox->loadDeco();
    listBox->setFlags(2);

    // One row per button; the member pointers let a single loop create each button, connect its
    // action and store it in its field.
    struct ButtonSpec {
        eButton* eVrixDialog::*member;
        const char* trace;
        ePoint position;
        const char* colour;
        eString caption;
        void (eVrixDialog::*action)();
    };
    // Save and Restart are placed from the right edge, the other two from the left. At a client
    // width of 520 the 100-pixel buttons start at 410, 300, 10 and 120, so none overlap.
    const ButtonSpec buttons[] = {
        {&eVrixDialog::saveButton, "Creating SaveButton.\n", ePoint(cw - 110, ch - 40), "blue", _("Save"),
         &eVrixDialog::saveAndExit},
        {&eVrixDialog::restartButton, "Creating RestartButton.\n", ePoint(cw - 220, ch - 40), "yellow",
         _("Restart"), &eVrixDialog::restartVrix},
        {&eVrixDialog::enableButton, nullptr, ePoint(10, ch - 40), "red",
         vFlagFileReadable(kDisableFlag) ? _("Enable") : _("Disable"), &eVrixDialog::enableDisableVrix},
        {&eVrixDialog::killButton, "Creating KillButton.\n", ePoint(120, ch - 40), "green", _("Kill"),
         &eVrixDialog::killVrix},
    };
    for (const ButtonSpec& spec : buttons) {
        if (spec.trace)
            vDebug("%s", spec.trace);
        eButton* button = new eButton(this, nullptr, 1, "eButton");
        button->move(spec.position);
        button->resize(eSize(100, 30));
        button->setShortcut(spec.colour);
        button->setShortcutPixmap(spec.colour);
        button->loadDeco();
        button->setText(spec.caption);
        button->selected.connect(SigC::slot(*this, spec.action));
        this->*spec.member = button;
    }

    listBox->selected.connect(SigC::slot(*this, &eVrixDialog::selectedItem));
    listBox->selchanged.connect(SigC::slot(*this, &eVrixDialog::selectionChanged));
    setFocus(listBox);
    loadConfigFile();
    // Set last: both list handlers return at once while this is 0, so signals raised during
    // filling cannot overwrite the values just read.
    loaded = 1;
}

eVrixDialog::~eVrixDialog()
{
    vDebug("eVrixDialog::~eVrixDialog()\n");
    fonts.clear();
}

// ---- actions

void eVrixDialog::saveAndExit()
{
    vDebug("saveAndExit()\n");
    // Written before the flag is touched, so that a reader reacting to the flag finds the new
    // settings.
    saveConfigFile();
    // Also after a failed write: the viewer has seen the error box.
    requestReload();
    accept();
    vDebug("saveAndExit() done.\n");
}

void eVrixDialog::requestReload()
{
    vTouchFlagFile(kReloadFlag);
}

void eVrixDialog::enableDisableVrix()
{
    // The caption names what the next press will do.
    if (vFlagFileReadable(kDisableFlag)) {
        vRemoveFlagFile(kDisableFlag);
        enableButton->setText(_("Disable"));
    } else {
        vTouchFlagFile(kDisableFlag);
        enableButton->setText(_("Enable"));
    }
}

void eVrixDialog::killVrix()
{
    vDebug("Killing Vrix...\n");
    eMessageBox box(_("Killing Vrix, please wait..."), _("Kill"), 16, 1, 0);
    box.show();
    const bool stopped = vKillallVrix("-USR1");
    ::sleep(1);
    box.hide();
    showOutcome(stopped ? _("Vrix was told to stop.") : _("No Vrix was running: there was nothing to stop."), _("Kill"));
    vDebug("Vrix is killed.\n");
}

void eVrixDialog::restartVrix()
{
    vDebug("restartVrix()\n");
    eMessageBox box(_("Restarting Vrix, please wait..."), _("Restart"), 16, 1, 0);
    box.show();
    // The same signal killVrix() sends; the pause separates it from the USR2 that follows.
    vKillallVrix("-USR1");
    ::sleep(1);
    vKillallVrix("-USR2");
    ::sleep(1);
    box.hide();
    vDebug("Vrix is restarted.\n");
}
