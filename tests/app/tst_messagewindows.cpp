// The error and wait windows: their fixed look, ShowError with any text, and
// ShowErrorAndCancel from a wait window shown modally or not.
#include "AppWindows.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace
{

// Clicks "Ok" on the error window and keeps what it showed.
struct ErrorWindowAnswer {
    ErrorWindowAnswer()
        : watcher([](QWidget *modal) { return modal == FError; },
            [this](QWidget *) {
                text = FError->LError->text();
                okShown = FError->BOk->isVisible();
                waitVisible = FWait->isVisible();
                QTest::mouseClick(FError->BOk, Qt::LeftButton);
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
    void errorWindowClosedByItsFrame();
    void showErrorAndCancelLeavesNonModalWaitUp();
    void showErrorAndCancelEndsModalWait();

private:
    std::unique_ptr<AppWindows> app;
};

void TestMessageWindows::windowsAsDesigned()
{
    // Both exist hidden until used.
    QVERIFY(!FWait->isVisible());
    QVERIFY(!FError->isVisible());

    for (QDialog *window : { static_cast<QDialog *>(FWait), static_cast<QDialog *>(FError) }) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellin Configurator"));
        QCOMPARE(window->font().pixelSize(), 21);
        QCOMPARE(window->minimumSize(), window->maximumSize()); // fixed size
    }
    QVERIFY(
        !(FError->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(FWait->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    FWait->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWait));
    QCOMPARE(FWait->size(), QSize(216, 167));
    QCOMPARE(FWait->LMessage->text(), QStringLiteral("Please wait..."));
    QCOMPARE(FWait->LMessage->geometry(), QRect(0, 0, 216, 125));
    QCOMPARE(FWait->LMessage->alignment(), Qt::AlignCenter);
    QVERIFY(FWait->LMessage->wordWrap());
    QCOMPARE(FWait->ProgressBar1->minimum(), 0);
    QCOMPARE(FWait->ProgressBar1->maximum(), 100);
    QCOMPARE(FWait->ProgressBar1->value(), 0);
    // The bar: 8 pixels from the label and from the window's edges.
    const QRect bar = FWait->ProgressBar1->geometry();
    QCOMPARE(bar.left(), 8);
    QCOMPARE(bar.top(), 125 + 8);
    QCOMPARE(FWait->width() - 1 - bar.right(), 8);
    QCOMPARE(FWait->height() - 1 - bar.bottom(), 8);
    FWait->close();

    FError->show();
    QVERIFY(QTest::qWaitForWindowExposed(FError));
    QCOMPARE(FError->size(), QSize(289, 185));
    QCOMPARE(FError->LError->text(), QString());
    QCOMPARE(FError->LError->geometry(), QRect(0, 0, 289, 130));
    QCOMPARE(FError->LError->alignment(), Qt::AlignCenter);
    QVERIFY(FError->LError->wordWrap());
    QCOMPARE(FError->BOk->text(), QStringLiteral("Ok"));
    const QRect ok = FError->BOk->geometry();
    QVERIFY(qAbs(ok.center().x() - FError->rect().center().x()) <= 1);
    QCOMPARE(FError->height() - 1 - ok.bottom(), 10);
    QCOMPARE(ok.size(), FError->BOk->sizeHint());
    FError->close();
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

    QCOMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, text);
    QVERIFY(answer.okShown);
    QVERIFY(!FError->isVisible());
    // A long text is cut off; the window keeps its size.
    QCOMPARE(FError->size(), QSize(289, 185));
}

void TestMessageWindows::errorWindowClosedByItsFrame()
{
    bool closed = false;
    ModalWatcher watcher([&](QWidget *modal) { closed = modal->close(); });
    app->main->ShowError(QStringLiteral("Write OK"));
    QCOMPARE(watcher.seen, 1);
    QVERIFY(closed);
    QVERIFY(!FError->isVisible());
}

void TestMessageWindows::showErrorAndCancelLeavesNonModalWaitUp()
{
    // As during a read: the wait window is up, not modal.
    FWait->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWait));
    FWait->setResult(QDialog::Accepted);

    ErrorWindowAnswer answer;
    FWait->ShowErrorAndCancel(QStringLiteral("Error reading from the controller"));

    QCOMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, QStringLiteral("Error reading from the controller"));
    QVERIFY(answer.waitVisible);
    QVERIFY(FWait->isVisible()); // its caller closes it
    QCOMPARE(FWait->result(), int(QDialog::Rejected));
    FWait->close();
}

void TestMessageWindows::showErrorAndCancelEndsModalWait()
{
    // The wait window runs modally; a failure inside ends that.
    QTimer::singleShot(0, FWait, [] { FWait->ShowErrorAndCancel(QStringLiteral("Write error")); });
    QTimer::singleShot(10000, FWait, [] { FWait->done(77); }); // fail, don't hang
    ErrorWindowAnswer answer;
    const int result = FWait->exec();

    QCOMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, QStringLiteral("Write error"));
    QVERIFY(answer.waitVisible);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!FWait->isVisible());
}

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
