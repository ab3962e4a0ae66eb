// The error and wait windows: their fixed look, ShowError with any text (one
// message at a time, without a nested loop), and ShowErrorAndCancel from a
// wait window shown modally or not. The question window: a long text scrolls
// on the screen, it resizes, Ctrl+C copies, and the real window's close
// question answers by key and mnemonic.
#include "AppWindows.h"

#include "Mnemonics.h"
#include "QuestionWindow.h"
#include "SettingsDocument.h"
#include "ui_main.h"

#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace
{

// Clicks "Ok" on the error window and keeps what it showed.
struct ErrorWindowAnswer {
    // The filter is needed because the wait window can be modal at the same time, and only the
    // error window is to be answered. The action captures this, so the object has to stay in place
    // and alive until the event loop has shown the message.
    ErrorWindowAnswer()
        : watcher([](QWidget *modal) { return modal == theMessageWindow; },
            [this](QWidget *) {
                // Everything is read before the click, which closes the window: afterwards okShown
                // would come out false.
                text = theMessageWindow->LError->text();
                okShown = theMessageWindow->BOk->isVisible();
                waitVisible = theWaitWindow->isVisible();
                QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
            })
    {
    }
    ModalWatcher watcher;
    QString text;
    bool okShown = false;
    bool waitVisible = false;
};

} // namespace

class TestMessageWindows : public QObject
{
    Q_OBJECT
private slots:
    void init() { app = std::make_unique<AppWindows>(); }
    void cleanup() { app.reset(); }
    void windowsAsDesigned();
    void showError_data();
    void showError();
    void longMessageIsReadableWhole_data();
    void longMessageIsReadableWhole();
    void questionReadableWhole_data();
    void questionReadableWhole();
    void closeQuestionAnswers_data();
    void closeQuestionAnswers();
    void errorWindowClosedByItsFrame();
    void messagesWaitForTheOneShown();
    void showErrorAndCancelLeavesNonModalWaitUp();
    void showErrorAndCancelEndsModalWait();

private:
    std::unique_ptr<AppWindows> app;
};

void TestMessageWindows::windowsAsDesigned()
{
    // Both exist hidden until used.
    QVERIFY(!theWaitWindow->isVisible());
    QVERIFY(!theMessageWindow->isVisible());

    for (QDialog *window :
        { static_cast<QDialog *>(theWaitWindow), static_cast<QDialog *>(theMessageWindow) }) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellin Configurator"));
        QCOMPARE(window->font().pixelSize(), 21);
    }
    QCOMPARE(theWaitWindow->minimumSize(), theWaitWindow->maximumSize()); // fixed size
    // The message window grows with its message and can be resized.
    QCOMPARE(theMessageWindow->minimumSize(), QSize(289, 185));
    QVERIFY(theMessageWindow->maximumSize().width() > 289);
    QVERIFY(!(theMessageWindow->windowFlags()
        & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(theWaitWindow->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    theWaitWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(theWaitWindow));
    QCOMPARE(theWaitWindow->size(), QSize(216, 167));
    QCOMPARE(theWaitWindow->LMessage->text(), QStringLiteral("Please wait..."));
    QCOMPARE(theWaitWindow->LMessage->geometry(), QRect(0, 0, 216, 125));
    QCOMPARE(theWaitWindow->LMessage->alignment(), Qt::AlignCenter);
    QVERIFY(theWaitWindow->LMessage->wordWrap());
    QCOMPARE(theWaitWindow->ProgressBar1->minimum(), 0);
    QCOMPARE(theWaitWindow->ProgressBar1->maximum(), 100);
    QCOMPARE(theWaitWindow->ProgressBar1->value(), 0);
    // The bar: 8 pixels from the label and from the window's edges.
    const QRect bar = theWaitWindow->ProgressBar1->geometry();
    QCOMPARE(bar.left(), 8);
    QCOMPARE(bar.top(), 125 + 8);
    QCOMPARE(theWaitWindow->width() - 1 - bar.right(), 8);
    QCOMPARE(theWaitWindow->height() - 1 - bar.bottom(), 8);
    theWaitWindow->close();

    theMessageWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(theMessageWindow));
    QCOMPARE(theMessageWindow->size(), QSize(289, 185));
    QCOMPARE(theMessageWindow->LError->text(), QString());
    QCOMPARE(theMessageWindow->LError->geometry(), QRect(0, 0, 289, 130));
    QCOMPARE(theMessageWindow->LError->alignment(), Qt::AlignCenter);
    QVERIFY(theMessageWindow->LError->wordWrap());
    QCOMPARE(theMessageWindow->BOk->text(), QStringLiteral("Ok"));
    const QRect ok = theMessageWindow->BOk->geometry();
    QVERIFY(qAbs(ok.center().x() - theMessageWindow->rect().center().x()) <= 1);
    QCOMPARE(theMessageWindow->height() - 1 - ok.bottom(), 10);
    QCOMPARE(ok.size(), theMessageWindow->BOk->sizeHint());
    theMessageWindow->close();
}

void TestMessageWindows::showError_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("message") << QStringLiteral("Not connected");
    // ErrorWindowAnswer::text starts out empty too, so in this row only the watcher's count and
    // okShown prove that a message appeared.
    QTest::newRow("empty") << QString();
    // 48 characters eight times over, 384 in all; LError still has to hold the full text even
    // though it cannot show it.
    QTest::newRow("longer than the label")
        << QStringLiteral("Not supported version: 3. Upgrade this program. ").repeated(8);
}

void TestMessageWindows::showError()
{
    QFETCH(QString, text);
    app->main->show();
    QVERIFY(QTest::qWaitForWindowExposed(app->main.get()));

    ErrorWindowAnswer answer;
    app->main->ShowError(text);

    QTRY_COMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, text);
    QVERIFY(answer.okShown);
    QVERIFY(!theMessageWindow->isVisible());
    // A short text keeps the window as designed.
    if (text.size() < 20)
        QCOMPARE(theMessageWindow->size(), QSize(289, 185));
}

void TestMessageWindows::longMessageIsReadableWhole_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("scrolls");
    // A save cut off: "Write error" and the settings stored, as the window says it.
    QTest::newRow("a cut save") << 5 << false;
    QTest::newRow("longer than the screen") << 200 << true;
}

void TestMessageWindows::longMessageIsReadableWhole()
{
    QFETCH(int, lines);
    QFETCH(bool, scrolls);
    app->main->show();
    QVERIFY(QTest::qWaitForWindowExposed(app->main.get()));
    QStringList text { QStringLiteral("Write error"), QString() };
    for (int i = 1; i < lines; ++i)
        text << QStringLiteral("Stored in the controller: Automatic deactivation while the "
                               "battery is discharged; Accelerometer; setting %1.")
                    .arg(i);
    const QString message = text.join(QLatin1Char('\n'));

    QString copied;
    QSize shown;
    bool whole = false;
    bool scrollBar = false;
    ModalWatcher watcher([&](QWidget *modal) {
        QCOMPARE(modal, theMessageWindow);
        QLabel *label = theMessageWindow->LError;
        shown = theMessageWindow->size();
        const QRect screen = theMessageWindow->screen()->availableGeometry();
        QVERIFY(shown.width() <= screen.width() * 3 / 5 + 1);
        QVERIFY(shown.height() <= screen.height() * 7 / 10 + 1);
        // Every line has room in the label (scrolled where need be).
        whole = label->height() >= label->heightForWidth(label->width());
        scrollBar = theMessageWindow->ErrorScroll->verticalScrollBar()->isVisible();
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        QWidget *focus = theMessageWindow->focusWidget();
        QTest::keyClick(focus ? focus : theMessageWindow, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        // It can be made larger by hand.
        theMessageWindow->resize(shown + QSize(40, 40));
        QCOMPARE(theMessageWindow->size(), shown + QSize(40, 40));
        QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    });
    app->main->ShowError(message);
    QTRY_COMPARE(watcher.seen, 1);
    QVERIFY(shown.width() > 289 && shown.height() > 185);
    QVERIFY(whole);
    QCOMPARE(scrollBar, scrolls);
    QCOMPARE(copied.size(), message.size());
    QCOMPARE(copied, message);
    QVERIFY(!theMessageWindow->isVisible());
}

// A question with a long list (what an unfinished save would change) stays
// on the screen, its list scrolling, every line still there to read and to
// copy; a short one is not stretched; either can be resized.
void TestMessageWindows::questionReadableWhole_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("long") << 200 << true;
    QTest::newRow("short") << 1 << false;
}

void TestMessageWindows::questionReadableWhole()
{
    QFETCH(int, lines);
    QFETCH(bool, scrolls);
    app->main->show();
    QVERIFY(QTest::qWaitForWindowExposed(app->main.get()));
    QStringList list;
    for (int i = 0; i < lines; ++i)
        list << QStringLiteral("Setting %1: 10 -> 20").arg(i);
    const QString details = list.join(QLatin1Char('\n'));
    QPointer<QuestionWindow> box = new QuestionWindow(QuestionWindow::Kind::Question,
        QStringLiteral("Write your settings again?"), details, app->main.get());
    QPushButton *yes = box->addAnswer(QDialogButtonBox::Yes, QStringLiteral("Yes"));
    QPushButton *no = box->addAnswer(QDialogButtonBox::No, QStringLiteral("No"));
    box->setEscapeAnswer(no);
    QPushButton *answer = yes;
    connect(box, &QuestionWindow::answered, this, [&](QPushButton *given) { answer = given; });
    box->ask();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(QApplication::activeModalWidget(), box.data());

    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(box->height() <= screen.height() && box->width() <= screen.width(),
        qPrintable(QStringLiteral("%1 x %2").arg(box->width()).arg(box->height())));
    auto *area = box->findChild<QScrollArea *>(QStringLiteral("QuestionScroll"));
    QVERIFY(area);
    QCOMPARE(area->verticalScrollBar()->isVisible(), scrolls);
    auto *shown = box->findChild<QLabel *>(QStringLiteral("QuestionDetails"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), details);
    QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    if (!scrolls) // nothing of it hidden, nor cut at the sides
        QVERIFY(shown->height() >= shown->heightForWidth(shown->width()));

    // Resized by the user, both ways.
    const QSize first = box->size();
    for (const QSize wanted : { first + QSize(120, 80), first - QSize(40, 30) }) {
        box->resize(wanted);
        QTRY_COMPARE(box->size(), wanted);
    }

    // Ctrl+C copies the whole question, or the part selected; the answers
    // keep the focus meanwhile (Escape's, as no answer is Enter's).
    QCOMPARE(box->focusWidget(), no);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(no, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
        QStringLiteral("Write your settings again?\n\n") + details);
    shown->setSelection(0, 9);
    QTest::keyClick(no, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Setting 0"));

    // Escape gives Escape's answer and frees the window.
    QTest::keyClick(no, Qt::Key_Escape);
    QCOMPARE(answer, no);
    QTRY_VERIFY(box.isNull());
}

// The real window's question before closing with edits saved nowhere: Enter
// and Escape keep the edits, each answer has a mnemonic of its own, and the
// mnemonic of "Close without saving" closes.
void TestMessageWindows::closeQuestionAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Enter") << QStringLiteral("Enter") << false;
    QTest::newRow("Escape") << QStringLiteral("Escape") << false;
    QTest::newRow("mnemonic of the answer that closes") << QStringLiteral("Alt") << true;
}

void TestMessageWindows::closeQuestionAnswers()
{
    QFETCH(QString, key);
    QFETCH(bool, closes);
    MainWindow *window = app->main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString edited
        = window->ui->RB55min->isChecked() ? QStringLiteral("50") : QStringLiteral("55");
    // On its mark: the button is wider than its text.
    auto *radio
        = window->findChild<QRadioButton *>(QStringLiteral("RB") + edited + QStringLiteral("min"));
    QVERIFY(radio);
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(8, radio->height() / 2));
    QTRY_VERIFY(window->Document->hasUnsavedEdits());

    QVERIFY(!window->close());
    auto *box = qobject_cast<QuestionWindow *>(QApplication::activeModalWidget());
    QVERIFY(box);
    QCOMPARE(box->objectName(), QStringLiteral("EditsQuestion"));
    QVERIFY(box->text().endsWith(QStringLiteral("Close and lose them?")));
    QVERIFY(!box->details().isEmpty());
    auto *keep = box->findChild<QPushButton *>(QStringLiteral("KeepEdits"));
    auto *closeAnyway = box->findChild<QPushButton *>(QStringLiteral("ReplaceEdits"));
    QVERIFY(keep && closeAnyway);
    QCOMPARE(box->defaultAnswer(), keep);
    const QChar keepKey = Mnemonics::marked(keep->text());
    const QChar closeKey = Mnemonics::marked(closeAnyway->text());
    QVERIFY(!keepKey.isNull() && !closeKey.isNull() && keepKey != closeKey);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    box->activateWindow();
    QTRY_VERIFY(box->isActiveWindow());
    // The answer Enter gives holds the focus.
    QCOMPARE(box->focusWidget(), keep);

    QPointer<QuestionWindow> asked = box;
    if (key == QLatin1String("Enter"))
        QTest::keyClick(keep, Qt::Key_Return);
    else if (key == QLatin1String("Escape"))
        QTest::keyClick(keep, Qt::Key_Escape);
    else
        QTest::keyClick(keep, closeKey.toLower().toLatin1(), Qt::AltModifier);
    QTRY_VERIFY(asked.isNull());
    QTRY_COMPARE(window->isVisible(), !closes);
    QCOMPARE(window->Document->hasUnsavedEdits(), true);
}

void TestMessageWindows::errorWindowClosedByItsFrame()
{
    bool closed = false;
    // No filter here: whichever modal widget appears is closed through close(), the same path as
    // the frame's button, without touching BOk.
    ModalWatcher watcher([&](QWidget *modal) { closed = modal->close(); });
    app->main->ShowError(QStringLiteral("Write OK"));
    QTRY_COMPARE(watcher.seen, 1);
    QVERIFY(closed);
    QVERIFY(!theMessageWindow->isVisible());
}

void TestMessageWindows::messagesWaitForTheOneShown()
{
    // No watcher is active in this test, so the first message stays up until the explicit click
    // below.
    app->main->ShowError(QStringLiteral("first"));
    app->main->ShowError(QStringLiteral("second"));
    // Both calls have returned: no nested loop holds the caller.
    QVERIFY(theMessageWindow->isVisible());
    QCOMPARE(theMessageWindow->windowModality(), Qt::WindowModal);
    QCOMPARE(theMessageWindow->LError->text(), QStringLiteral("first"));
    // The count includes the message on screen as well as those waiting: one shown plus one
    // queued.
    QCOMPARE(theMessageWindow->messagesOpen(), 2);

    QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    // Retried, because the second message may come up only once the event loop runs again.
    QTRY_VERIFY(theMessageWindow->isVisible());
    QCOMPARE(theMessageWindow->LError->text(), QStringLiteral("second"));
    QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    QVERIFY(!theMessageWindow->isVisible());
    QCOMPARE(theMessageWindow->messagesOpen(), 0);
}

void TestMessageWindows::showErrorAndCancelLeavesNonModalWaitUp()
{
    // As during a read: the wait window is up, not modal.
    theWaitWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(theWaitWindow));
    // A dialog's result starts as Rejected, so without this the check of result() below would pass
    // even if ShowErrorAndCancel never set it.
    theWaitWindow->setResult(QDialog::Accepted);

    ErrorWindowAnswer answer;
    theWaitWindow->ShowErrorAndCancel(QStringLiteral("Error reading from the controller"));

    QTRY_COMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, QStringLiteral("Error reading from the controller"));
    QVERIFY(answer.waitVisible);
    QVERIFY(theWaitWindow->isVisible()); // its caller closes it
    QCOMPARE(theWaitWindow->result(), int(QDialog::Rejected));
    theWaitWindow->close();
}

void TestMessageWindows::showErrorAndCancelEndsModalWait()
{
    // The wait window runs modally; a failure inside ends that.
    QTimer::singleShot(
        0, theWaitWindow, [] { theWaitWindow->ShowErrorAndCancel(QStringLiteral("Write error")); });
    // 77 is neither Accepted nor Rejected, so ending this way fails the comparison of result. With
    // theWaitWindow as context, the timer is dropped if the window is destroyed first.
    QTimer::singleShot(10000, theWaitWindow, [] { theWaitWindow->done(77); }); // fail, don't hang
    ErrorWindowAnswer answer;
    // exec() blocks, so the failure had to be queued and the watcher created beforehand; both act
    // inside its loop. The error must be answered before exec() returns, which is why the checks
    // below do not retry.
    const int result = theWaitWindow->exec();

    QCOMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, QStringLiteral("Write error"));
    QVERIFY(answer.waitVisible);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!theWaitWindow->isVisible());
}

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
