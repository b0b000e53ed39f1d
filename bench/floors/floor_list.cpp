// Reference for start-up: the launcher's first screen built as plainly as Qt
// allows (a scroll area of N text buttons in a 14-point font, three icon
// buttons below), painted once, then quit. It shows what drawing that screen
// costs on its own, beside the bare window of floor_window.
//
//   floor_list ICON_DIR N
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString icons = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();

    Window w;
    QFont f = w.font();
    f.setPointSize(14);
    w.setFont(f);
    // Owned by the window through the widget tree.
    auto* layout = new QVBoxLayout(&w);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* contents = new QWidget;
    auto* list = new QVBoxLayout(contents);
    for (int i = 0; i < count; ++i)
        list->addWidget(new QPushButton(QStringLiteral("Application %1").arg(i + 1), contents));
    list->addStretch();
    area->setWidget(contents);
    layout->addWidget(area);
    auto* row = new QHBoxLayout;
    for (const char* name : {"down.png", "settings.png", "close.png"}) {
        auto* button = new QToolButton(&w);
        button->setIcon(QIcon(icons + QLatin1Char('/') + QLatin1String(name)));
        row->addWidget(button);
    }
    layout->addLayout(row);
    w.showFullScreen();
    return app.exec();
}
