// Placeholder until the settings dialog lands.
#include "SettingsDialog.h"

SettingsDialog::SettingsDialog(QWidget* parent, const QMap<QString, QString>&)
    : Dialog(parent), initialised(false), ui(nullptr)
{
}
SettingsDialog::~SettingsDialog() = default;
void SettingsDialog::changeEvent(QEvent* e) { Dialog::changeEvent(e); }
void SettingsDialog::on_spbSleepTimeout_valueChanged(int) {}
void SettingsDialog::on_cbOrientation_currentIndexChanged(int) {}
void SettingsDialog::on_cbLogLevel_currentIndexChanged(int) {}
void SettingsDialog::on_btnFrontlight_clicked() {}
void SettingsDialog::on_pushButton_clicked() { accept(); }
void SettingsDialog::on_cbAutostart_currentIndexChanged(QString) {}
void SettingsDialog::on_chkSleepCover_toggled(bool) {}
void SettingsDialog::on_cbWallpaper_currentIndexChanged(int) {}
void SettingsDialog::on_btnLanguage_clicked() {}
