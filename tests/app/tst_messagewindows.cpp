// The error and wait windows: their fixed look, ShowError with any text (one
// message at a time, without a nested loop), and ShowErrorAndCancel from a
// wait window shown modally or not.
#include "AppWindows.h"

#include "QuestionFit.h"

#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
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
    ErrorWindowAnswer()
        : watcher([](QWidget *modal) { return modal == theMessageWindow; },
            [this](QWidget *) {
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
    void longQuestionScrolls();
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
    QTest::newRow("empty") << QString();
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
// on the screen, its list scrolling, every line still there to read.
void TestMessageWindows::longQuestionScrolls()
{
    app->main->show();
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("Setting %1: 10 -> 20").arg(i);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quellin Configurator"),
        QStringLiteral("Write your settings again?"), QMessageBox::Yes | QMessageBox::No,
        app->main.get());
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    FitQuestionToScreen(&box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect screen = box.screen()->availableGeometry();
    QVERIFY2(box.height() <= screen.height(), qPrintable(QString::number(box.height())));
    auto *area = box.findChild<QScrollArea *>(QStringLiteral("QuestionScroll"));
    QVERIFY(area);
    QVERIFY(area->verticalScrollBar()->isVisible());
    auto *label = qobject_cast<QLabel *>(area->widget());
    QVERIFY(label);
    QCOMPARE(label->text(), lines.join(QLatin1Char('\n')));
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A short one is left as Qt lays it out.
    QMessageBox shortOne(QMessageBox::Question, QString(), QStringLiteral("Save anyway?"),
        QMessageBox::Yes | QMessageBox::No, app->main.get());
    shortOne.setInformativeText(QStringLiteral("One line."));
    FitQuestionToScreen(&shortOne);
    QVERIFY(!shortOne.findChild<QScrollArea *>(QStringLiteral("QuestionScroll")));
}

void TestMessageWindows::errorWindowClosedByItsFrame()
{
    bool closed = false;
    ModalWatcher watcher([&](QWidget *modal) { closed = modal->close(); });
    app->main->ShowError(QStringLiteral("Write OK"));
    QTRY_COMPARE(watcher.seen, 1);
    QVERIFY(closed);
    QVERIFY(!theMessageWindow->isVisible());
}

void TestMessageWindows::messagesWaitForTheOneShown()
{
    app->main->ShowError(QStringLiteral("first"));
    app->main->ShowError(QStringLiteral("second"));
    // Both calls have returned: no nested loop holds the caller.
    QVERIFY(theMessageWindow->isVisible());
    QCOMPARE(theMessageWindow->windowModality(), Qt::WindowModal);
    QCOMPARE(theMessageWindow->LError->text(), QStringLiteral("first"));
    QCOMPARE(theMessageWindow->messagesOpen(), 2);

    QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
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
    QTimer::singleShot(10000, theWaitWindow, [] { theWaitWindow->done(77); }); // fail, don't hang
    ErrorWindowAnswer answer;
    const int result = theWaitWindow->exec();

    QCOMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, QStringLiteral("Write error"));
    QVERIFY(answer.waitVisible);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!theWaitWindow->isVisible());
}

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
