#include "LanguageDlg.h"
#include "Config.h"
#include "LanguageDescriptor.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <climits>

LanguageDlg::LanguageDlg(QWidget* parent)
    : Dialog(parent)
    , list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("LanguageDlg"));
    setWindowTitle(tr("Language"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Choose a language"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 3 / 2);
    title->setFont(big);
    layout->addWidget(title);

    list_->setObjectName(QStringLiteral("lwLanguages"));
    list_->setFont(big);
    list_->setSpacing(8);
    const QVector<LanguageDescriptor>& items = Factory<LanguageDescriptor>::instance()->items;
    for (const LanguageDescriptor& language : items)
        list_->addItem(language.name);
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
