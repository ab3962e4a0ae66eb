// Backups and the pending record in the user's data folder: a serial number
// from outside never becomes a path nor shares a folder (case ignored), the
// 51st backup removes the oldest, backups list newest first in the order they
// were made whatever the clock says and keep what the window would store, two
// programs never overwrite each other's backup, and the pending record lives
// from before a write until it is verified.
#include "SettingsArchive.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

namespace
{

SettingsFileData controllerBlock(const QString &serial)
{
    SettingsFileData data;
    data.serial = serial;
    data.image.layout = 2;
    data.image.fields = { { 3, 3 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 125 },
        { 22, 125 }, { 35, 0 }, { 36, 55 }, { 37, 100 }, { 38, 50 } };
    data.saved = QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC);
    return data;
}

const QDateTime Noon(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

} // namespace

class TestSettingsArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderName_data();
    void folderName();
    void defaultRootIsTheDataFolder();
    void backupsRotate();
    void backupsKeepTheirOrderWhateverTheClock_data();
    void backupsKeepTheirOrderWhateverTheClock();
    void backupsOfTwoProgramsAtOnce();
    void backupsListAndKeepTheControllersBytes();
    void pendingLifecycle();
    void aroundAWrite();
    void checkPending_data();
    void checkPending();

private:
    QTemporaryDir scratch;
};

void TestSettingsArchive::initTestCase()
{
    QVERIFY(scratch.isValid());
}

void TestSettingsArchive::folderName_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");

    QTest::newRow("hex") << QStringLiteral("BADCFE012AFF") << QStringLiteral("BADCFE012AFF");
    QTest::newRow("dash") << QStringLiteral("LX-710-7") << QStringLiteral("LX-710-7");
    QTest::newRow("empty") << QString() << QStringLiteral("_");
    QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("_2e_2e");
    QTest::newRow("path") << QStringLiteral("../../etc/passwd")
                          << QStringLiteral("_2e_2e_2f_2e_2e_2f_65_74_63_2f_70_61_73_73_77_64");
    QTest::newRow("windows path") << QStringLiteral("C:\\x") << QStringLiteral("C_3a_5c_78");
    QTest::newRow("underscore") << QStringLiteral("A_B") << QStringLiteral("A_5fB");
    QTest::newRow("blank and nul")
        << QStringLiteral("A B") + QChar(0) << QStringLiteral("A_20B_00");
    QTest::newRow("non-ASCII") << QStringLiteral("Ä") << QStringLiteral("_c3_84");
    QTest::newRow("device name") << QStringLiteral("CON") << QStringLiteral("CON_");
    // Lower-case letters are escaped: file systems that ignore case keep
    // "abc" and "ABC" apart.
    QTest::newRow("lower case") << QStringLiteral("con") << QStringLiteral("_63_6f_6e");
    QTest::newRow("mixed case") << QStringLiteral("LQ70a") << QStringLiteral("LQ70_61");
    QTest::newRow("port name") << QStringLiteral("COM1") << QStringLiteral("COM1_");
    QTest::newRow("long") << QString(100, QLatin1Char('A'))
                          << QString(46, QLatin1Char('A')) + QStringLiteral("_~")
            + QString::fromLatin1(
                QCryptographicHash::hash(QByteArray(100, 'A'), QCryptographicHash::Sha256)
                    .toHex()
                    .left(16));
}

void TestSettingsArchive::folderName()
{
    QFETCH(QString, serial);
    QFETCH(QString, name);
    const QString folder = SettingsArchive::folderName(serial);
    QCOMPARE(folder, name);
    QVERIFY(folder.size() <= 64);
    QVERIFY(!folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\')));
    // The same serial number in capitals has the same folder only when it
    // is the same serial number, even compared without case.
    const QString upper = serial.toUpper();
    QCOMPARE(SettingsArchive::folderName(upper).compare(folder, Qt::CaseInsensitive) == 0,
        upper == serial);

    // It stays one folder below backups/ and one file in pending/.
    SettingsArchive archive(scratch.path());
    QCOMPARE(QFileInfo(archive.backupFolder(serial)).absolutePath(),
        QDir(scratch.path()).absoluteFilePath(QStringLiteral("backups")));
    QCOMPARE(QFileInfo(archive.pendingPath(serial)).absolutePath(),
        QDir(scratch.path()).absoluteFilePath(QStringLiteral("pending")));
}

void TestSettingsArchive::defaultRootIsTheDataFolder()
{
    // Every test has a data folder of its own (TestDataFolder.cpp).
    const QString root = SettingsArchive().root();
    QCOMPARE(root, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(root.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/')));
    QVERIFY(root.contains(QStringLiteral("quellin-test-data-")));
}

void TestSettingsArchive::backupsRotate()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsArchive archive(root.path());
    const SettingsFileData block = controllerBlock(QStringLiteral("BADCFE012AFF"));
    QString error;
    QStringList paths;
    for (int i = 0; i < SettingsArchive::MaxBackups; ++i) {
        QString path;
        QVERIFY2(archive.keepBackup(block, Noon.addSecs(i * 60), &error, &path), qPrintable(error));
        paths << path;
    }
    QCOMPARE(archive.backups(block.serial).size(), 50);
    QVERIFY(QFileInfo::exists(paths.first()));

    // The 51st removes the oldest, and only it.
    QString newest;
    QVERIFY(archive.keepBackup(block, Noon.addSecs(50 * 60), &error, &newest));
    const QList<SettingsArchive::Backup> kept = archive.backups(block.serial);
    QCOMPARE(kept.size(), 50);
    QVERIFY(!QFileInfo::exists(paths.first()));
    QVERIFY(QFileInfo::exists(paths.at(1)));
    QCOMPARE(kept.first().path, newest);
    QCOMPARE(kept.first().time, Noon.addSecs(50 * 60));
    QCOMPARE(kept.last().path, paths.at(1));

    // Another controller's backups are its own.
    QVERIFY(archive.keepBackup(controllerBlock(QStringLiteral("0123")), Noon, &error));
    QCOMPARE(archive.backups(QStringLiteral("0123")).size(), 1);
    QCOMPARE(archive.backups(block.serial).size(), 50);
}

void TestSettingsArchive::backupsKeepTheirOrderWhateverTheClock_data()
{
    QTest::addColumn<qint64>("lastStepSecs"); // the clock's step before the last backup
    QTest::addColumn<bool>("older"); // backups named by their time alone are there

    QTest::newRow("clock set back a day") << qint64(-86400) << false;
    QTest::newRow("clock back near the first backup's time") << qint64(-49 * 60 + 30) << false;
    QTest::newRow("clock set back, older backups there") << qint64(-86400) << true;
    QTest::newRow("clock on time, older backups there") << qint64(60) << true;
}

void TestSettingsArchive::backupsKeepTheirOrderWhateverTheClock()
{
    QFETCH(qint64, lastStepSecs);
    QFETCH(bool, older);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsArchive archive(root.path());
    SettingsFileData block = controllerBlock(QStringLiteral("BADCFE012AFF"));
    QString error;
    QStringList made; // oldest first
    if (older) {
        // Named by a time later than any below: still older than them all.
        QVERIFY(QDir().mkpath(archive.backupFolder(block.serial)));
        for (const char *name : { "20300101T000000.000Z.json", "20300102T000000.000Z.json" }) {
            const QString path
                = archive.backupFolder(block.serial) + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(SettingsFile::write(path, block, &error));
            made << path;
        }
    }
    const int taken = SettingsArchive::MaxBackups - int(made.size());
    QDateTime clock = Noon;
    for (int i = 0; i < taken; ++i) {
        block.image.set(8, quint32(100 + i));
        QString path;
        QVERIFY2(archive.keepBackup(block, clock, &error, &path), qPrintable(error));
        made << path;
        clock = clock.addSecs(60);
    }
    QCOMPARE(archive.backups(block.serial).size(), SettingsArchive::MaxBackups);

    // The clock jumps; the next backup is the newest all the same, and the
    // one that goes is the oldest made.
    clock = clock.addSecs(lastStepSecs - 60);
    block.image.set(8, 300);
    QString last;
    QVERIFY2(archive.keepBackup(block, clock, &error, &last), qPrintable(error));
    QVERIFY(QFileInfo::exists(last));
    QVERIFY(!QFileInfo::exists(made.first()));
    made.removeFirst();
    made << last;

    const QList<SettingsArchive::Backup> kept = archive.backups(block.serial);
    QStringList listed;
    for (const SettingsArchive::Backup &backup : kept)
        listed.prepend(backup.path);
    QCOMPARE(listed, made);
    // Each still shows the time it was taken at.
    QCOMPARE(kept.first().time, clock);
    QCOMPARE(SettingsFile::read(kept.first().path).data.image.value(8), 300u);
    if (older)
        QCOMPARE(kept.last().time, QDateTime(QDate(2030, 1, 2), QTime(0, 0), Qt::UTC));
}

void TestSettingsArchive::backupsOfTwoProgramsAtOnce()
{
    // Eight programs (archives on one folder) keep backups of the same
    // controller at the same moment, more than are kept: none overwritten,
    // each numbered once, the newest MaxBackups kept and nothing else left.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    constexpr int Programs = 8;
    constexpr int Each = 10;
    std::atomic<int> failures { 0 };
    auto keep = [&](int program) {
        SettingsArchive archive(root.path());
        SettingsFileData block = controllerBlock(QStringLiteral("BADCFE012AFF"));
        for (int i = 0; i < Each; ++i) {
            block.image.set(8, quint32(program * 100 + i));
            QString error;
            if (!archive.keepBackup(block, Noon, &error))
                ++failures;
        }
    };
    std::vector<std::thread> programs;
    for (int program = 1; program <= Programs; ++program)
        programs.emplace_back(keep, program);
    for (std::thread &program : programs)
        program.join();
    QCOMPARE(int(failures), 0);

    const SettingsArchive archive(root.path());
    const QList<SettingsArchive::Backup> kept = archive.backups(QStringLiteral("BADCFE012AFF"));
    QCOMPARE(kept.size(), SettingsArchive::MaxBackups);
    QSet<quint32> voltages;
    for (int i = 0; i < kept.size(); ++i) {
        QCOMPARE(kept.at(i).sequence, qint64(Programs * Each - i));
        voltages.insert(SettingsFile::read(kept.at(i).path).data.image.value(8));
    }
    QCOMPARE(int(voltages.size()), SettingsArchive::MaxBackups);
    const QDir folder(archive.backupFolder(QStringLiteral("BADCFE012AFF")));
    // No file under its first name, and the lock's file gone with the lock.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), SettingsArchive::MaxBackups);
}

void TestSettingsArchive::backupsListAndKeepTheControllersBytes()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsArchive archive(root.path());
    const QString serial = QStringLiteral("BADCFE012AFF");
    QVERIFY(archive.backups(serial).isEmpty());

    // Two in the same millisecond both stay, in order.
    SettingsFileData first = controllerBlock(serial);
    SettingsFileData second = controllerBlock(serial);
    second.image.set(8, 105);
    QString error, firstPath, secondPath;
    QVERIFY(archive.keepBackup(first, Noon, &error, &firstPath));
    QVERIFY(archive.keepBackup(second, Noon, &error, &secondPath));
    QVERIFY(firstPath != secondPath);
    QList<SettingsArchive::Backup> list = archive.backups(serial);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).path, secondPath);
    QCOMPARE(list.at(0).time, Noon.addMSecs(1));
    QCOMPARE(list.at(1).path, firstPath);
    QCOMPARE(SettingsFile::read(secondPath).data.image.value(8), 105u);

    // Files the user put there are neither listed nor removed.
    const QString mine = archive.backupFolder(serial) + QStringLiteral("/my-good-settings.json");
    QVERIFY(QFile::copy(firstPath, mine));
    QCOMPARE(archive.backups(serial).size(), 2);

    // A block the window cannot show as it is (a threshold between steps, a
    // current of 0, an activation code without an item, option bits no box
    // has) is kept byte for byte, so that writing it back restores it.
    SettingsFileData odd = controllerBlock(serial);
    odd.image.set(4, 63);
    odd.image.set(7, 0x89);
    odd.image.set(35, 0xF3);
    odd.image.set(36, 0);
    QString oddPath;
    QVERIFY2(archive.keepBackup(odd, Noon.addDays(1), &error, &oddPath), qPrintable(error));
    const SettingsFile::ReadResult read = SettingsFile::read(oddPath);
    QVERIFY2(read.ok, qPrintable(read.error));
    QVERIFY(read.data.exact);
    QCOMPARE(read.data.image, odd.image);
    QCOMPARE(read.data.image.value(22), 125u);
    QCOMPARE(read.data.serial, serial);
    QCOMPARE(read.data.saved, Noon.addDays(1));
    QVERIFY(QFileInfo::exists(mine));
}

void TestSettingsArchive::pendingLifecycle()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsArchive archive(root.path());
    const QString serial = QStringLiteral("BADCFE012AFF");
    QVERIFY(!archive.hasPending(serial));
    QVERIFY(!archive.pending(serial).ok);
    QVERIFY(archive.removePending(serial)); // nothing to remove is no failure

    SettingsFileData writing = controllerBlock(serial);
    writing.image.set(8, 300);
    QString error;
    QVERIFY2(archive.recordPending(writing, &error), qPrintable(error));
    QVERIFY(archive.hasPending(serial));
    // Recorded byte for byte, as a write stores it.
    writing.exact = true;
    QCOMPARE(archive.pending(serial).data, writing);
    QVERIFY(!archive.hasPending(QStringLiteral("0123")));

    // A second write replaces the record.
    writing.image.set(8, 105);
    QVERIFY(archive.recordPending(writing, &error));
    QCOMPARE(archive.pending(serial).data.image.value(8), 105u);

    QVERIFY(archive.removePending(serial));
    QVERIFY(!archive.hasPending(serial));

    // A damaged record is refused with the reader's message, never applied.
    QVERIFY(archive.recordPending(writing, &error));
    QFile file(archive.pendingPath(serial));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"format\": \"quellin-settings\", \"vers");
    file.close();
    const SettingsFile::ReadResult damaged = archive.pending(serial);
    QVERIFY(!damaged.ok);
    QVERIFY2(damaged.error.startsWith(QStringLiteral("The file is not JSON text")),
        qPrintable(damaged.error));

    // The record holds what a write stores, even a value the window cannot
    // show; a value beyond its field is not recorded.
    writing.image.set(4, 63);
    QVERIFY2(archive.recordPending(writing, &error), qPrintable(error));
    QCOMPARE(archive.pending(serial).data.image.value(4), 63u);
    writing.image.set(4, 256);
    QVERIFY(!archive.recordPending(writing, &error));
    QCOMPARE(error.left(27), QStringLiteral("\"accelerometer_threshold\": "));
}

void TestSettingsArchive::aroundAWrite()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsArchive archive(root.path());
    const QString serial = QStringLiteral("BADCFE012AFF");
    const SettingsImage lastRead = controllerBlock(serial).image;
    SettingsImage writing = lastRead;
    writing.set(8, 300);
    QString error;
    QVERIFY2(archive.beforeWrite(serial, lastRead, writing, Noon, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    const QList<SettingsArchive::Backup> kept = archive.backups(serial);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(SettingsFile::read(kept.first().path).data.image, lastRead);
    QCOMPARE(archive.pending(serial).data.image, writing);

    // Nothing read yet: no backup, but the record.
    QVERIFY(archive.beforeWrite(QStringLiteral("0123"), SettingsImage(), writing, Noon, &error));
    QVERIFY(archive.backups(QStringLiteral("0123")).isEmpty());
    QVERIFY(archive.hasPending(QStringLiteral("0123")));

    // A data folder that cannot be written: no record, and it says why.
    QTemporaryDir blocked;
    QVERIFY(blocked.isValid());
    QFile file(blocked.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    SettingsArchive nowhere(blocked.filePath(QStringLiteral("file")));
    QVERIFY(!nowhere.beforeWrite(serial, lastRead, writing, Noon, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create the folder ")), qPrintable(error));

    // No backup can be kept (a file where its folder should be): that
    // refuses the write too, and no record is left to be offered later.
    QTemporaryDir noBackups;
    QVERIFY(noBackups.isValid());
    QFile inTheWay(noBackups.filePath(QStringLiteral("backups")));
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    SettingsArchive pendingOnly(noBackups.path());
    error.clear();
    QVERIFY(!pendingOnly.beforeWrite(serial, lastRead, writing, Noon, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create the folder ")), qPrintable(error));
    QVERIFY(!pendingOnly.hasPending(serial));
}

// How the record on disk is spoilt before the controller's block is compared.
enum class Spoilt { No, Damaged, NewerVersion, Unreadable };

void TestSettingsArchive::checkPending_data()
{
    QTest::addColumn<int>("blockVoltage");
    QTest::addColumn<int>("blockLayout");
    QTest::addColumn<int>("spoilt");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("kept"); // still at its own path

    using State = SettingsArchive::PendingState;
    QTest::newRow("differs") << 105 << 2 << int(Spoilt::No) << int(State::Unfinished) << true;
    QTest::newRow("holds the record")
        << 300 << 2 << int(Spoilt::No) << int(State::Finished) << false;
    QTest::newRow("other layout") << 300 << 1 << int(Spoilt::No) << int(State::SetAside) << false;
    QTest::newRow("damaged") << 105 << 2 << int(Spoilt::Damaged) << int(State::SetAside) << false;
    // A directory in its place: opened, but every read fails, as an I/O error.
    QTest::newRow("unreadable") << 105 << 2 << int(Spoilt::Unreadable) << int(State::SetAside)
                                << false;
    // Not even for a block that holds it: a newer program's record is its own.
    QTest::newRow("newer version")
        << 300 << 2 << int(Spoilt::NewerVersion) << int(State::Newer) << true;
}

void TestSettingsArchive::checkPending()
{
    QFETCH(int, blockVoltage);
    QFETCH(int, blockLayout);
    QFETCH(int, spoilt);
    QFETCH(int, state);
    QFETCH(bool, kept);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsArchive archive(root.path());
    const QString serial = QStringLiteral("BADCFE012AFF");
    QCOMPARE(int(archive.checkPending(serial, controllerBlock(serial).image).state),
        int(SettingsArchive::PendingState::None));

    SettingsFileData record = controllerBlock(serial);
    record.image.set(8, 300);
    QString error;
    QVERIFY(archive.recordPending(record, &error));
    const QString path = archive.pendingPath(serial);
    QByteArray bytes;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        bytes = file.readAll();
        if (Spoilt(spoilt) == Spoilt::Damaged || Spoilt(spoilt) == Spoilt::NewerVersion) {
            bytes = Spoilt(spoilt) == Spoilt::Damaged
                ? QByteArray("not json")
                : QByteArray(bytes).replace("\"version\": 2", "\"version\": 3");
            QVERIFY(bytes.contains("not json") || bytes.contains("\"version\": 3"));
            QVERIFY(file.resize(0));
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
        }
    }
    if (Spoilt(spoilt) == Spoilt::Unreadable) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
    }
    SettingsImage block = controllerBlock(serial).image;
    block.set(8, quint32(blockVoltage));
    block.set(22, 999); // the working time has moved on: not a setting
    block.layout = blockLayout;
    if (blockLayout == 1) {
        block.fields.remove(36);
        block.fields.remove(37);
        block.fields.remove(38);
    }
    const SettingsArchive::PendingCheck check = archive.checkPending(serial, block);
    QCOMPARE(int(check.state), state);
    QCOMPARE(QFileInfo::exists(path), kept);
    record.exact = true;
    if (check.state == SettingsArchive::PendingState::Unfinished)
        QCOMPARE(check.record, record);
    if (check.state == SettingsArchive::PendingState::Newer) {
        QVERIFY2(check.error.contains(QStringLiteral("version 3")), qPrintable(check.error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes); // untouched
    }
    if (check.state != SettingsArchive::PendingState::SetAside)
        return;
    // Moved beside the records under a name no controller's record has, whole.
    QVERIFY(!check.error.isEmpty());
    QVERIFY2(QFileInfo(check.setAsidePath).absolutePath() == QFileInfo(path).absolutePath(),
        qPrintable(check.setAsidePath));
    QVERIFY(check.setAsidePath.contains(QStringLiteral(".set-aside-")));
    if (Spoilt(spoilt) == Spoilt::Unreadable) {
        QVERIFY(QFileInfo(check.setAsidePath).isDir());
    } else {
        QFile file(check.setAsidePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
    // Not offered again, and a second one set aside does not replace it.
    QCOMPARE(
        int(archive.checkPending(serial, block).state), int(SettingsArchive::PendingState::None));
    QVERIFY(archive.recordPending(record, &error));
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    const SettingsArchive::PendingCheck again = archive.checkPending(serial, block);
    QCOMPARE(int(again.state), int(SettingsArchive::PendingState::SetAside));
    QVERIFY(!again.setAsidePath.isEmpty());
    QVERIFY(again.setAsidePath != check.setAsidePath);
    QVERIFY(QFileInfo::exists(check.setAsidePath));
}

QTEST_GUILESS_MAIN(TestSettingsArchive)
#include "tst_settingsarchive.moc"
