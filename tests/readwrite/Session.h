// A session of the real application against the simulated controller: the
// main window with its real search thread pointed at the controller, and a
// watcher that records and closes every message the error window shows. The
// search finds the controller, and the window reads its settings, with no
// action of the test. The controller runs in process on the virtual clock;
// built with QUELLIN_WIRE_SPEED, on a pseudo-terminal behind a stable path at
// wire speed.
#pragma once

#include "AppWindows.h"
#include "ControlTag.h"
#include "ControllerLink.h"
#include "ControllerSimulator.h"
#include "InProcessController.h"
#include "MemoryProtocol.h"
#include "QuestionWindow.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "VirtualTime.h"
#include "WireFixtures.h"

#ifdef QUELLIN_WIRE_SPEED
using SimulatedController = ControllerSimulator;
#else
using SimulatedController = InProcessController;
#endif

// The offsets of the bytes in which two images differ.
inline QList<int> differingOffsets(const QByteArray &a, const QByteArray &b, int base = 0)
{
    QList<int> offsets;
    for (int i = 0; i < qMin(a.size(), b.size()); ++i)
        if (a.at(i) != b.at(i))
            offsets << i - base;
    return offsets;
}

// Every setting the window shows, one line each ("RB105=1", "EValue=12,5"):
// comparing two of these shows whether anything changed.
inline QStringList shownSettings(QWidget *window)
{
    QStringList lines;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || w->window() != window)
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->isCheckable())
            lines << name + QLatin1Char('=') + QString::number(button->isChecked());
        else if (auto *slider = qobject_cast<QSlider *>(w))
            lines << name + QLatin1Char('=') + QString::number(slider->value());
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            lines << name + QLatin1Char('=') + edit->text();
        else if (auto *label = qobject_cast<QLabel *>(w))
            lines << name + QLatin1Char('=') + label->text();
        else if (auto *list = qobject_cast<QComboBox *>(w)) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            lines << name + QLatin1Char('=') + items.join(QLatin1Char('|')) + QLatin1Char('@')
                    + QString::number(list->currentIndex());
        }
    }
    lines.sort();
    return lines;
}

// A number as the window shows it: '#' stands for the locale's separator.
inline QString localNumber(const char *pattern)
{
    return QString::fromLatin1(pattern).replace(QLatin1Char('#'), QLocale::system().decimalPoint());
}

class Session
{
public:
    // The reply pause of the program is 110 ms; a pseudo-terminal on a busy
    // machine may deliver later, so the sessions wait longer.
    static constexpr int ReplyPauseMs = 500;
    // Long enough for a search, a connection and a full read on a busy machine.
    static constexpr int ConnectTimeoutMs = 60000;

    Session()
#ifdef QUELLIN_WIRE_SPEED
        : sim(dir.filePath(QStringLiteral("controller")))
#else
        : sim(TestSupport::useVirtualClock())
#endif
    {
        // The serial number "BADCFE012AFF".
        sim.setIdMemory(14, QByteArrayLiteral("ABCDEF"));
        sim.setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
    }

    ~Session()
    {
        if (watchStep)
            TestSupport::removeWaitStep(watchStep);
        // A connection that is still reading ends with the window, and the
        // window's port closes before the controller goes.
        app.reset();
        sim.stop();
    }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Starts the controller with `image` in its settings memory, then the
    // application searching for it.
    bool start(const QByteArray &image)
    {
        sim.setSettingsMemory(0, image);
        if (!dir.isValid() || !sim.start())
            return false;
        // No backup or pending record of an earlier session of this test.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        qputenv("QUELLIN_PORTS", (portName ? portName() : sim.portPath()).toLocal8Bit());
        app = std::make_unique<AppWindows>();
        window = app->main.get();
        ui = window->ui.get();
        window->session()->setReplyPauseMs(replyPauseMs);
        QObject::connect(window, &QWidget::windowTitleChanged, [this](const QString &title) {
            if (title.contains(QLatin1String(" SN: ")))
                ++connections;
        });
        QObject::connect(theWaitWindow->ProgressBar1, &QProgressBar::valueChanged,
            [this](int position) { progress << position; });
        // On the virtual clock a message is answered before time moves on.
        if (TestSupport::virtualClock()) {
            watchStep = TestSupport::addWaitStep([this] { closeMessage(); });
        } else {
            watcher.setInterval(10);
            QObject::connect(&watcher, &QTimer::timeout, [this] { closeMessage(); });
            watcher.start();
        }
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    // Nothing talks to the controller (the keep-alive neither), and the link
    // is up and idle.
    bool idle() const
    {
        return !window->ExchangeRunning() && window->session()->isLinkActive()
            && window->session()->keepAliveActive() && !window->session()->isKeepAliveRunning()
            && !theWaitWindow->isVisible();
    }

    // Waits until the search has connected `count` times in all, the
    // settings have been read and the last "X" has reached the controller.
    bool waitConnected(int count = 1)
    {
        return TestSupport::waitUntil(
            [&] {
                const QByteArray received = sim.received();
                return connections >= count && idle()
                    && (received.isEmpty() || received.endsWith('X'));
            },
            ConnectTimeoutMs);
    }
    // Connected and idle, the first connection waited for if need be.
    bool ready()
    {
        return waitConnected(qMax(connections, 1));
    }

    // Waits until a read or write started by the test is over.
    bool waitExchangeOver(int timeoutMs = 30000)
    {
        return TestSupport::waitUntil(
            [&] { return !window->ExchangeRunning() && !theWaitWindow->isVisible(); }, timeoutMs);
    }

    // Clicks a button or a box on its indicator, as the user does.
    void click(QWidget *widget)
    {
        ClickControl(widget);
    }

    // Clicks into the voltage edit and types over its text. The window is
    // made active first: on the test platform a message window that closed
    // stays the active window, unlike on a desktop.
    void typeVoltage(const QString &text)
    {
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
        click(ui->EValue);
        QTest::keyClick(ui->EValue, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(ui->EValue, text);
    }

    // Leaves no radio button of `group` checked, as a fresh window has them.
    static void uncheckAll(QWidget *group)
    {
        UncheckAll(group);
    }

    QTemporaryDir dir;
    SimulatedController sim;
    std::unique_ptr<AppWindows> app;
    MainWindow *window = nullptr;
    Ui::MainWindow *ui = nullptr;
    int replyPauseMs = ReplyPauseMs; // set before start() for a faster session
    // The port the application searches, asked once the controller runs;
    // none: the controller's own port.
    std::function<QString()> portName;
    int connections = 0; // titles with a serial number so far
    QList<int> progress; // every position the wait window's bar took
    QStringList messages; // every text the error window showed
    // Run when the error window appears, before it is closed (for looking
    // at the window while the message is up).
    std::function<void()> onMessage;
    // How the question about a save that did not finish is answered, and
    // how often it was asked.
    QDialogButtonBox::StandardButton answerUnfinished = QDialogButtonBox::No;
    int unfinishedQuestions = 0;
    // How the question "No backup can be kept ... save anyway?" is answered.
    QDialogButtonBox::StandardButton answerNoBackup = QDialogButtonBox::No;
    // How the question before edits saved nowhere would be replaced (a read,
    // a file opened, closing) is answered: replace them, as the window did
    // before it asked, or keep them.
    bool replaceEdits = true;
    // How the question of "Undo the last save" is answered: write back, or cancel.
    bool writeBackLastSave = true;
    // Every question asked, as it stood before it was answered.
    struct Question {
        QString name; // the box's object name
        QString text;
        QString details; // the informative text
        QDialogButtonBox::StandardButton defaultButton = QDialogButtonBox::NoButton;
        bool enterAnswers = false; // a button is default, or takes Enter with the focus
        QByteArray receivedBefore; // what the controller had received when it was asked
    };
    QList<Question> questions;

private:
    void closeMessage()
    {
        auto *question = qobject_cast<QuestionWindow *>(QApplication::activeModalWidget());
        const bool unfinished
            = question && question->objectName() == QLatin1String("UnfinishedSaveQuestion");
        const bool noBackup
            = question && question->objectName() == QLatin1String("NoBackupQuestion");
        if (question && question->objectName() == QLatin1String("UndoLastSaveQuestion")) {
            QPushButton *defaultButton = question->defaultAnswer();
            questions.append({ question->objectName(), question->text(), question->details(),
                defaultButton ? question->answers()->standardButton(defaultButton)
                              : QDialogButtonBox::NoButton,
                false, sim.received() });
            if (!writeBackLastSave) {
                question->answers()->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            for (QAbstractButton *button : question->answers()->buttons())
                if (question->answers()->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->click(); // "Write them back"
            return;
        }
        const bool edits = question && question->objectName() == QLatin1String("EditsQuestion");
        if (edits) {
            questions.append({ question->objectName(), question->text(), question->details(),
                QDialogButtonBox::NoButton, false, sim.received() });
            question
                ->findChild<QPushButton *>(
                    replaceEdits ? QStringLiteral("ReplaceEdits") : QStringLiteral("KeepEdits"))
                ->click();
            return;
        }
        if (unfinished || noBackup) {
            QPushButton *defaultButton = question->defaultAnswer();
            bool enterAnswers = false;
            for (QAbstractButton *button : question->answers()->buttons())
                if (auto *push = qobject_cast<QPushButton *>(button))
                    enterAnswers = enterAnswers || push->isDefault()
                        || (push->autoDefault() && push->hasFocus());
            questions.append({ question->objectName(), question->text(), question->details(),
                defaultButton ? question->answers()->standardButton(defaultButton)
                              : QDialogButtonBox::NoButton,
                enterAnswers, sim.received() });
            if (unfinished)
                ++unfinishedQuestions;
            question->answers()->button(unfinished ? answerUnfinished : answerNoBackup)->click();
            return;
        }
        if (!theMessageWindow || QApplication::activeModalWidget() != theMessageWindow)
            return;
        messages << theMessageWindow->LError->text();
        if (onMessage)
            onMessage();
        QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
    }

    QTimer watcher;
    int watchStep = 0;
};
