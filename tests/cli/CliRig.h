// Runs quellin-cli's commands against simulated controllers with distinct
// serial numbers, with a data folder of its own for backups and pending
// records. The commands run inside the test's process and the controllers
// with them, on the virtual clock; built with QUELLIN_WIRE_SPEED, the real
// executable runs against controllers on pseudo-terminals at wire speed.
#pragma once

#include "ControllerSimulator.h"
#include "InProcessController.h"
#include "RunningCli.h"
#include "SettingsArchive.h"
#include "SettingsFile.h"
#include "SettingsMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

// After QtTest: its waits count in virtual milliseconds.
#include "VirtualTime.h"

#ifdef QUELLIN_WIRE_SPEED
using SimulatedController = ControllerSimulator;
#else
using SimulatedController = InProcessController;
#endif

class CliRig
{
public:
    CliRig()
    {
        QDir(scratch.path()).mkpath(QStringLiteral("data"));
#ifndef QUELLIN_WIRE_SPEED
        TestSupport::useVirtualClock();
        // As the executable names itself: the window's data folder.
        QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));
#endif
    }
    ~CliRig()
    {
        for (auto &sim : sims)
            sim->stop();
    }

    QString dataFolder() const
    {
        return scratch.filePath(QStringLiteral("data"));
    }
    QString path(const QString &name) const
    {
        return scratch.filePath(name);
    }
    // The archive's folder as the tool finds it through XDG_DATA_HOME.
    QString archiveRoot() const
    {
        return dataFolder() + QStringLiteral("/quellin-configurator");
    }

    // A controller with the demo memory (layout 2) and serial QL07<n>4012AFF.
    SimulatedController *addController()
    {
#ifdef QUELLIN_WIRE_SPEED
        auto sim = std::make_unique<ControllerSimulator>(
            scratch.filePath(QStringLiteral("port%1").arg(sims.size())));
#else
        auto sim = std::make_unique<InProcessController>(TestSupport::useVirtualClock());
#endif
        if (!sim->start())
            return nullptr;
        sim->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY));
        sim->setIdMemory(14, QByteArray("LQ704") + char('0' + sims.size()));
        sims.push_back(std::move(sim));
        return sims.back().get();
    }
    static QString serialOf(int index)
    {
        return QStringLiteral("QL07%1").arg(index) + QStringLiteral("4012AFF");
    }

    QString ports() const
    {
        QStringList names;
        for (const auto &sim : sims)
            names << sim->portPath();
        return names.join(QLatin1Char(','));
    }

    // Starts quellin-cli with `arguments` on `ports` (all simulators when null).
    std::unique_ptr<RunningCli> start(
        const QStringList &arguments, const QString &portList = QString()) const
    {
        const RunningCli::Environment environment { portList.isNull() ? ports() : portList,
            dataFolder(), terminalColumns };
#ifdef QUELLIN_WIRE_SPEED
        return startCliProcess(QStringLiteral(QUELLIN_CLI_PATH), arguments, environment);
#else
        return startCliInProcess(arguments, environment);
#endif
    }

    // Runs quellin-cli to its end; `during` runs while it does.
    CliRun run(const QStringList &arguments, const QString &portList = QString(),
        const std::function<void(RunningCli &)> &during = {}) const
    {
        const std::unique_ptr<RunningCli> cli = start(arguments, portList);
        if (during)
            during(*cli);
        return cli->finish();
    }

    // The settings block in a simulator's memory, as a session reads it.
    static SettingsImage memoryImage(const SimulatedControllerBase &sim)
    {
        SettingsImage image;
        image.layout = int(uchar(sim.settingsMemory(1, 1).at(0)));
        const int count = SettingsMap::FieldCount(image.layout);
        for (int i = 0; i < count; ++i) {
            const SettingsMap::SettingsField field = SettingsMap::SettingsTable[size_t(i)];
            const QByteArray bytes = sim.settingsMemory(field.offset, field.width);
            quint32 value = 0;
            for (int b = field.width - 1; b >= 0; --b)
                value = (value << 8) | uchar(bytes.at(b));
            image.set(field.offset, value);
        }
        return image;
    }

    // Whether the simulator's memory holds every setting of `data` byte for byte.
    static QString memoryMismatch(const SimulatedControllerBase &sim, const SettingsFileData &data)
    {
        for (const QString &key : SettingsFile::settingKeys(data.image.layout)) {
            const int offset = SettingsFile::offsetOfKey(key);
            const int width = offset == SettingsMap::OffsetVoltage ? 2 : 1;
            const QByteArray bytes = sim.settingsMemory(offset, width);
            QByteArray wanted;
            for (int b = 0; b < width; ++b)
                wanted += char((data.image.value(offset) >> (8 * b)) & 0xFF);
            if (bytes != wanted)
                return key;
        }
        return {};
    }

    // A settings file with the demo controller's settings changed here and there.
    QString changedFile(const QString &name, SettingsFileData *data = nullptr)
    {
        SettingsFileData file;
        file.image = SettingsFile::normalized(memoryImage(*sims.front()));
        file.image.set(SettingsMap::OffsetThreshold, 64);
        file.image.set(SettingsMap::OffsetFreq1, 3);
        file.image.set(SettingsMap::OffsetVoltage, 125);
        file.image.set(SettingsMap::OffsetCurrent1, 55);
        file.serial = QStringLiteral("QL0724012AFF");
        file.saved = QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC);
        QString error;
        const QString filePath = path(name);
        if (!SettingsFile::write(filePath, file, &error))
            qWarning("%s", qPrintable(error));
        if (data)
            *data = file;
        return filePath;
    }

    // A save of changedFile() to the first controller that was cut off
    // before any store: its pending record, left in the data folder. Returns
    // the path of the record, empty when it could not be written.
    QString recordCutSave(SettingsFileData *cut)
    {
        changedFile(QStringLiteral("changed.json"), cut);
        cut->serial = serialOf(0);
        SettingsArchive archive(archiveRoot());
        QString error;
        if (!archive.recordPending(*cut, &error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
        return archive.pendingPath(cut->serial);
    }

    std::vector<std::unique_ptr<SimulatedController>> sims;
    // In process: the command runs on a terminal of these columns (0: none).
    int terminalColumns = 0;

private:
    QTemporaryDir scratch;
};
