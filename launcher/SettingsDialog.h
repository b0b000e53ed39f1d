/*
 * Declares a dialog whose slots are tied to their controls by name alone: setupUi() connects them
 * from the on_object_signal pattern, so renaming a slot or a control breaks the link without a
 * compile error.
 */
#pragma once

#include <QMap>
#include <QString>

#include "Dialog.h"

class Ui_SettingsDialog;

// The persisted settings, each written and applied as soon as it changes.
class SettingsDialog : public Dialog
{
    Q_OBJECT
public:
    SettingsDialog(QWidget* parent, const QMap<QString, QString>& applications);
    ~SettingsDialog() override;

protected:
    void changeEvent(QEvent* e) override;

private slots:
    void on_spbSleepTimeout_valueChanged(int arg1);
    void on_cbOrientation_currentIndexChanged(int index);
    void on_cbLogLevel_currentIndexChanged(int arg1);
    void on_btnFrontlight_clicked();
    void on_pushButton_clicked();
    void on_cbAutostart_currentIndexChanged(QString arg1);
    void on_chkSleepCover_toggled(bool checked);
    void on_cbWallpaper_currentIndexChanged(int index);
    void on_btnLanguage_clicked();

private:
    // False while code, not the user, changes the controls; the slots that store values then
    // return without writing.
    bool initialised;
    Ui_SettingsDialog* ui;
};
