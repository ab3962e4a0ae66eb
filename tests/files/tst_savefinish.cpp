// Settings files, backups and interrupted saves on the real window against
// the simulated controller: a file saved from one controller, opened in a
// fresh window and saved to another, writes the bytes the first one held; a
// backup of the block is kept before every write and listed; a save cut off
// after each field in turn names exactly what was stored, and once the
// controller is back (also after a restart of the program) the question
// finishes it (Yes: the memory equals the record) or drops it (No: the
// window equals the controller).
//
// When no backup can be kept (the data folder in the way, a blank serial
// number) nothing is sent until the user says to save anyway; the question
// about an unfinished save says when it began and what it would change, and
// a read that failed half-way never drops the record.
//
// Built twice: tst_savecuts (SAVE_CUTS) runs the cut table, tst_savefinish
// the rest, so that ctest -j2 runs the two halves side by side.
#include "BackupsDialog.h"
#include "DifferenceMarkers.h"
#include "Messages.h"
#include "Session.h"
#include "SettingsArchive.h"
#include "SettingsDocument.h"
#include "SettingsFile.h"
#include "SettingsFileActions.h"
#include "SettingsForm.h"
#include "SettingsMap.h"

#include <QDialogButtonBox>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>

namespace
{

// Twice the program's own pause: enough on a loaded machine for a reply on a
// pseudo-terminal, and the whole file runs in a minute or two.
constexpr int ReplyPauseMs = 220;

const QString Serial = QStringLiteral("BADCFE012AFF");

// Every setting distinct from `second` below, and from a fresh window's.
const std::initializer_list<std::pair<int, int>> FirstFields
    = { { 3, 255 }, { 4, 101 }, { 5, 14 }, { 6, 3 }, { 7, 130 }, { 8, 0x7B }, { 9, 0 }, { 22, 61 },
          { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 2 }, { 36, 62 }, { 37, 75 }, { 38, 55 } };
// Long enough for the voltage's two bytes both to change (300 = 0x12C).
const std::initializer_list<std::pair<int, int>> SecondFields
    = { { 3, 1 }, { 4, 21 }, { 5, 17 }, { 6, 2 }, { 7, 6 }, { 8, 0x2C }, { 9, 1 }, { 22, 61 },
          { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 1 }, { 36, 45 }, { 37, 90 }, { 38, 40 } };

// The block as an image, from a settings memory with the block at 0.
SettingsImage blockOf(const QByteArray &memory)
{
    SettingsImage image;
    image.layout = uchar(memory.at(1));
    const int count = SettingsMap::FieldCount(image.layout);
    for (int i = 0; i < count; ++i) {
        const SettingsMap::SettingsField field = SettingsMap::SettingsTable[size_t(i)];
        quint32 value = 0;
        for (int b = 0; b < field.width; ++b)
            value |= quint32(uchar(memory.at(field.offset + b))) << (8 * b);
        image.set(field.offset, value);
    }
    return image;
}

// The written fields only (what a comparison of settings looks at).
SettingsImage settingsOf(SettingsImage image)
{
    image.fields.remove(SettingsMap::OffsetWorkTime);
    return image;
}

// The image "Save" would write from the window's controls now.
[[maybe_unused]] SettingsImage windowImage(MainWindow *window)
{
    SettingsImage image;
    image.layout = 2;
    for (int offset : { 3, 4, 5, 6, 7, 8, 35, 36, 37, 38 }) {
        quint32 value = 0;
        if (window->Form->Encode(offset, &value))
            image.set(offset, value);
    }
    return image;
}

void putIntoWindow(MainWindow *window, const SettingsImage &image)
{
    for (const SettingsMap::SettingsField &field : SettingsMap::SettingsTable)
        if (image.has(field.offset) && field.offset != SettingsMap::OffsetWorkTime)
            window->Form->Decode(field.offset, image.value(field.offset));
}

// Puts a fault into the window's data folder, or into the controller's
// identification memory; what a Save then has to ask about.
enum class Fault { None, DataFolderIsAFile, BackupsFolderIsAFile, BlankSerial, ClockBehind };

[[maybe_unused]] void makeFault(Session &s, Fault fault)
{
    const QString root = SettingsArchive::defaultRoot();
    const auto fileAt = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    switch (fault) {
    case Fault::DataFolderIsAFile:
        QDir(root).removeRecursively();
        QVERIFY(fileAt(root));
        break;
    case Fault::BackupsFolderIsAFile:
        QVERIFY(fileAt(root + QStringLiteral("/backups")));
        break;
    case Fault::BlankSerial:
        s.sim.setIdMemory(14, QByteArray(6, '\0'));
        s.sim.setIdMemory(21, QByteArray(3, '\0'));
        break;
    case Fault::ClockBehind: {
        // 50 backups from a clock far ahead (named by their time, as before
        // backups were numbered): the next one, taken now, is still kept.
        SettingsArchive archive(root);
        // Settings the controller does not hold: a backup of those is not
        // the one just taken.
        SettingsFileData block;
        block.serial = Serial;
        block.image
            = SettingsFile::normalized(blockOf(TestSupport::settingsMemory(0, 2, SecondFields)));
        QVERIFY(QDir().mkpath(archive.backupFolder(Serial)));
        for (int i = 0; i < SettingsArchive::MaxBackups; ++i) {
            block.saved = QDateTime(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60);
            const QString name = block.saved.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"))
                + QStringLiteral(".json");
            QString error;
            QVERIFY2(SettingsFile::write(
                         archive.backupFolder(Serial) + QLatin1Char('/') + name, block, &error),
                qPrintable(error));
        }
        break;
    }
    case Fault::None:
        break;
    }
}

// A save cut short: connected to a controller holding the first settings,
// the window saves the second ones and the controller falls silent after
// `answered` stores; with a fault of the data folder the user saves anyway. What was being saved,
// and the window's settings as they were before "Save"; ok false when a step failed.
struct CutSave {
    bool ok = false;
    SettingsImage saving;
    QStringList shownBefore;
};

[[maybe_unused]] CutSave saveCutShort(Session &s, int answered, Fault fault = Fault::None)
{
    CutSave cut;
    s.replyPauseMs = ReplyPauseMs;
    if (!s.start(TestSupport::settingsMemory(0, 2, FirstFields)) || !s.waitConnected())
        return cut;
    makeFault(s, fault);
    if (QTest::currentTestFailed())
        return cut;
    s.answerNoBackup = QDialogButtonBox::Yes; // save anyway
    cut.saving = settingsOf(blockOf(TestSupport::settingsMemory(0, 2, SecondFields)));
    putIntoWindow(s.window, cut.saving);
    cut.shownBefore = shownSettings(s.window);
    s.sim.setSilentAfter("UW", answered);
    s.click(s.ui->BWrite);
    if (fault == Fault::DataFolderIsAFile || fault == Fault::BlankSerial) {
        // The write asked for after the question, not the refused one.
        TestSupport::waitUntil([&] { return !s.questions.isEmpty(); }, 30000);
    }
    cut.ok = s.waitExchangeOver();
    return cut;
}

// The program ends and starts again with the same data folder: a new window
// (and search) on the same controller.
[[maybe_unused]] void restartProgram(Session &s)
{
    s.app.reset();
    s.app = std::make_unique<AppWindows>();
    s.window = s.app->main.get();
    s.ui = s.window->ui.get();
    s.window->session()->setReplyPauseMs(s.replyPauseMs);
    QObject::connect(s.window, &QWidget::windowTitleChanged, [&s](const QString &title) {
        if (title.contains(QLatin1String(" SN: ")))
            ++s.connections;
    });
    s.window->show();
}

// The captions the window names the written fields by, in writing order.
const QStringList Captions = {
    QStringLiteral("Accelerometer"),
    QStringLiteral("Threshold"),
    QStringLiteral("Low-pass filter cut-off frequency, High-pass filter"),
    QStringLiteral("Frequency of the function 1"),
    QStringLiteral("Deactivate SOS as the function 5; Automatic activation after connecting to "
                   "power supply"),
    QStringLiteral("Automatic deactivation while the battery is discharged"),
    QStringLiteral("Position lamp in function 1, Position lamp as an additional function"),
    QStringLiteral("Current adjust: Flash"),
    QStringLiteral("Current adjust: Flashlight"),
    QStringLiteral("Current adjust: Position lamp"),
};
const QList<int> WriteOrder = { 3, 4, 5, 6, 7, 8, 35, 36, 37, 38 };

} // namespace

class TestSaveFinish : public QObject
{
    Q_OBJECT

private slots:
#ifdef SAVE_CUTS
    void cutAfterEachField_data();
    void cutAfterEachField();
#else
    void roundTripThroughAFile();
    void controllersBytesThroughAFile_data();
    void controllersBytesThroughAFile();
    void backupRestoresWhatTheWindowCannotShow();
    void backupBeforeEveryWrite();
    void finishOrDrop_data();
    void finishOrDrop();
    void finishingAsksBeforeReplacingEdits_data();
    void finishingAsksBeforeReplacingEdits();
    void noBackupAsksBeforeSending_data();
    void noBackupAsksBeforeSending();
    void unfinishedSaysWhenAndWhat_data();
    void unfinishedSaysWhenAndWhat();
    void partialReadNeverDropsTheRecord();
    void unusableRecordIsTold_data();
    void unusableRecordIsTold();
#endif
};

#ifndef SAVE_CUTS
void TestSaveFinish::roundTripThroughAFile()
{
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString path = files.filePath(QStringLiteral("lx710.json"));

    // Read from the first controller, save to a file.
    QByteArray original;
    QStringList shown;
    {
        Session first;
        first.replyPauseMs = ReplyPauseMs;
        QVERIFY(first.start(TestSupport::settingsMemory(0, 2, FirstFields)));
        QVERIFY(first.waitConnected());
        original = first.sim.settingsMemory(0, 64);
        shown = shownSettings(first.window);
        QString offered;
        first.window->FileActions->chooseSavePath = [&](const QString &suggested) {
            offered = QFileInfo(suggested).fileName();
            return path;
        };
        first.click(first.window->FileActions->BSaveFile);
        QCOMPARE(offered,
            Serial + QLatin1Char(' ') + QDate::currentDate().toString(Qt::ISODate)
                + QStringLiteral(".json"));
        QVERIFY(first.messages.isEmpty());
    }
    const SettingsFile::ReadResult file = SettingsFile::read(path);
    QVERIFY2(file.ok, qPrintable(file.error));
    QCOMPARE(file.data.image, blockOf(original));
    QCOMPARE(file.data.serial, Serial);

    // Open it in a fresh window on a controller that holds other settings:
    // the same controls, and "Save" writes the first controller's bytes.
    Session second;
    second.replyPauseMs = ReplyPauseMs;
    QVERIFY(second.start(TestSupport::settingsMemory(0, 2, SecondFields)));
    QVERIFY(second.waitConnected());
    QVERIFY(shownSettings(second.window) != shown);
    second.window->FileActions->chooseOpenPath = [&] { return path; };
    second.sim.clearTranscript();
    second.click(second.window->FileActions->BOpenFile);
    QCOMPARE(shownSettings(second.window), shown);
    QVERIFY(second.sim.received().isEmpty()); // nothing sent until "Save"
    second.click(second.ui->BWrite);
    QVERIFY(second.waitExchangeOver());
    QCOMPARE(second.messages, QStringList { Messages::text(Msg::WriteOk) });
    QCOMPARE(second.sim.settingsMemory(0, 64), original);
}

void TestSaveFinish::controllersBytesThroughAFile_data()
{
    QTest::addColumn<int>("activation"); // offset 7
    QTest::addColumn<int>("options"); // offset 35
    QTest::newRow("only navigation lights") << 7 << 8;
    QTest::newRow("second position-lamp entry") << 2 << 2;
    QTest::newRow("SOS disabled") << 0x83 << 0;
}

void TestSaveFinish::controllersBytesThroughAFile()
{
    QFETCH(int, activation);
    QFETCH(int, options);
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString path = files.filePath(QStringLiteral("read.json"));

    Session s;
    s.replyPauseMs = ReplyPauseMs;
    QVERIFY(s.start(TestSupport::settingsMemory(0, 2,
        { { 3, 1 }, { 4, 106 }, { 5, 20 }, { 6, 1 }, { 7, activation }, { 8, 105 }, { 9, 0 },
            { 22, 61 }, { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, options }, { 36, 50 }, { 37, 60 },
            { 38, 35 } })));
    QVERIFY(s.waitConnected());
    const QByteArray before = s.sim.settingsMemory(0, 64);
    const SettingsImage read = blockOf(before);
    // The window shows what the controller holds: nothing differs.
    QTRY_COMPARE(s.window->Differences->differing(), QStringList());

    // Read -> file: the file holds the controller's settings.
    s.window->FileActions->chooseSavePath = [&](const QString &) { return path; };
    s.click(s.window->FileActions->BSaveFile);
    QVERIFY(s.messages.isEmpty());
    const SettingsFile::ReadResult file = SettingsFile::read(path);
    QVERIFY2(file.ok, qPrintable(file.error));
    QCOMPARE(file.data.image, read);

    // Another choice in the window, then the file again: the same settings.
    s.click(s.ui->RB55min);
    QTRY_COMPARE(s.window->Differences->differing(), QStringList { "function1_frequency" });
    s.window->FileActions->chooseOpenPath = [&] { return path; };
    s.click(s.window->FileActions->BOpenFile);
    QTRY_COMPARE(s.window->Differences->differing(), QStringList());

    // File -> "Save": "Save" writes only the fields that differ from the
    // controller's block, and the file's bytes are all the controller's, so
    // nothing is sent (before, every field was written back unchanged).
    s.sim.clearTranscript();
    s.click(s.ui->BWrite);
    QTRY_COMPARE(
        s.messages, QStringList { QStringLiteral("The controller already holds these settings.") });
    QCOMPARE(s.sim.received(), QByteArray());
    QCOMPARE(s.sim.settingsMemory(0, 64), before);
    // Nothing written, so no backup and no pending record either.
    SettingsArchive &archive = s.window->FileActions->Archive();
    QCOMPARE(archive.backups(Serial).size(), 0);
    QVERIFY(!archive.hasPending(Serial));
}

void TestSaveFinish::backupRestoresWhatTheWindowCannotShow()
{
    // A mode code, a threshold, filter and option bits, a frequency and
    // currents that the window shows as something else.
    Session s;
    s.replyPauseMs = ReplyPauseMs;
    QVERIFY(s.start(TestSupport::settingsMemory(0, 2,
        { { 3, 7 }, { 4, 63 }, { 5, 0xF4 }, { 6, 9 }, { 7, 7 }, { 8, 105 }, { 9, 0 }, { 22, 61 },
            { 23, 0 }, { 24, 0 }, { 25, 0 }, { 35, 0xF8 }, { 36, 0 }, { 37, 0 }, { 38, 0 } })));
    QVERIFY(s.waitConnected());
    const QByteArray before = s.sim.settingsMemory(0, 64);
    // "Save" would change them: they are marked.
    QTRY_VERIFY(s.window->Differences->differing().size() >= 6);

    // Saved as the window shows them, the controller holds other bytes ...
    s.click(s.ui->BWrite);
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
    QVERIFY(s.sim.settingsMemory(0, 64) != before);
    QTRY_COMPARE(s.window->Differences->differing(), QStringList());

    // ... until the backup taken before that save is opened and saved.
    s.window->FileActions->chooseBackup = [](QWidget *dialog) {
        auto *list = static_cast<BackupsDialog *>(dialog)->list();
        list->setCurrentItem(list->topLevelItem(0));
        return static_cast<BackupsDialog *>(dialog)->chosenPath();
    };
    s.click(s.window->FileActions->BBackups);
    QTRY_VERIFY(s.window->Differences->differing().size() >= 6);
    s.messages.clear();
    s.click(s.ui->BWrite);
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
    const QByteArray after = s.sim.settingsMemory(0, 64);
    QCOMPARE(after.mid(3, 8), before.mid(3, 8));
    QCOMPARE(after.mid(35, 4), before.mid(35, 4));
    QTRY_COMPARE(s.window->Differences->differing(), QStringList());
}

void TestSaveFinish::backupBeforeEveryWrite()
{
    Session s;
    s.replyPauseMs = ReplyPauseMs;
    QVERIFY(s.start(TestSupport::settingsMemory(0, 2, FirstFields)));
    QVERIFY(s.waitConnected());
    SettingsArchive &archive = s.window->FileActions->Archive();
    QVERIFY(archive.backups(Serial).isEmpty());

    // How many backups there were when the first "D" of a write came.
    std::atomic<int> backupsAtFirstD { -1 };
    s.sim.setEventObserver([&](const SimulatedController::Event &event) {
        if (event.fromHost && event.bytes.contains('D') && backupsAtFirstD < 0)
            backupsAtFirstD = archive.backups(Serial).size();
    });

    const SettingsImage firstBlock = blockOf(s.sim.settingsMemory(0, 64));
    s.ui->RB50min->setChecked(true);
    s.click(s.ui->BWrite);
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
    QCOMPARE(int(backupsAtFirstD), 1);
    QVERIFY(!archive.hasPending(Serial)); // verified: no record left
    const SettingsImage secondBlock = blockOf(s.sim.settingsMemory(0, 64));

    backupsAtFirstD = -1;
    s.ui->EValue->setText(QStringLiteral("11"));
    s.click(s.ui->BWrite);
    QVERIFY(s.waitExchangeOver());
    QCOMPARE(int(backupsAtFirstD), 2);
    s.sim.setEventObserver(nullptr);

    // Newest first, each the block as it was before its write.
    const QList<SettingsArchive::Backup> kept = archive.backups(Serial);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(SettingsFile::read(kept.at(0).path).data.image, secondBlock);
    QCOMPARE(SettingsFile::read(kept.at(1).path).data.image, firstBlock);

    // Listed with what differs from the window; the older one opens.
    QStringList rows;
    s.window->FileActions->chooseBackup = [&](QWidget *dialog) {
        auto *list = static_cast<BackupsDialog *>(dialog)->list();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(1);
        list->setCurrentItem(list->topLevelItem(1));
        return static_cast<BackupsDialog *>(dialog)->chosenPath();
    };
    s.sim.clearTranscript();
    s.click(s.window->FileActions->BBackups);
    // Each as what opening it would change, in the window's words.
    QCOMPARE(rows,
        QStringList({ QStringLiteral(
                          "Automatic deactivation while the battery is discharged: 11 V -> 12.3 V"),
            QStringLiteral("Frequency of the function 1: 50 flashes per minute -> 55 flashes per "
                           "minute; Automatic deactivation while the battery is discharged: 11 V "
                           "-> 12.3 V") }));
    QCOMPARE(settingsOf(windowImage(s.window)), settingsOf(firstBlock));
    QVERIFY(s.sim.received().isEmpty());
}

#else
void TestSaveFinish::cutAfterEachField_data()
{
    QTest::addColumn<int>("answered"); // stores answered before the link goes silent
    QTest::addColumn<int>("stored"); // fields stored and verified
    QTest::addColumn<int>("fault");

    // Eleven bytes: the voltage (the sixth field) has two.
    const int storedAfter[] = { 0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9 };
    for (int answered = 0; answered <= 10; ++answered)
        QTest::addRow("%d stores answered", answered)
            << answered << storedAfter[answered] << int(Fault::None);
    // The clock behind the backups kept, the data folder in the way (saved
    // anyway): the same cut, told the same way.
    for (int answered : { 0, 6, 10 }) {
        QTest::addRow("%d stores answered, clock behind", answered)
            << answered << storedAfter[answered] << int(Fault::ClockBehind);
        QTest::addRow("%d stores answered, data folder is a file", answered)
            << answered << storedAfter[answered] << int(Fault::DataFolderIsAFile);
    }
}

void TestSaveFinish::cutAfterEachField()
{
    QFETCH(int, answered);
    QFETCH(int, stored);
    QFETCH(int, fault);

    QFile::remove(SettingsArchive::defaultRoot()); // an earlier row's fault
    Session s;
    const CutSave cut = saveCutShort(s, answered, Fault(fault));
    QVERIFY(cut.ok);
    const SettingsImage &saving = cut.saving;

    QStringList lines { Messages::text(Msg::ErrorWriting), QString() };
    lines << (stored == 0 ? QStringLiteral("Nothing was stored in the controller.")
                          : QStringLiteral("Stored in the controller: %1.")
                                .arg(Captions.mid(0, stored).join(QStringLiteral("; "))));
    lines << QStringLiteral("Not stored: %1.").arg(Captions.mid(stored).join(QStringLiteral("; ")));
    lines << QString()
          << QStringLiteral("The window keeps the settings you were saving. When the controller is "
                            "found again, you can write them again.");
    QCOMPARE(s.messages, QStringList { lines.join(QLatin1Char('\n')) });
    // The memory holds exactly the stored fields (and a half-written voltage
    // when its first byte went through).
    const SettingsImage memory = blockOf(s.sim.settingsMemory(0, 64));
    const SettingsImage before = blockOf(TestSupport::settingsMemory(0, 2, FirstFields));
    for (int i = 0; i < WriteOrder.size(); ++i) {
        const int offset = WriteOrder.at(i);
        if (i < stored)
            QCOMPARE(memory.value(offset), saving.value(offset));
        else if (offset == 8 && answered == 6)
            QCOMPARE(memory.value(8), (before.value(8) & 0xFF00) | (saving.value(8) & 0xFF));
        else
            QCOMPARE(memory.value(offset), before.value(offset));
    }
    // The window keeps what was being saved, and the record of it stays.
    QCOMPARE(shownSettings(s.window), cut.shownBefore);
    SettingsArchive &archive = s.window->FileActions->Archive();
    if (Fault(fault) == Fault::DataFolderIsAFile) {
        // Asked first; saved anyway, without backup and record.
        QCOMPARE(s.questions.size(), 1);
        QCOMPARE(s.questions.first().name, QStringLiteral("NoBackupQuestion"));
        QVERIFY(!archive.hasPending(Serial));
        return;
    }
    QVERIFY(s.questions.isEmpty());
    const SettingsFile::ReadResult record = archive.pending(Serial);
    QVERIFY2(record.ok, qPrintable(record.error));
    QCOMPARE(settingsOf(record.data.image), saving);
    // The backup taken before the first byte is the newest, whatever the
    // clock said, and it holds the block as it was, byte for byte.
    const QList<SettingsArchive::Backup> kept = archive.backups(Serial);
    QCOMPARE(kept.size(), Fault(fault) == Fault::ClockBehind ? SettingsArchive::MaxBackups : 1);
    QCOMPARE(SettingsFile::read(kept.first().path).data.image, before);
}

#endif

#ifndef SAVE_CUTS
void TestSaveFinish::finishOrDrop_data()
{
    QTest::addColumn<int>("answered");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("yes");

    QTest::newRow("nothing stored, yes") << 0 << false << true;
    QTest::newRow("half a voltage, no") << 6 << false << false;
    QTest::newRow("half a voltage, restart, yes") << 6 << true << true;
    QTest::newRow("currents missing, restart, no") << 8 << true << false;
}

void TestSaveFinish::finishOrDrop()
{
    QFETCH(int, answered);
    QFETCH(bool, restart);
    QFETCH(bool, yes);

    Session s;
    const CutSave cutSave = saveCutShort(s, answered);
    QVERIFY(cutSave.ok);
    const SettingsImage &saving = cutSave.saving;
    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(s.unfinishedQuestions, 0);
    const QByteArray cut = s.sim.settingsMemory(0, 64);

    if (restart) {
        // The program ends while the controller is away, and starts again.
        restartProgram(s);
        QCOMPARE(settingsOf(s.window->FileActions->Archive().pending(Serial).data.image), saving);
    }
    s.answerUnfinished = yes ? QDialogButtonBox::Yes : QDialogButtonBox::No;
    s.messages.clear();
    s.sim.clearTranscript();
    s.sim.setSilentAfter("UW", -1); // the controller is back
    QVERIFY(s.waitConnected(s.connections + 1));
    QTRY_COMPARE(s.unfinishedQuestions, 1);

    SettingsArchive &archive = s.window->FileActions->Archive();
    if (yes) {
        QTRY_COMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
        QVERIFY(s.waitExchangeOver());
        QCOMPARE(settingsOf(blockOf(s.sim.settingsMemory(0, 64))), saving);
        QCOMPARE(settingsOf(windowImage(s.window)), saving);
        // Before it, the cut-off block was kept as a backup.
        const QList<SettingsArchive::Backup> kept = archive.backups(Serial);
        QVERIFY(!kept.isEmpty());
        QCOMPARE(SettingsFile::read(kept.first().path).data.image,
            SettingsFile::normalized(blockOf(cut)));
    } else {
        QVERIFY(s.waitExchangeOver());
        QVERIFY(s.messages.isEmpty());
        // Nothing was written, and the window shows the controller.
        QVERIFY(!s.sim.received().contains('D'));
        QCOMPARE(s.sim.settingsMemory(0, 64), cut);
        QCOMPARE(
            settingsOf(windowImage(s.window)), settingsOf(SettingsFile::normalized(blockOf(cut))));
    }
    // The session drops the record on its own thread, after the answer.
    QTRY_VERIFY(!archive.hasPending(Serial));

    // Found again later: no question any more.
    s.sim.unplug();
    s.sim.replug();
    QVERIFY(s.waitConnected(s.connections + 1));
    QCOMPARE(s.unfinishedQuestions, 1);
}

void TestSaveFinish::finishingAsksBeforeReplacingEdits_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("keep my edits") << false;
    QTest::newRow("finish the save") << true;
}

// Yes to finishing the cut save would put the record's settings into the
// window: an edit made since (while the controller was away) is replaced
// only when the user says so, and kept, nothing is written.
void TestSaveFinish::finishingAsksBeforeReplacingEdits()
{
    QFETCH(bool, replace);

    Session s;
    const CutSave cutSave = saveCutShort(s, 0);
    QVERIFY(cutSave.ok);
    const QByteArray cut = s.sim.settingsMemory(0, 64);
    const bool sosDisabled = s.ui->CBDisableSOS->isChecked();
    s.click(s.ui->CBDisableSOS);
    QTRY_VERIFY(s.window->Document->hasUnsavedEdits());

    s.answerUnfinished = QDialogButtonBox::Yes;
    s.replaceEdits = replace;
    s.questions.clear();
    s.messages.clear();
    s.sim.clearTranscript();
    s.sim.setSilentAfter("UW", -1); // the controller is back
    QVERIFY(s.waitConnected(s.connections + 1));
    QTRY_COMPARE(s.unfinishedQuestions, 1);
    QTRY_COMPARE(s.questions.size(), 2);
    QCOMPARE(s.questions.at(1).name, QStringLiteral("EditsQuestion"));
    QVERIFY2(s.questions.at(1).text.startsWith(QStringLiteral("Finishing the save")),
        qPrintable(s.questions.at(1).text));
    QVERIFY2(s.questions.at(1).details.startsWith(QStringLiteral("Your edits")),
        qPrintable(s.questions.at(1).details));
    QVERIFY(s.waitExchangeOver());
    SettingsArchive &archive = s.window->FileActions->Archive();
    if (replace) {
        QTRY_COMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
        QVERIFY(s.waitExchangeOver());
        QCOMPARE(settingsOf(blockOf(s.sim.settingsMemory(0, 64))), cutSave.saving);
        QTRY_VERIFY(!archive.hasPending(Serial));
        return;
    }
    // Kept: the edit stays, nothing is sent, the record waits for the next time.
    QCOMPARE(s.ui->CBDisableSOS->isChecked(), !sosDisabled);
    QVERIFY(!s.sim.received().contains('D'));
    QCOMPARE(s.sim.settingsMemory(0, 64), cut);
    QVERIFY(archive.hasPending(Serial));
}

void TestSaveFinish::noBackupAsksBeforeSending_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("reason");

    const QString cannotCreate = QStringLiteral("Cannot create the folder ");
    const QString noSerial
        = QStringLiteral("the controller's serial number was not read completely or is blank");
    QTest::newRow("data folder is a file, no")
        << int(Fault::DataFolderIsAFile) << false << cannotCreate;
    QTest::newRow("data folder is a file, yes")
        << int(Fault::DataFolderIsAFile) << true << cannotCreate;
    QTest::newRow("backups folder is a file, no")
        << int(Fault::BackupsFolderIsAFile) << false << cannotCreate;
    QTest::newRow("blank serial number, no") << int(Fault::BlankSerial) << false << noSerial;
    QTest::newRow("blank serial number, yes") << int(Fault::BlankSerial) << true << noSerial;
}

void TestSaveFinish::noBackupAsksBeforeSending()
{
    QFETCH(int, fault);
    QFETCH(bool, yes);
    QFETCH(QString, reason);

    // A data folder that an earlier row left as a file goes first.
    QFile::remove(SettingsArchive::defaultRoot());
    Session s;
    s.replyPauseMs = ReplyPauseMs;
    if (Fault(fault) == Fault::BlankSerial)
        makeFault(s, Fault::BlankSerial);
    QVERIFY(s.start(TestSupport::settingsMemory(0, 2, FirstFields)));
    QVERIFY(s.waitConnected());
    if (Fault(fault) != Fault::BlankSerial)
        makeFault(s, Fault(fault));
    const QByteArray before = s.sim.settingsMemory(0, 64);
    const SettingsImage saving
        = settingsOf(blockOf(TestSupport::settingsMemory(0, 2, SecondFields)));
    putIntoWindow(s.window, saving);
    s.answerNoBackup = yes ? QDialogButtonBox::Yes : QDialogButtonBox::No;
    s.sim.clearTranscript();
    s.click(s.ui->BWrite);

    QTRY_COMPARE(s.questions.size(), 1);
    const Session::Question question = s.questions.first();
    QCOMPARE(question.name, QStringLiteral("NoBackupQuestion"));
    // Asked before anything was sent, default No, naming the folder and why.
    QVERIFY(!question.receivedBefore.contains('A'));
    QCOMPARE(question.defaultButton, QDialogButtonBox::No);
    const QString root = QDir::toNativeSeparators(SettingsArchive::defaultRoot());
    QVERIFY2(question.text.startsWith(QStringLiteral("No backup can be kept in ") + root
                 + QStringLiteral(" (") + reason),
        qPrintable(question.text));
    QVERIFY(question.text.endsWith(QStringLiteral("); save anyway?")));

    const SettingsArchive archive;
    const QString serial = Fault(fault) == Fault::BlankSerial
        ? QString(6, QChar(0)) + QStringLiteral("000000")
        : Serial;
    if (yes) {
        QTRY_COMPARE(s.messages, QStringList { Messages::text(Msg::WriteOk) });
        QVERIFY(s.waitExchangeOver());
        QCOMPARE(settingsOf(blockOf(s.sim.settingsMemory(0, 64))), saving);
    } else {
        QVERIFY(s.waitExchangeOver());
        TestSupport::wait(500);
        QVERIFY(s.messages.isEmpty());
        QVERIFY(!s.sim.received().contains('D'));
        QCOMPARE(s.sim.settingsMemory(0, 64), before);
        // The window keeps what was to be saved.
        QCOMPARE(settingsOf(windowImage(s.window)), saving);
    }
    // Nothing kept under a name another controller may share, nothing left
    // to offer later.
    QVERIFY(archive.backups(serial).isEmpty());
    QVERIFY(!archive.hasPending(serial));
}

void TestSaveFinish::unfinishedSaysWhenAndWhat_data()
{
    QTest::addColumn<qint64>("ageSecs");
    QTest::addColumn<bool>("old");

    QTest::newRow("an hour ago") << qint64(3600) << false;
    QTest::newRow("two days ago") << qint64(2 * 86400) << true;
    // An hour beyond the day: the record keeps whole minutes, and the
    // reconnection before the question takes seconds of its own.
    QTest::newRow("a day ahead (clock set back since)") << qint64(-86400 - 3600) << true;
}

void TestSaveFinish::unfinishedSaysWhenAndWhat()
{
    QFETCH(qint64, ageSecs);
    QFETCH(bool, old);

    Session s;
    s.replyPauseMs = ReplyPauseMs;
    QVERIFY(s.start(TestSupport::settingsMemory(0, 2, FirstFields)));
    QVERIFY(s.waitConnected());

    // The record of a save that changed the voltage only, and never finished.
    const SettingsImage block = blockOf(s.sim.settingsMemory(0, 64));
    SettingsFileData record;
    record.serial = Serial;
    record.image = settingsOf(SettingsFile::normalized(block));
    record.image.set(8, 300);
    record.saved = QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
    record.saved.setTime(QTime(record.saved.time().hour(), record.saved.time().minute()));
    QString error;
    QVERIFY2(SettingsArchive().recordPending(record, &error), qPrintable(error));

    s.sim.unplug();
    s.sim.replug();
    QVERIFY(s.waitConnected(s.connections + 1));
    QTRY_COMPARE(s.unfinishedQuestions, 1);
    const Session::Question question = s.questions.first();
    QCOMPARE(question.text,
        QStringLiteral(
            "The last save to this controller did not finish. Write your settings again?"));
    QStringList details {
        QStringLiteral("That save began on %1.")
            .arg(QLocale().toString(record.saved.toLocalTime(), QLocale::ShortFormat)),
        QStringLiteral("It would change (controller now -> save):"),
    };
    // In the window's words.
    details << QStringLiteral("Automatic deactivation while the battery is discharged: 12.3 V -> "
                              "30 V");
    if (old) {
        details << QStringLiteral(
            "That save is more than a day old: make sure these settings are still wanted.");
        QCOMPARE(question.defaultButton, QDialogButtonBox::NoButton);
        QVERIFY(!question.enterAnswers);
    } else {
        QCOMPARE(question.defaultButton, QDialogButtonBox::Yes);
    }
    QCOMPARE(question.details, details.join(QLatin1Char('\n')));
}

void TestSaveFinish::partialReadNeverDropsTheRecord()
{
    Session s;
    const CutSave cut = saveCutShort(s, 2);
    QVERIFY(cut.ok);
    const SettingsArchive archive;
    QVERIFY(archive.hasPending(Serial));

    // The controller is back, but its connection's read stops half-way:
    // nothing to compare the record with, no question.
    const int connections = s.connections;
    s.sim.setSilentAfter("R", 6);
    QTRY_VERIFY_WITH_TIMEOUT(s.connections > connections, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->session()->isLinkActive(), 30000);
    // "No" for that controller now, from whatever asked: the record stays.
    s.window->session()->requestDropUnfinished(Serial);
    TestSupport::wait(500);
    QCOMPARE(s.unfinishedQuestions, 0);
    QVERIFY(archive.hasPending(Serial));
    QCOMPARE(settingsOf(archive.pending(Serial).data.image), cut.saving);

    // Read completely: now it is asked.
    s.sim.setSilentAfter("R", -1);
    QVERIFY(s.waitConnected(s.connections + 1));
    QTRY_COMPARE(s.unfinishedQuestions, 1);
}

void TestSaveFinish::unusableRecordIsTold_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("newer");
    QTest::newRow("damaged") << QByteArray("{\"format\": \"quellin-settings\", \"version\"")
                             << false;
    QTest::newRow("newer version")
        << QByteArray("{\"format\": \"quellin-settings\", \"version\": 3}") << true;
}

void TestSaveFinish::unusableRecordIsTold()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, newer);

    Session s;
    s.replyPauseMs = ReplyPauseMs;
    const QString path = SettingsArchive().pendingPath(Serial);
    // In the data folder before the window starts.
    s.portName = [&] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(record);
        return s.sim.portPath();
    };
    QVERIFY(s.start(TestSupport::settingsMemory(0, 2, FirstFields)));
    QVERIFY(s.waitConnected());
    QTRY_COMPARE(s.messages.size(), 1);
    const QString message = s.messages.first();
    QCOMPARE(s.unfinishedQuestions, 0);
    const QString shownPath = QDir::toNativeSeparators(path);
    if (!newer) {
        const QString intro = QStringLiteral(
            "The record of an unfinished save to this controller cannot be used (");
        const QString aside = QStringLiteral("). It was moved aside, not deleted: ");
        QVERIFY2(message.startsWith(intro) && message.contains(aside), qPrintable(message));
        QFile file(message.mid(message.indexOf(aside) + aside.size()));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QCOMPARE(file.readAll(), record);
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QCOMPARE(message,
        QStringLiteral("The record of an unfinished save to this controller was written by a "
                       "newer version of this program (%1). It is left as it is, and no save is "
                       "offered from it.")
            .arg(shownPath));
    // A Save would replace it: nothing is sent until the user says to save
    // without a record, and the record stays as it was either way.
    putIntoWindow(s.window, settingsOf(blockOf(TestSupport::settingsMemory(0, 2, SecondFields))));
    s.sim.clearTranscript();
    s.click(s.ui->BWrite);
    QTRY_COMPARE(s.questions.size(), 1);
    QCOMPARE(s.questions.first().name, QStringLiteral("NoBackupQuestion"));
    QVERIFY2(s.questions.first().text.contains(
                 QStringLiteral("a pending record written by a newer version of this program is "
                                "in the way (%1); it is left as it is")
                     .arg(shownPath)),
        qPrintable(s.questions.first().text));
    QVERIFY(s.waitExchangeOver());
    QVERIFY(!s.sim.received().contains('D'));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), record);
}

#endif

QTEST_MAIN(TestSaveFinish)
#include "tst_savefinish.moc"
