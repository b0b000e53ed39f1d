#pragma once

#include <QDialog>
#include <QPixmap>

class Ui_FrontlightDlg;
class QMouseEvent;
class QKeyEvent;
class QPaintEvent;

// Full-screen translucent dialog with a small panel at the bottom: front
// light on/off and its level, by buttons or by dragging along the level bar.
class FrontlightDlg : public QDialog
{
    Q_OBJECT
public:
    explicit FrontlightDlg(QWidget* parent);
    ~FrontlightDlg() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void on_chkFrontlightOn_toggled(bool checked);
    void on_pbFrontlightLevel_valueChanged(int value);
    void on_btnFrontlightInc_clicked();
    void on_btnFrontlightDec_clicked();

private:
    // Sets the level bar to value when it lies in the bar's range, else does nothing.
    void setLevel(double value);

    bool initialised;
    int pressX;
    int pressValue;
    Ui_FrontlightDlg* ui;
    // The screen as it was when the dialog opened, painted around the panel.
    QPixmap underneath;
};
