#pragma once

#include <QTimer>
#include <QVector>

#include "PowerStateGlobal.h"

class SuspendManagerCallback;

// The device's two-state power state machine. It is also the inactivity
// timer: each expiry submits evTimeout. One instance per process.
class POWERSTATE_EXPORT SuspendManager : public QTimer
{
public:
    enum State { ssActive = 0, ssSuspended = 1, ssLast = 2 };
    enum Event {
        evPowerBtn = 0,
        evSleepCoverPressed = 1,
        evSleepCoverReleased = 2,
        evFifo = 3,
        evTimeout = 4,
        evLast = 5
    };

    struct Transition
    {
        Transition() : oldState(ssActive), newState(ssActive), event(evLast) {}
        Transition(State os, State ns, Event e) : oldState(os), newState(ns), event(e) {}
        State oldState;
        State newState;
        Event event;
    };

    // The one instance; created on first use.
    static SuspendManager* instanse();
    // Deletes the instance, if any; the next instanse() makes a fresh one.
    static void cleanup();

    // Submits an event. On a matching row the state changes first, then the
    // callback runs (it may submit events itself); otherwise nothing happens.
    void event(Event e);
    // Milliseconds of inactivity before evTimeout; 0 stops the timer, any
    // other value (re)starts it in either state.
    void setSuspendTimeout(int val);
    int getSuspendTimeout() const { return suspendTimeout_; }
    // User activity: restarts the timer while awake and a timeout is set.
    void activity();
    // The receiver of state changes; not owned. Null switches notices off.
    void setCallBack(SuspendManagerCallback* pCallback);

    State getState() const { return state; }

    static const char* get_state_name(State s)
    {
        switch (s) {
        case ssActive: return "Active";
        case ssSuspended: return "Suspended";
        default: return "";
        }
    }

    static const char* get_event_name(Event e)
    {
        switch (e) {
        case evPowerBtn: return "PowerBtn";
        case evSleepCoverPressed: return "SleepCoverPressed";
        case evSleepCoverReleased: return "SleepCoverReleased";
        case evFifo: return "Fifo";
        case evTimeout: return "Timeout";
        default: return "";
        }
    }

protected:
    ~SuspendManager() override;

private:
    SuspendManager();
    void timerEvent(QTimerEvent* e) override;

    static SuspendManager* pManager;
    SuspendManagerCallback* pCallback_;
    QVector<Transition> transitions;
    State state;
    int suspendTimeout_;
};

// Receives every state change of the SuspendManager.
class SuspendManagerCallback
{
public:
    virtual ~SuspendManagerCallback() {}
    virtual void onStateChanged(const SuspendManager::Transition& t) = 0;
};
