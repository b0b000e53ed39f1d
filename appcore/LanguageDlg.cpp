/*
 * Shows the registered languages as a full-screen list and applies the chosen one. Rows follow the
 * order of the shared list, so a row number is also the index that apply_language takes and the
 * configuration stores. The languages must therefore be registered before the dialog is built.
 */
#include "LanguageDlg.h"
#include "Config.h"
#include "LanguageDescriptor.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <climits>

LanguageDlg::LanguageDlg(QWidget* parent) : Dialog(parent), list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("LanguageDlg"));
    setWindowTitle(tr("Language"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Choose a language"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setAlignment(Qt::AlignCenter);
    // Large enough for a finger on an e-reader screen.
    QFont big = title->font();
    // The point size is not positive when the font was set in pixels. The pixel branch scales by
    // the same 1.6 in integers: 20 becomes 32.
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.6);
    else
        big.setPixelSize(big.pixelSize() * 8 / 5);
    QFont bold = big;
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    list_->setObjectName(QStringLiteral("lwLanguages"));
    list_->setFont(big);
    list_->setSpacing(12);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QVector<LanguageDescriptor>& items = Factory<LanguageDescriptor>::instance()->items;
    for (const LanguageDescriptor& language : items)
        list_->addItem(language.name);
    // Without a stored choice this is -1, and the range check then leaves the current row unset.
    const int current = g_pConfig ? g_pConfig->readInt("lang", -1, INT_MIN, INT_MAX) : -1;
    if (current >= 0 && current < list_->count())
        list_->setCurrentRow(current);
    layout->addWidget(list_);

    // A tap chooses; Return on the keys chooses the current row.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { onItemClicked(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { onItemClicked(list_->row(item)); });

    setWindowState(windowState() | Qt::WindowFullScreen);
    init();
}

LanguageDlg::~LanguageDlg() = default;

// Applies and stores the row, then closes the dialog. accept() hides it and sets the result to
// Accepted, which is how the first test recognises a second report of the same tap.
void LanguageDlg::onItemClicked(int row)
{
    // A tap may report both a click and an activation.
    if (result() == QDialog::Accepted && !isVisible())
        return;
    if (row < 0 || row >= Factory<LanguageDescriptor>::instance()->items.size())
        return;
    apply_language(row);
    if (g_pConfig)
        g_pConfig->writeInt("lang", row);
    accept();
}
