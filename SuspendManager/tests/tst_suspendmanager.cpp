/*
 * Drives the power state machine through its public calls and checks the state, the notices and
 * the timer after each step. A Recorder set as the callback keeps what it is told, and can submit
 * a further event while the first is still being handled. The tests share the one instance per
 * process, so cleanup() deletes it after each of them and the next starts awake, with no timeout
 * and no callback.
 */
#include <QElapsedTimer>
#include <QtTest>

#include "SuspendManager.h"

typedef SuspendManager SM;
// Lets the enums travel through QVariant, which addColumn() and QFETCH need for the columns of the
// data tables.
Q_DECLARE_METATYPE(SuspendManager::State)
Q_DECLARE_METATYPE(SuspendManager::Event)

namespace {

// Records every transition; can submit one more event from inside the callback.
struct Recorder : SuspendManagerCallback
{
    QVector<SM::Transition> seen;
    // Kept only to compare which row was handed over; the contents are read from the copies in
    // seen.
    QVector<const SM::Transition*> addresses;
    // No table row carries evLast, so a Recorder left at its defaults never submits anything.
    SM::Event nestedOn = SM::evLast;   // event of the row that triggers the nested call
    SM::Event nestedSend = SM::evLast; // what to submit then

    void onStateChanged(const SM::Transition& t) override
    {
        seen.append(t);
        addresses.append(&t);
        if (t.event == nestedOn && nestedSend != SM::evLast) {
            // Copied out because nestedSend must be cleared before event() runs: that call can
            // enter this function again before it returns.
            SM::Event e = nestedSend;
            nestedSend = SM::evLast; // once
            SM::instanse()->event(e);
        }
    }
};

void bringTo(SM::State s)
{
    // evPowerBtn has a row in both states, so a single press reaches the other one.
    if (SM::instanse()->getState() != s)
        SM::instanse()->event(SM::evPowerBtn);
    QCOMPARE(SM::instanse()->getState(), s);
}

} // namespace

class TestSuspendManager : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot of this name after every test function and every data row. It also ends
    // the use of a Recorder that a test left set, as those live on the test's stack.
    void cleanup() { SM::cleanup(); }

    void freshInstance()
    {
        SM* m = SM::instanse();
        QCOMPARE(SM::instanse(), m);
        QCOMPARE(m->getState(), SM::ssActive);
        QCOMPARE(m->getSuspendTimeout(), 0);
        QVERIFY(!m->isActive());
        // With a timeout of 0 there is nothing to restart, so activity must not arm the timer.
        m->activity();
        QVERIFY(!m->isActive());
        // Without a callback transitions still happen.
        m->event(SM::evFifo);
        QCOMPARE(m->getState(), SM::ssSuspended);
    }

    void transitionTable_data()
    {
        QTest::addColumn<SM::State>("from");
        QTest::addColumn<SM::Event>("event");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<SM::State>("to");
        const SM::State A = SM::ssActive, S = SM::ssSuspended;
        // The rows pair both states with each of the five real events. Where changes is false, the
        // target equals the start.
        QTest::newRow("active powerbtn") << A << SM::evPowerBtn << true << S;
        QTest::newRow("active cover pressed") << A << SM::evSleepCoverPressed << true << S;
        QTest::newRow("active cover released") << A << SM::evSleepCoverReleased << false << A;
        QTest::newRow("active fifo") << A << SM::evFifo << true << S;
        QTest::newRow("active timeout") << A << SM::evTimeout << true << S;
        QTest::newRow("suspended powerbtn") << S << SM::evPowerBtn << true << A;
        QTest::newRow("suspended cover pressed") << S << SM::evSleepCoverPressed << false << S;
        QTest::newRow("suspended cover released") << S << SM::evSleepCoverReleased << true << A;
        QTest::newRow("suspended fifo") << S << SM::evFifo << false << S;
        QTest::newRow("suspended timeout") << S << SM::evTimeout << false << S;
    }

    void transitionTable()
    {
        QFETCH(SM::State, from);
        QFETCH(SM::Event, event);
        QFETCH(bool, changes);
        QFETCH(SM::State, to);

        // Done before the callback is set, so a power press used to get to the start state is not
        // recorded and the size check counts the tested event alone.
        bringTo(from);
        Recorder rec;
        SM::instanse()->setCallBack(&rec);
        SM::instanse()->event(event);
        QCOMPARE(SM::instanse()->getState(), to);
        QCOMPARE(rec.seen.size(), changes ? 1 : 0);
        if (changes) {
            QCOMPARE(rec.seen[0].oldState, from);
            QCOMPARE(rec.seen[0].newState, to);
            QCOMPARE(rec.seen[0].event, event);
        }
        SM::instanse()->setCallBack(nullptr);
    }

    void callbackSeesTheTableRow()
    {
        Recorder rec;
        SM::instanse()->setCallBack(&rec);
        // Three presses go to suspended, active and suspended again. The first and third use the
        // same row, the second uses the opposite one.
        SM::instanse()->event(SM::evPowerBtn);
        SM::instanse()->event(SM::evPowerBtn);
        SM::instanse()->event(SM::evPowerBtn);
        QCOMPARE(rec.seen.size(), 3);
        // The same row is handed over each time, not a copy.
        QCOMPARE(rec.addresses[0], rec.addresses[2]);
        QVERIFY(rec.addresses[0] != rec.addresses[1]);
    }

    void nestedEventFromCallback_data()
    {
        QTest::addColumn<SM::Event>("wake");
        // These are the two events that wake a suspended device.
        QTest::newRow("power button") << SM::evPowerBtn;
        QTest::newRow("cover released") << SM::evSleepCoverReleased;
    }

    void nestedEventFromCallback()
    {
        QFETCH(SM::Event, wake);
        bringTo(SM::ssSuspended);
        Recorder rec;
        rec.nestedOn = wake;
        rec.nestedSend = SM::evSleepCoverPressed;
        SM::instanse()->setCallBack(&rec);
        // The wake event sets ssActive and calls the recorder, which submits evSleepCoverPressed
        // at once. That event has a row only for ssActive, so it would be dropped if the state
        // changed after the callback. The outer call leaves the final ssSuspended alone.
        SM::instanse()->event(wake);
        QCOMPARE(rec.seen.size(), 2);
        QCOMPARE(rec.seen[0].newState, SM::ssActive);
        QCOMPARE(rec.seen[1].event, SM::evSleepCoverPressed);
        QCOMPARE(rec.seen[1].newState, SM::ssSuspended);
        QCOMPARE(SM::instanse()->getState(), SM::ssSuspended);
    }

    void timeoutSuspends()
    {
        Recorder rec;
        SM* m = SM::instanse();
        m->setCallBack(&rec);
        m->setSuspendTimeout(20);
        QCOMPARE(m->getSuspendTimeout(), 20);
        QVERIFY(m->isActive());
        // Runs the event loop while it waits; without that the timer could not expire.
        QTRY_COMPARE(rec.seen.size(), 1);
        QCOMPARE(rec.seen[0].event, SM::evTimeout);
        QCOMPARE(m->getState(), SM::ssSuspended);
        QVERIFY(!m->isActive()); // expires once

        // While asleep activity does not arm the timer, a new timeout does,
        // and its expiry is ignored.
        m->activity();
        QVERIFY(!m->isActive());
        m->setSuspendTimeout(10);
        QVERIFY(m->isActive());
        // An expiry while suspended changes no state and sends no notice, so the stopped timer is
        // its only visible sign.
        QTRY_VERIFY(!m->isActive());
        QCOMPARE(rec.seen.size(), 1);
        QCOMPARE(m->getState(), SM::ssSuspended);
    }

    void activityRestartsOnlyWhileAwakeWithTimeout()
    {
        SM* m = SM::instanse();
        m->setSuspendTimeout(60000);
        // Stopped by hand so that the check below proves a restart. The stored timeout survives
        // stop(), and activity() starts from it.
        m->stop();
        m->activity();
        QVERIFY(m->isActive());
        QCOMPARE(m->interval(), 60000);

        m->setSuspendTimeout(0);
        QVERIFY(!m->isActive());
        m->activity();
        QVERIFY(!m->isActive());
    }

    void cleanupTwiceAndRecreate()
    {
        SM::cleanup();
        SM::cleanup();
        SM* m = SM::instanse();
        // State, timeout and running timer are all moved off their defaults, so anything carried
        // over to the next instance would show.
        m->event(SM::evPowerBtn);
        m->setSuspendTimeout(1000);
        SM::cleanup();
        m = SM::instanse();
        QCOMPARE(m->getState(), SM::ssActive);
        QCOMPARE(m->getSuspendTimeout(), 0);
        QVERIFY(!m->isActive());
    }

    void names()
    {
        QCOMPARE(SM::get_state_name(SM::ssActive), "Active");
        QCOMPARE(SM::get_state_name(SM::ssSuspended), "Suspended");
        QCOMPARE(SM::get_event_name(SM::evPowerBtn), "PowerBtn");
        QCOMPARE(SM::get_event_name(SM::evSleepCoverPressed), "SleepCoverPressed");
        QCOMPARE(SM::get_event_name(SM::evSleepCoverReleased), "SleepCoverReleased");
        QCOMPARE(SM::get_event_name(SM::evFifo), "Fifo");
        QCOMPARE(SM::get_event_name(SM::evTimeout), "Timeout");
    }
};

// Makes a QCoreApplication without a GUI, which gives the timer tests their event loop.
QTEST_GUILESS_MAIN(TestSuspendManager)
#include "tst_suspendmanager.moc"
