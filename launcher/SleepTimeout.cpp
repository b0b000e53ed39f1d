#include "SleepTimeout.h"

#include <QByteArray>
#include <climits>

#include "Config.h"
#include "Log.h"
#include "SuspendManager.h"

int apply_sleep_timeout()
{
    bool ok = false;
    int minuteMs = qEnvironmentVariableIntValue("QUILLWORKS_MINUTE_MS", &ok);
    if (!ok || minuteMs <= 0)
        minuteMs = 60000;

    int minutes = g_pConfig->readInt("sleep_timeout", 10, INT_MIN, INT_MAX);
    // Past 35791 minutes the milliseconds no longer fit an int; a negative
    // value means nothing sensible. Both switch the inactivity suspend off.
    if (minutes < 0 || minutes > INT_MAX / minuteMs)
        minutes = 0;
    SuspendManager::instanse()->setSuspendTimeout(minutes * minuteMs);
    g_pLog->write(1, 0, "Sleep timeout: %d", minutes);
    return minutes;
}
