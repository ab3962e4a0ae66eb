// The pending record of a save that did not finish, as later writes and
// connections meet it, against the simulated controller in process on the
// virtual clock: a write that stores only some of that save's settings keeps
// the record, reduced to the rest, and says so; a write without backup and
// record leaves it as it is; a record that cannot be read is set aside and
// kept, one of a newer program left alone, and both are told. A read reply
// above a byte is the controller's bad reply, never kept as its block (the
// backup before a write would then refuse it as a data-folder problem).
#include "ControllerSession.h"
#include "InProcessController.h"
#include "Messages.h"
#include "SettingsArchive.h"
#include "SettingsMap.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "VirtualTime.h"
#include "WireFixtures.h"
#include <memory>

namespace
{

// What the controller holds: settings a file can hold.
const QList<std::pair<int, int>> Held
    = { { 3, 255 }, { 4, 101 }, { 5, 14 }, { 6, 3 }, { 7, 130 }, { 8, 0x7B }, { 9, 0 }, { 22, 61 },
          { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 2 }, { 36, 62 }, { 37, 75 }, { 38, 55 } };

SettingsImage heldImage()
{
    SettingsImage image;
    image.layout = 2;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        quint32 value = 0;
        for (const auto &[offset, byte] : Held)
            if (offset >= field.offset && offset < field.offset + field.width)
                value |= quint32(byte) << (8 * (offset - field.offset));
        image.set(field.offset, value);
    }
    return image;
}

// The save that was cut off: it meant to change the frequency, the voltage
// and the flash current.
const QList<int> CutSettings = { 6, 8, 36 };
const QDateTime CutSaveBegan(QDate(2026, 12, 20), QTime(9, 15), Qt::UTC);

SettingsImage cutSaveImage()
{
    SettingsImage image = heldImage();
    image.set(6, 2);
    image.set(8, 300);
    image.set(36, 45);
    return image;
}

// The new write: another accelerometer mode, and another frequency than the
// cut save's.
SettingsImage newWriteImage()
{
    SettingsImage image = heldImage();
    image.set(3, 1);
    image.set(6, 1);
    return image;
}

enum class RecordLeft { Reduced, Untouched, Removed };
enum class Spoilt { Damaged, Unreadable, OtherLayout, NewerVersion };

} // namespace

class TestPendingRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writeLeavesWhatItDoesNotStore_data();
    void writeLeavesWhatItDoesNotStore();
    void cutWriteKeepsBothSaves();
    void unusableRecordIsKept_data();
    void unusableRecordIsKept();
    void replyAboveAByteIsABadReply();

private:
    // Connected, the block read and the session idle; the record already there.
    void connectSession();
    WriteOutcome write(const SettingsImage &image, const QList<int> &offsets, WriteBackup backup);
    QByteArray recordBytes() const;
    SettingsImage memoryNow() const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsArchive> archive;
    std::unique_ptr<InProcessController> sim;
    std::unique_ptr<ControllerSession> session;
    std::unique_ptr<QSignalSpy> unfinished;
    std::unique_ptr<QSignalSpy> troubles;
    const QString serial = QStringLiteral("BADCFE012AFF");
};

void TestPendingRecords::initTestCase()
{
    TestSupport::useVirtualClock();
}

void TestPendingRecords::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    archive = std::make_unique<SettingsArchive>(dir->path());
    sim = std::make_unique<InProcessController>(TestSupport::useVirtualClock());
    sim->setSettingsMemory(0, TestSupport::settingsMemory(0, 2, Held));
    sim->setIdMemory(14, QByteArrayLiteral("ABCDEF"));
    sim->setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
}

void TestPendingRecords::cleanup()
{
    session.reset();
    unfinished.reset();
    troubles.reset();
    sim.reset();
    archive.reset();
    dir.reset();
}

void TestPendingRecords::connectSession()
{
    ControllerSession::Options options;
    options.ports = QStringList { sim->portPath() };
    options.dataFolder = dir->path();
    session = std::make_unique<ControllerSession>(options);
    unfinished = std::make_unique<QSignalSpy>(session.get(), &ControllerSession::unfinishedSave);
    troubles
        = std::make_unique<QSignalSpy>(session.get(), &ControllerSession::pendingRecordTrouble);
    QSignalSpy connected(session.get(), &ControllerSession::connected);
    QSignalSpy read(session.get(), &ControllerSession::settingsRead);
    session->start();
    QVERIFY(TestSupport::waitUntil(
        [&] { return !read.isEmpty() && !session->isExchangeRunning(); }, 20000));
    QCOMPARE(connected.first().at(0).value<ControllerInfo>().serialNumber, serial);
    sim->clearTranscript();
}

WriteOutcome TestPendingRecords::write(
    const SettingsImage &image, const QList<int> &offsets, WriteBackup backup)
{
    QSignalSpy finished(session.get(), &ControllerSession::writeFinished);
    if (offsets.isEmpty())
        session->requestWrite(image, backup);
    else
        session->requestWriteFields(image, offsets, backup);
    if (!TestSupport::waitUntil(
            [&] { return !finished.isEmpty() && !session->isExchangeRunning(); }, 20000))
        return {};
    return finished.first().at(0).value<WriteOutcome>();
}

QByteArray TestPendingRecords::recordBytes() const
{
    QFile file(archive->pendingPath(serial));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SettingsImage TestPendingRecords::memoryNow() const
{
    SettingsImage image;
    image.layout = 2;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        const QByteArray bytes = sim->settingsMemory(field.offset, field.width);
        quint32 value = 0;
        for (int i = 0; i < field.width; ++i)
            value |= quint32(uchar(bytes.at(i))) << (8 * i);
        image.set(field.offset, value);
    }
    return image;
}

// Records the cut save as the session would have, for the simulator's serial number.
static bool recordCutSave(SettingsArchive &archive, const QString &serial)
{
    SettingsFileData record;
    record.serial = serial;
    record.image = cutSaveImage();
    record.saved = CutSaveBegan;
    QString error;
    return archive.recordPending(record, &error);
}

void TestPendingRecords::writeLeavesWhatItDoesNotStore_data()
{
    QTest::addColumn<QList<int>>("offsets"); // empty: the whole image
    QTest::addColumn<bool>("withRecord"); // WriteBackup::Required
    QTest::addColumn<QList<int>>("kept"); // of the cut save, still not stored
    QTest::addColumn<int>("left");

    QTest::newRow("none of its settings")
        << QList<int> { 3 } << true << CutSettings << int(RecordLeft::Reduced);
    // Its frequency is overtaken by the new one: not to be stored any more.
    QTest::newRow("some of them") << QList<int> { 3, 6 } << true << QList<int> { 8, 36 }
                                  << int(RecordLeft::Reduced);
    QTest::newRow("all of them") << QList<int> { 3, 6, 8, 36 } << true << QList<int>()
                                 << int(RecordLeft::Removed);
    QTest::newRow("whole image") << QList<int>() << true << QList<int>()
                                 << int(RecordLeft::Removed);
    // Without a record of its own: the cut save's stays exactly as it was.
    QTest::newRow("no backup, some")
        << QList<int> { 3, 6 } << false << QList<int> { 8, 36 } << int(RecordLeft::Untouched);
    QTest::newRow("no backup, whole image")
        << QList<int>() << false << QList<int>() << int(RecordLeft::Untouched);
}

void TestPendingRecords::writeLeavesWhatItDoesNotStore()
{
    QFETCH(QList<int>, offsets);
    QFETCH(bool, withRecord);
    QFETCH(QList<int>, kept);
    QFETCH(int, left);

    QVERIFY(recordCutSave(*archive, serial));
    const QByteArray before = recordBytes();
    connectSession();
    QCOMPARE(unfinished->count(), 1);

    const WriteOutcome outcome
        = write(newWriteImage(), offsets, withRecord ? WriteBackup::Required : WriteBackup::Skip);
    QVERIFY2(outcome.ok, qPrintable(sim->received()));
    QCOMPARE(outcome.unfinishedKept, kept);
    QCOMPARE(outcome.unfinishedSaved, kept.isEmpty() ? QDateTime() : CutSaveBegan);
    const SettingsImage now = memoryNow();
    for (int offset : offsets.isEmpty() ? QList<int> { 3, 6 } : offsets)
        QCOMPARE(now.value(offset), newWriteImage().value(offset));

    switch (RecordLeft(left)) {
    case RecordLeft::Removed:
        QVERIFY(!archive->hasPending(serial));
        break;
    case RecordLeft::Untouched:
        QCOMPARE(recordBytes(), before);
        break;
    case RecordLeft::Reduced: {
        // Offered on the next connection, for exactly what is left: finishing
        // it never takes back what the new write stored.
        const SettingsArchive::PendingCheck check = archive->checkPending(serial, now);
        QCOMPARE(int(check.state), int(SettingsArchive::PendingState::Unfinished));
        QCOMPARE(SettingsArchive::notStoredOf(check.record.image, now), kept);
        QCOMPARE(check.record.saved, CutSaveBegan);
        for (int offset : kept)
            QCOMPARE(check.record.image.value(offset), cutSaveImage().value(offset));
        // Finishing it stores the rest and the record goes.
        const WriteOutcome finished = write(check.record.image, kept, WriteBackup::Required);
        QVERIFY(finished.ok);
        QVERIFY(finished.unfinishedKept.isEmpty());
        QVERIFY(!archive->hasPending(serial));
        break;
    }
    }
}

void TestPendingRecords::cutWriteKeepsBothSaves()
{
    QVERIFY(recordCutSave(*archive, serial));
    connectSession();
    // Silent from the first store on: nothing of the new write is stored.
    sim->setSilentAfter("UW", 0);
    const WriteOutcome outcome = write(newWriteImage(), { 3 }, WriteBackup::Required);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.notStored, QList<int> { 3 });
    QCOMPARE(outcome.unfinishedKept, CutSettings);
    // The record holds both saves: offered next time, it finishes both.
    const SettingsFile::ReadResult record = archive->pending(serial);
    QVERIFY2(record.ok, qPrintable(record.error));
    QCOMPARE(
        SettingsArchive::notStoredOf(record.data.image, heldImage()), QList<int>({ 3, 6, 8, 36 }));
    QCOMPARE(record.data.image.value(3), 1u);
    QCOMPARE(record.data.image.value(8), 300u);
}

void TestPendingRecords::unusableRecordIsKept_data()
{
    QTest::addColumn<int>("spoilt");
    QTest::newRow("damaged") << int(Spoilt::Damaged);
    QTest::newRow("unreadable") << int(Spoilt::Unreadable);
    QTest::newRow("other layout") << int(Spoilt::OtherLayout);
    QTest::newRow("newer version") << int(Spoilt::NewerVersion);
}

void TestPendingRecords::unusableRecordIsKept()
{
    QFETCH(int, spoilt);
    const QString path = archive->pendingPath(serial);
    QByteArray bytes;
    switch (Spoilt(spoilt)) {
    case Spoilt::Damaged:
        bytes = "{\"format\": \"quellin-settings\", \"vers";
        break;
    case Spoilt::OtherLayout: {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        SettingsFileData record;
        record.serial = serial;
        record.image = cutSaveImage();
        record.image.layout = 1;
        for (int offset : { 36, 37, 38 })
            record.image.fields.remove(offset);
        record.exact = true;
        record.saved = CutSaveBegan;
        QString error;
        QVERIFY2(SettingsFile::write(path, record, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
        break;
    }
    case Spoilt::NewerVersion:
        bytes = "{\"format\": \"quellin-settings\", \"version\": 7, \"what\": \"next\"}";
        break;
    case Spoilt::Unreadable:
        // A folder where the file should be: every read of it fails.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/x")));
        break;
    }
    if (!bytes.isEmpty() && !QFileInfo::exists(path)) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    connectSession();
    QCOMPARE(unfinished->count(), 0);
    QCOMPARE(troubles->count(), 1);
    const auto trouble = troubles->first().at(0).value<PendingRecordTrouble>();
    QCOMPARE(trouble.serialNumber, serial);
    QCOMPARE(trouble.path, QDir::toNativeSeparators(path));
    QVERIFY(!trouble.reason.isEmpty());
    const bool newer = Spoilt(spoilt) == Spoilt::NewerVersion;
    QCOMPARE(trouble.newer, newer);
    QCOMPARE(trouble.setAsidePath.isEmpty(), newer);
    // Kept whole, where it was or under its new name.
    const QString keptAt = newer ? path : trouble.setAsidePath;
    if (Spoilt(spoilt) == Spoilt::Unreadable) {
        QVERIFY(QFileInfo::exists(keptAt + QStringLiteral("/x")));
    } else {
        QFile file(keptAt);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    // A write with its record: the newer program's record is not replaced,
    // so nothing is sent and the user is asked; else it goes as ever.
    const WriteOutcome outcome = write(newWriteImage(), {}, WriteBackup::Required);
    if (newer) {
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.noBackupReason.contains(QDir::toNativeSeparators(path)),
            qPrintable(outcome.noBackupReason));
        QVERIFY(!sim->received().contains("UW"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        // Without a record, as the user may choose, the write goes ahead and
        // still leaves it alone.
        QVERIFY(write(newWriteImage(), {}, WriteBackup::Skip).ok);
        QVERIFY(file.seek(0));
        QCOMPARE(file.readAll(), bytes);
        return;
    }
    QVERIFY(outcome.ok);
    QVERIFY(!archive->hasPending(serial));
    QVERIFY(QFileInfo::exists(keptAt));
}

void TestPendingRecords::replyAboveAByteIsABadReply()
{
    // The frequency's reply: 259 where the memory holds 3.
    sim->setReplyFilter([](const QByteArray &, const QByteArray &reply) {
        return reply == "R6:3" ? QByteArray("R6:259") : reply;
    });
    ControllerSession::Options options;
    options.ports = QStringList { sim->portPath() };
    options.dataFolder = dir->path();
    session = std::make_unique<ControllerSession>(options);
    QSignalSpy errors(session.get(), &ControllerSession::errorOccurred);
    QSignalSpy read(session.get(), &ControllerSession::settingsRead);
    QSignalSpy partly(session.get(), &ControllerSession::settingsPartlyRead);
    QSignalSpy lost(session.get(), &ControllerSession::linkLost);
    session->start();
    QVERIFY(TestSupport::waitUntil([&] { return !lost.isEmpty(); }, 20000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toInt(), int(Msg::ErrorReadFromController));
    QVERIFY(read.isEmpty());
    // What came before the frequency, not the frequency.
    QCOMPARE(partly.count(), 1);
    const SettingsImage before = partly.first().at(0).value<SettingsImage>();
    QVERIFY(before.has(SettingsMap::OffsetFilter));
    QVERIFY(!before.has(SettingsMap::OffsetFreq1));
    // The read stopped there: nothing after the frequency was asked for.
    QVERIFY2(sim->received().endsWith("A0003RRRR"), sim->received().constData());
}

QTEST_GUILESS_MAIN(TestPendingRecords)
#include "tst_pendingrecords.moc"
