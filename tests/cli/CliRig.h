// Runs the real quellin-cli executable against simulated controllers on
// pseudo-terminals: simulators with distinct serial numbers, a data folder
// of its own for backups and pending records, and the process's output.
#pragma once

#include "ControllerSimulator.h"
#include "SettingsFile.h"
#include "SettingsMap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

struct CliRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;

    // One object per line of standard output (--json).
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : out.split('\n'))
            if (!line.trimmed().isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }
    QJsonObject objectFor(const QString &port) const
    {
        for (const QJsonObject &o : objects())
            if (o.value(QStringLiteral("port")).toString() == port)
                return o;
        return {};
    }
};

class CliRig
{
public:
    CliRig() { QDir(scratch.path()).mkpath(QStringLiteral("data")); }
    ~CliRig()
    {
        for (auto &sim : sims)
            sim->stop();
    }

    QString dataFolder() const { return scratch.filePath(QStringLiteral("data")); }
    QString path(const QString &name) const { return scratch.filePath(name); }
    // The archive's folder as the tool finds it through XDG_DATA_HOME.
    QString archiveRoot() const { return dataFolder() + QStringLiteral("/quellin-configurator"); }

    // A controller with the demo memory (layout 2) and serial QL07<n>4012AFF.
    ControllerSimulator *addController()
    {
        auto sim = std::make_unique<ControllerSimulator>(
            scratch.filePath(QStringLiteral("port%1").arg(sims.size())));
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

    // Runs quellin-cli with `arguments` on `ports` (all simulators when
    // null); `during` runs while it does, with the process started.
    CliRun run(const QStringList &arguments, const QString &portList = QString(),
        const std::function<void(QProcess &)> &during = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUELLIN_PORTS"), portList.isNull() ? ports() : portList);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUELLIN_CLI_PATH), arguments);
        CliRun result;
        if (!process.waitForStarted(30000))
            return result;
        if (during)
            during(process);
        result.finished = process.waitForFinished(240000);
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // The settings block in a simulator's memory, as a session reads it.
    static SettingsImage memoryImage(const ControllerSimulator &sim)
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
    static QString memoryMismatch(const ControllerSimulator &sim, const SettingsFileData &data)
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

    std::vector<std::unique_ptr<ControllerSimulator>> sims;

private:
    QTemporaryDir scratch;
};

// Waits without an event loop until `condition` holds.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}
