#pragma once

#include "Dialog.h"

class QListWidget;

// Lists the languages; a choice installs its translator and stores its
// index under "lang".
class APPCORE_EXPORT LanguageDlg : public Dialog
{
    Q_OBJECT
public:
    explicit LanguageDlg(QWidget* parent);
    ~LanguageDlg() override;

private slots:
    void onItemClicked(int row);

private:
    QListWidget* list_;
};
