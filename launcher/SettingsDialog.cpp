/*
 * Fills the controls from the stored configuration and the live state of the platform, the suspend
 * manager and the log, then turns each later edit into a config write, with a call to the running
 * component where one has to follow at once. The constructor and a language change also move the
 * controls, so the slots that store values first test initialised and ignore signals raised while
 * it is false. Accepting the dialog saves nothing more, as every edit is already stored.
 */
#include "SettingsDialog.h"
#include "ui_settingsdialog.h"

#include <QEvent>

#include <climits>

#include "Config.h"
#include "FrontlightDlg.h"
#include "LanguageDlg.h"
#include "Log.h"
#include "Platform.h"
#include "SuspendManager.h"

namespace {
// Stored under "autorun" for the first entry, whatever language shows it:
// start-up looks up anything else as an application name.
const char* const kAutorunOff = "Off";
} // namespace

SettingsDialog::SettingsDialog(QWidget* parent, const QMap<QString, QString>& applications)
    : Dialog(parent), initialised(false), ui(new Ui_SettingsDialog)
{
    ui->setupUi(this);
    // The keypad attaches to the editable fields, so they must exist by now.
    init();

    ui->cbOrientation->setCurrentIndex(Platform::get()->getOrientation());
    // Whole minutes: 150000 ms shows as 2, and since initialised is still false, that rounding is
    // not stored.
    ui->spbSleepTimeout->setValue(SuspendManager::instanse()->getSuspendTimeout() / 60000);
    ui->cbLogLevel->setCurrentIndex(g_pLog->level);

    ui->cbAutostart->addItem(tr("Off"));
    const QString stored = g_pConfig->readQString("autorun", QString::fromLatin1(kAutorunOff));
    int match = -1;
    for (auto it = applications.constBegin(); it != applications.constEnd(); ++it) {
        ui->cbAutostart->addItem(it.key());
        if (it.key() == stored)
            match = ui->cbAutostart->count() - 1;
    }
    // A stored name with no matching application shows entry 0, but the config keeps that name
    // until the user picks another entry.
    ui->cbAutostart->setCurrentIndex(match >= 0 ? match : 0);

    ui->chkSleepCover->setChecked(g_pConfig->readInt("sleepcover", 1, INT_MIN, INT_MAX) != 0);
    // Shown as stored: a mode outside the list selects no entry.
    ui->cbWallpaper->setCurrentIndex(g_pConfig->readInt("wallpaper", 1, INT_MIN, INT_MAX));

    initialised = true;
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

void SettingsDialog::changeEvent(QEvent* e)
{
    Dialog::changeEvent(e);
    if (e->type() != QEvent::LanguageChange)
        return;

    // Only the texts change: the lists keep their entries and nothing is
    // stored, whatever the combo boxes report while their items are redone.
    const int logLevel = ui->cbLogLevel->currentIndex();
    // May be -1, for a stored mode outside the list; putting -1 back below keeps the box without a
    // selection.
    const int wallpaper = ui->cbWallpaper->currentIndex();
    // Put back at the end rather than set to true: a language change arriving before the
    // constructor has finished must leave the slots muted.
    const bool wasInitialised = initialised;
    initialised = false;
    ui->retranslateUi(this);
    ui->cbAutostart->setItemText(0, tr("Off"));
    ui->cbLogLevel->setCurrentIndex(logLevel);
    ui->cbWallpaper->setCurrentIndex(wallpaper);
    initialised = wasInitialised;
}

void SettingsDialog::on_spbSleepTimeout_valueChanged(int arg1)
{
    if (!initialised)
        return;
    g_pConfig->writeInt("sleep_timeout", arg1);
    // The config holds minutes, the manager milliseconds: 10 is stored as 10 and passed on as
    // 600000.
    SuspendManager::instanse()->setSuspendTimeout(arg1 * 60000);
    g_pLog->write(1, 0, "Suspend timeout: %d", arg1);
}

void SettingsDialog::on_cbOrientation_currentIndexChanged(int index)
{
    if (!initialised || index < 0)
        return;
    g_pConfig->writeInt("orientation", index);
    Platform::get()->setOrientation(index);
}

void SettingsDialog::on_cbLogLevel_currentIndexChanged(int arg1)
{
    if (!initialised || arg1 < 0)
        return;
    g_pLog->level = arg1;
    g_pLog->auxLevel = arg1;
    g_pConfig->writeInt("log_level", arg1);
}

void SettingsDialog::on_btnFrontlight_clicked()
{
    FrontlightDlg dlg(this);
    dlg.exec();
}

void SettingsDialog::on_pushButton_clicked()
{
    accept();
}

void SettingsDialog::on_cbAutostart_currentIndexChanged(QString arg1)
{
    if (!initialised)
        return;
    // The position decides, not the text: entry 0 carries a translated label, which start-up would
    // take for an application name.
    const int index = ui->cbAutostart->currentIndex();
    if (index < 0)
        return;
    g_pConfig->writeQString("autorun", index == 0 ? QString::fromLatin1(kAutorunOff) : arg1);
}

void SettingsDialog::on_chkSleepCover_toggled(bool checked)
{
    if (initialised)
        g_pConfig->writeInt("sleepcover", checked);
}

void SettingsDialog::on_cbWallpaper_currentIndexChanged(int index)
{
    if (!initialised || index < 0)
        return;
    g_pConfig->writeInt("wallpaper", index);
}

void SettingsDialog::on_btnLanguage_clicked()
{
    LanguageDlg dlg(this);
    dlg.exec();
}
