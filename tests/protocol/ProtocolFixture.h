// The simulated controller in process on the virtual clock, with the main
// window's link and the memory protocol opened on it. The link is checked
// once on start, and the transcript then starts empty, so a test sees only
// its own bytes. Destruction closes the link before the controller goes.
#pragma once

#include "Clock.h"
#include "ControllerLink.h"
#include "InProcessController.h"
#include "MemoryProtocol.h"

#include <QByteArray>
#include <QStringList>
#include <QtTest>

#include "VirtualTime.h" // after QtTest: its waits count in virtual time
#include "WireFixtures.h"

struct ProtocolFixture {
    InProcessController sim { TestSupport::useVirtualClock() };
    ControllerLink link;
    MemoryProtocol protocol { link };
    QStringList log;

    ProtocolFixture()
    {
        QObject::connect(
            &protocol, &MemoryProtocol::logText, [this](const QString &text) { log << text; });
    }
    ~ProtocolFixture() { link.close(); }

    // Starts the controller, opens the link on it and checks the link.
    bool start()
    {
        // The pause the tests were written for on a loaded machine; tests
        // that time the pause itself set the program's own.
        protocol.setReplyPauseMs(LoadedReplyPauseMs);
        if (!sim.start())
            return false;
        link.setDevice(sim.portPath());
        if (!link.open() || !protocol.PrepareAccess())
            return false;
        sim.clearTranscript();
        log.clear();
        return true;
    }

    static constexpr int LoadedReplyPauseMs = 500;

    // The exchange as alternating turns ("> A0003", "< A:0003OK\n").
    QList<QByteArray> conversation() const { return TestSupport::conversation(sim.transcript()); }

    // The host's writes as they reached the controller: when (ns, on the
    // clock), and which bytes.
    struct Write {
        qint64 ns;
        QByteArray bytes;
    };
    QList<Write> hostWrites() const
    {
        QList<Write> writes;
        for (const InProcessController::Event &e : sim.transcript())
            if (e.fromHost)
                writes.append(Write { e.ms * 1000000, e.bytes });
        return writes;
    }

    // Milliseconds on the clock since it was made.
    class Stopwatch
    {
    public:
        qint64 elapsed() const { return Clock::instance().now() - started; }

    private:
        qint64 started = Clock::instance().now();
    };
};
