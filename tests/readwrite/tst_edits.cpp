// Edits saved nowhere are never replaced without a word: a read asked for,
// a controller found again and a file opened ask first, with the edits in
// the window's words; the answer decides. Closing with such edits asks too.
#include "DifferenceMarkers.h"
#include "Messages.h"
#include "Session.h"
#include "SettingsDocument.h"
#include "SettingsFile.h"
#include "SettingsFileActions.h"

#include <QAction>
#include <QtTest>

namespace
{

// 50 flashes per minute, 10.5 V, medium sensitivity with its preset.
const QByteArray block = TestSupport::settingsMemory(0, 2,
    { { 3, 2 }, { 4, 127 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 105 }, { 9, 0 }, { 22, 5 },
        { 35, 0 }, { 36, 50 }, { 37, 60 }, { 38, 35 } });

const QString FrequencyEdit
    = QStringLiteral("Frequency of the function 1: 50 flashes per minute -> 55 flashes per minute");

} // namespace

class TestEdits : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readAsksFirst_data();
    void readAsksFirst();
    void controllerFoundAgainAsks();
    void openingAFileAsks();
    void closingAsks();
    void undoAndRedo();
    void undoTheLastSave_data();
    void undoTheLastSave();

private:
    // Back to the block, read, and one edit: 55 flashes per minute.
    void editAfterRead();

    std::unique_ptr<Session> s;
};

void TestEdits::init()
{
    if (!s) {
        s = std::make_unique<Session>();
        QVERIFY(s->start(block));
    }
    QVERIFY(s->ready());
    s->questions.clear();
    s->replaceEdits = true;
}

void TestEdits::editAfterRead()
{
    s->sim.setSettingsMemory(0, block);
    s->click(s->ui->BRead);
    QVERIFY(s->waitExchangeOver());
    QVERIFY(!s->window->Document->hasUnsavedEdits());
    s->questions.clear();
    s->click(s->ui->RB55min);
    QTRY_VERIFY(s->window->Document->hasUnsavedEdits());
}

void TestEdits::readAsksFirst_data()
{
    QTest::addColumn<bool>("take");
    QTest::newRow("keep my edits") << false;
    QTest::newRow("take the controller's settings") << true;
}

void TestEdits::readAsksFirst()
{
    QFETCH(bool, take);
    editAfterRead();
    s->replaceEdits = take;
    s->click(s->ui->BRead);
    QVERIFY(s->waitExchangeOver());
    QTRY_COMPARE(s->questions.size(), 1);
    QCOMPARE(s->questions.first().name, QStringLiteral("EditsQuestion"));
    QVERIFY2(s->questions.first().details.endsWith(FrequencyEdit),
        qPrintable(s->questions.first().details));

    QCOMPARE(s->ui->RB55min->isChecked(), !take);
    QCOMPARE(s->ui->RB50min->isChecked(), take);
    // Kept, the edit is marked as differing from the block just read, and
    // "Save" writes it alone.
    QTRY_COMPARE(s->window->Differences->differing(),
        take ? QStringList() : QStringList { "function1_frequency" });
    if (take)
        return;
    s->sim.clearTranscript();
    s->click(s->ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QTRY_COMPARE(s->sim.received(), "V" + TestSupport::writeExchange({ { 6, 3 } }) + "LX");
    QVERIFY(!s->window->Document->hasUnsavedEdits());
}

void TestEdits::controllerFoundAgainAsks()
{
    editAfterRead();
    s->replaceEdits = false;
    const int connections = s->connections;
    s->sim.unplug();
    QTRY_VERIFY(!s->window->session()->isLinkActive());
    s->sim.replug();
    QVERIFY(s->waitConnected(connections + 1));
    QTRY_COMPARE(s->questions.size(), 1);
    QVERIFY(s->questions.first().details.endsWith(FrequencyEdit));
    QVERIFY(s->ui->RB55min->isChecked());
    QTRY_COMPARE(s->window->Differences->differing(), QStringList { "function1_frequency" });
}

void TestEdits::openingAFileAsks()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("other.json"));
    SettingsFileData data;
    // The block's settings with 12.5 V.
    data.image.layout = 2;
    for (int offset : { 3, 4, 5, 6, 7, 35, 36, 37, 38 })
        data.image.set(offset, quint8(block[offset]));
    data.image.set(8, 125);
    data.image.set(22, 5);
    data.saved = QDateTime::fromString(QStringLiteral("2026-12-16T10:30:00Z"), Qt::ISODate);
    QString error;
    QVERIFY2(SettingsFile::write(path, data, &error), qPrintable(error));
    s->window->FileActions->chooseOpenPath = [&] { return path; };

    editAfterRead();
    s->replaceEdits = false; // "Cancel"
    s->click(s->window->FileActions->BOpenFile);
    QTRY_COMPARE(s->questions.size(), 1);
    QVERIFY(s->questions.first().text.contains(QLatin1String("\"other.json\"")));
    QVERIFY(s->questions.first().details.endsWith(FrequencyEdit));
    QVERIFY(s->ui->RB55min->isChecked());
    QCOMPARE(s->ui->EValue->text(), QStringLiteral("10.5"));

    s->replaceEdits = true;
    s->click(s->window->FileActions->BOpenFile);
    QTRY_COMPARE(s->questions.size(), 2);
    QTRY_COMPARE(s->ui->EValue->text(), QStringLiteral("12.5"));
    QVERIFY(s->ui->RB50min->isChecked());
    // The file holds them: nothing is saved nowhere.
    QVERIFY(!s->window->Document->hasUnsavedEdits());
}

void TestEdits::closingAsks()
{
    editAfterRead();
    s->replaceEdits = false; // "Cancel"
    QVERIFY(!s->window->close());
    QTRY_COMPARE(s->questions.size(), 1);
    QVERIFY(s->questions.first().details.endsWith(FrequencyEdit));
    QVERIFY(s->window->isVisible());
    QVERIFY(s->window->session()->isLinkActive());
    // Saved, the window closes without a question.
    s->click(s->ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QVERIFY(!s->window->Document->hasUnsavedEdits());
}

void TestEdits::undoAndRedo()
{
    editAfterRead();
    Ui::MainWindow *ui = s->ui;
    QAction *undo = s->window->undoAction();
    QAction *redo = s->window->redoAction();
    // A preset click is one step, whatever it sets; so is a voltage typed.
    s->click(ui->RBHighSens);
    QTRY_COMPARE(ui->TrackBar1->value(), 20);
    s->typeVoltage(QStringLiteral("12.5"));
    // The frequency, the mode and its threshold (its filters stay), the voltage.
    QTRY_COMPARE(s->window->Document->unsavedLines().size(), 4);
    // Typed again after the focus was elsewhere: a step of its own.
    ui->RB43min->setFocus();
    s->typeVoltage(QStringLiteral("13"));
    QTRY_COMPARE(s->window->Document->image().value(8), 130u);
    undo->trigger();
    QCOMPARE(ui->EValue->text(), QStringLiteral("12.5"));

    // The keys, with the focus on a control other than the voltage field.
    s->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    ui->RB43min->setFocus();
    QTest::keyClick(ui->RB43min, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui->EValue->text(), QStringLiteral("10.5"));
    QVERIFY(ui->RBHighSens->isChecked());
    undo->trigger();
    QVERIFY(ui->RBMidSens->isChecked());
    QCOMPARE(ui->TrackBar1->value(), 24);
    QVERIFY(ui->RB55min->isChecked());
    undo->trigger();
    QVERIFY(ui->RB50min->isChecked());
    QVERIFY(!undo->isEnabled());
    QVERIFY(!s->window->Document->hasUnsavedEdits());

    QTest::keyClick(ui->RB43min, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(ui->RB55min->isChecked());
    QTest::keyClick(ui->RB43min, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(ui->RBHighSens->isChecked());
    QCOMPARE(ui->TrackBar1->value(), 20);
    QTRY_COMPARE(s->window->Differences->differing(),
        (QStringList { "accelerometer_mode", "accelerometer_threshold", "function1_frequency" }));

    // A read is not undone: it starts a new history.
    s->click(ui->BRead);
    QVERIFY(s->waitExchangeOver());
    QTRY_VERIFY(ui->RB50min->isChecked());
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
}

void TestEdits::undoTheLastSave_data()
{
    QTest::addColumn<bool>("writeBack");
    QTest::newRow("written back") << true;
    QTest::newRow("cancelled") << false;
}

void TestEdits::undoTheLastSave()
{
    QFETCH(bool, writeBack);
    editAfterRead();
    s->typeVoltage(QStringLiteral("12.5"));
    s->click(s->ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QTRY_COMPARE(s->sim.settingsMemory(8, 2), QByteArray("\x7d\x00", 2));
    QTRY_VERIFY(s->window->undoLastSaveAction()->isEnabled());
    SettingsArchive &archive = s->window->FileActions->Archive();
    const int backups = int(archive.backups(QStringLiteral("BADCFE012AFF")).size());

    s->messages.clear();
    s->sim.clearTranscript();
    s->writeBackLastSave = writeBack;
    const QByteArray saved = s->sim.settingsMemory(0, 64);
    s->window->undoLastSaveAction()->trigger();
    QTRY_COMPARE(s->questions.size(), 1);
    // Enter's answer is the one that sends nothing.
    QCOMPARE(s->questions.first().defaultButton, QDialogButtonBox::Cancel);
    if (!writeBack) {
        QVERIFY(s->waitExchangeOver());
        QTest::qWait(50);
        QCOMPARE(s->sim.received(), QByteArray());
        QCOMPARE(s->sim.settingsMemory(0, 64), saved);
        QVERIFY(s->messages.isEmpty());
        QCOMPARE(archive.backups(QStringLiteral("BADCFE012AFF")).size(), backups);
        QVERIFY(s->window->undoLastSaveAction()->isEnabled());
        return;
    }
    QVERIFY(s->waitExchangeOver());
    QTRY_COMPARE(s->messages, QStringList { Messages::text(Msg::WriteOk) });
    QCOMPARE(s->questions.size(), 1);
    QCOMPARE(s->questions.first().details,
        QStringLiteral("It would change (controller now -> before the save):\n"
                       "Frequency of the function 1: 55 flashes per minute -> 50 flashes per "
                       "minute\n"
                       "Automatic deactivation while the battery is discharged: 12.5 V -> 10.5 V"));
    // The two settings written back, with a backup first.
    QTRY_COMPARE(s->sim.received(),
        "V" + TestSupport::writeExchange({ { 6, 2 }, { 8, 105 }, { 9, 0 } }) + "LX");
    QCOMPARE(s->sim.settingsMemory(0, 64), block);
    QCOMPARE(archive.backups(QStringLiteral("BADCFE012AFF")).size(), backups + 1);
    QVERIFY(s->ui->RB50min->isChecked());
}

QTEST_MAIN(TestEdits)
#include "tst_edits.moc"
