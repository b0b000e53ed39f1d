#include "PlatformFunction.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

PlatformFunction platform_function(const char* name)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    // The interface hands out every function as void *(); the step to
    // void (*)() is the generic function pointer the compiler accepts a cast
    // from.
    return reinterpret_cast<PlatformFunction>(native->nativeResourceFunctionForIntegration(name));
}
