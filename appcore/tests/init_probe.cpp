// Starts the support library as the launcher does; exits 1 when init() fails.
#include "Application.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("launcher"));
    return app.init() ? 0 : 1;
}
