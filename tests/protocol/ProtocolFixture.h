// A simulated controller on a pseudo-terminal with the main window's link
// and the memory protocol opened on it. The link is checked once on start,
// and the transcript then starts empty, so a test sees only its own bytes.
// Destruction closes the link before the simulator stops.
#pragma once

#include "ControllerSimulator.h"
#include "HostWrites.h"
#include "LocalSerialPort.h"
#include "MemoryProtocol.h"
#include "SerialLink.h"

#include <QByteArray>
#include <QSerialPort>
#include <QStringList>

struct ProtocolFixture {
    ControllerSimulator sim;
    SerialLink link;
    MemoryProtocol protocol { link };
    QStringList log;

    ProtocolFixture()
    {
        QObject::connect(
            &protocol, &MemoryProtocol::logText, [this](const QString &text) { log << text; });
    }
    ~ProtocolFixture()
    {
        HostWrites::tap(-1);
        link.close();
    }

    // Starts the simulator, opens the link on it and checks the link.
    bool start()
    {
        // A pseudo-terminal on a busy machine can deliver later than the
        // controller's 110 ms; tests that do not time the pause itself allow
        // for that.
        protocol.setReplyPauseMs(LoadedReplyPauseMs);
        if (!sim.start())
            return false;
        link.setDevice(sim.portPath());
        if (!link.open())
            return false;
        // The link check is not under test here: a late answer to it on a
        // busy machine is not a reason to give up.
        bool checked = false;
        for (int attempt = 0; attempt < 3 && !checked; ++attempt)
            checked = protocol.PrepareAccess();
        if (!checked)
            return false;
        sim.clearTranscript();
        log.clear();
        HostWrites::tap(int(qobject_cast<LocalSerialPort *>(link.port())->serialPort()->handle()));
        return true;
    }

    static constexpr int LoadedReplyPauseMs = 500;

    // The exchange as alternating turns: "> " + bytes the host sent in a
    // row, "< " + bytes the controller answered in a row.
    QList<QByteArray> conversation() const
    {
        QList<QByteArray> turns;
        bool lastFromHost = false;
        for (const ControllerSimulator::Event &e : sim.transcript()) {
            if (turns.isEmpty() || e.fromHost != lastFromHost)
                turns << QByteArray(e.fromHost ? "> " : "< ");
            turns.last() += e.bytes;
            lastFromHost = e.fromHost;
        }
        return turns;
    }
};
