// Placeholder until the front light dialog lands.
#include "FrontlightDlg.h"

FrontlightDlg::FrontlightDlg(QWidget* parent)
    : QDialog(parent), initialised(false), pressX(0), pressValue(0), ui(nullptr)
{
}
FrontlightDlg::~FrontlightDlg() = default;
bool FrontlightDlg::eventFilter(QObject* watched, QEvent* event) { return QDialog::eventFilter(watched, event); }
void FrontlightDlg::mouseReleaseEvent(QMouseEvent*) { accept(); }
void FrontlightDlg::keyReleaseEvent(QKeyEvent*) { accept(); }
void FrontlightDlg::on_chkFrontlightOn_toggled(bool) {}
void FrontlightDlg::on_pbFrontlightLevel_valueChanged(int) {}
void FrontlightDlg::on_btnFrontlightInc_clicked() {}
void FrontlightDlg::on_btnFrontlightDec_clicked() {}
