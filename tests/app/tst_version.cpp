// The program's version in the window: the size box that a double click on
// the window's background shows carries it in its title, as project() in
// CMake sets it.
#include "AppWindows.h"

#include <QMessageBox>

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void sizeBoxTitle();
};

void TestVersion::sizeBoxTitle()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // A spot of the window's own background, where no control lies.
    QPoint spot(-1, -1);
    for (int y = 2; y < window->height() && spot.x() < 0; y += 4) {
        for (int x = 2; x < window->width() && spot.x() < 0; x += 4) {
            if (!window->childAt(x, y))
                spot = QPoint(x, y);
        }
    }
    QVERIFY(spot.x() >= 0);

    QString title;
    ModalWatcher watcher([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        title = box ? box->windowTitle() : QStringLiteral("<not a message box>");
        modal->close();
    });
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, spot);

    QTRY_COMPARE(watcher.seen, 1);
    QCOMPARE(title, QStringLiteral("Quellin Configurator " QUELLIN_PROJECT_VERSION));
}

QTEST_MAIN(TestVersion)
#include "tst_version.moc"
