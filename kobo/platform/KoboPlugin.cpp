/*
 * Gives Qt a new KoboIntegration, which Qt then owns, when the platform name is "kobo" in any
 * letter case, and null for another name.
 */
#include "KoboIntegration.h"

#include <qpa/qplatformintegrationplugin.h>

// Loaded by Qt for QT_QPA_PLATFORM=kobo.
class KoboPlugin : public QPlatformIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "kobo.json")
public:
    QPlatformIntegration* create(const QString& system, const QStringList& options) override
    {
        if (system.compare(QLatin1String("kobo"), Qt::CaseInsensitive) == 0)
            return new KoboIntegration(options);
        return nullptr;
    }
};

#include "KoboPlugin.moc"
