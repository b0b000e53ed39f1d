/*
 * Packs a whole main() into one macro, so a test program names its test class once at file scope
 * and gets its environment, platform, application and test run in a fixed order. The root variable
 * and the platform maker are set before Application is constructed, and the test object is made
 * only once init() has succeeded. A failed init() ends the program with 1 before a test has run.
 */
#pragma once

// main() for the launcher's test programs: the real Application on a root
// folder of its own, as the program has it, with every key stored in that
// root's launcher.ini.

#include <QTemporaryDir>
#include <QtTest>

#include "Application.h"
#include "Platform.h"
#include "SimulatedPlatform.h"

// root is declared before app, so it is destroyed after it and the temporary folder outlasts the
// application. A non-empty QUILLWORKS_ROOT from the caller wins over that folder.
#define LAUNCHER_TEST_MAIN(TestClass)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir root;                                                                                            \
        if (qEnvironmentVariableIsEmpty("QUILLWORKS_ROOT"))                                                            \
            qputenv("QUILLWORKS_ROOT", root.path().toLocal8Bit());                                                     \
        Platform::setMaker([]() -> Platform* { return new SimulatedPlatform; });                                       \
        Application app(argc, argv);                                                                                   \
        QCoreApplication::setApplicationName("launcher");                                                              \
        if (!app.init())                                                                                               \
            return 1;                                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
