/*
 * Turns events into state changes by looking them up in a small transition table. Callers and the
 * object's own timer submit to the same event(), so an expiry follows the path of a button press.
 */
#include "SuspendManager.h"

SuspendManager* SuspendManager::pManager = nullptr;

SuspendManager* SuspendManager::instanse()
{
    if (!pManager)
        pManager = new SuspendManager();
    return pManager;
}

void SuspendManager::cleanup()
{
    delete pManager;
    pManager = nullptr;
}

SuspendManager::SuspendManager() : QTimer(nullptr), pCallback_(nullptr), state(ssActive), suspendTimeout_(0)
{
    setSingleShot(true);
    transitions.append(Transition(ssActive, ssSuspended, evPowerBtn));
    transitions.append(Transition(ssActive, ssSuspended, evSleepCoverPressed));
    transitions.append(Transition(ssActive, ssSuspended, evFifo));
    transitions.append(Transition(ssActive, ssSuspended, evTimeout));
    transitions.append(Transition(ssSuspended, ssActive, evPowerBtn));
    transitions.append(Transition(ssSuspended, ssActive, evSleepCoverReleased));
}

SuspendManager::~SuspendManager() = default;

void SuspendManager::event(Event e)
{
    for (const Transition& row : qAsConst(transitions)) {
        if (row.oldState == state && row.event == e) {
            // The state changes before the callback, so a nested event()
            // from inside it sees the new state.
            state = row.newState;
            if (pCallback_)
                pCallback_->onStateChanged(row);
            // One event takes one step. Going on after evPowerBtn had moved ssActive to
            // ssSuspended would match the later evPowerBtn row and wake again.
            return;
        }
    }
}

void SuspendManager::setSuspendTimeout(int val)
{
    suspendTimeout_ = val;
    if (val == 0)
        stop();
    else
        start(val);
}

void SuspendManager::activity()
{
    if (suspendTimeout_ != 0 && state == ssActive)
        start(suspendTimeout_);
}

void SuspendManager::setCallBack(SuspendManagerCallback* pCallback)
{
    pCallback_ = pCallback;
}

// Replaces QTimer's handler, so an expiry does not emit timeout().
void SuspendManager::timerEvent(QTimerEvent*)
{
    // Single-shot semantics of the base: stop before reacting.
    stop();
    // Comes after stop(), so a timer that the callback starts anew keeps running.
    event(evTimeout);
}
