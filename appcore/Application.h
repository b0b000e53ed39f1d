#pragma once

#include "AppCoreGlobal.h"
#include <QApplication>

// The process's application object. It also carries the input layer of
// InputServer: the key filter and the closed input devices act in notify().
class APPCORE_EXPORT Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // Brings up the root directory, g_pConfig, g_pLog (levels from
    // "log_level"), Platform::get(), the language list and the translator of
    // the stored "lang". Returns false, with one line on stderr, when the root
    // directory does not exist or is not a directory.
    bool init();

    bool notify(QObject* receiver, QEvent* event) override;
};
