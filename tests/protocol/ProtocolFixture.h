// A simulated controller on a pseudo-terminal with the main window's link
// and the memory protocol opened on it. The link is checked once on start,
// and the transcript then starts empty, so a test sees only its own bytes.
// Destruction closes the link before the simulator stops.
#pragma once

#include "ControllerSimulator.h"
#include "MemoryProtocol.h"
#include "SerialLink.h"

#include <QByteArray>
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
    ~ProtocolFixture() { link.close(); }

    // Starts the simulator, opens the link on it and checks the link.
    bool start()
    {
        if (!sim.start())
            return false;
        link.setDevice(sim.portPath());
        if (!link.open() || !protocol.PrepareAccess())
            return false;
        sim.clearTranscript();
        log.clear();
        return true;
    }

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

    // The chunks in which the host's bytes reached the controller, up to the
    // first answer.
    QList<ControllerSimulator::Event> firstHostChunks() const
    {
        QList<ControllerSimulator::Event> chunks;
        for (const ControllerSimulator::Event &e : sim.transcript()) {
            if (!e.fromHost)
                break;
            chunks << e;
        }
        return chunks;
    }
};
