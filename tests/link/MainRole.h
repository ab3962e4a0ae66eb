// Plays the main window's part around the link for the tests: owns a
// SerialLink, creates the search thread, drops the link and puts the
// connection into a title the way the window does, and records what the
// thread reported. Also measures how long the GUI thread stalls.
#pragma once

#include "Messages.h"
#include "ModelTable.h"
#include "SerialLink.h"
#include "uSzukacz.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class MainRole : public QObject
{
    Q_OBJECT
public:
    MainRole()
    {
        connect(&link, &SerialLink::lost, this, &MainRole::DropLink);
        connect(&link, &SerialLink::logText, this, [this](const QString &t) { log << t; });
        stallProbe.setTimerType(Qt::PreciseTimer);
        stallProbe.setInterval(1);
        connect(&stallProbe, &QTimer::timeout, this, [this] {
            if (stallClock.isValid())
                longestStall = qMax(longestStall, stallClock.restart());
        });
    }
    ~MainRole() override
    {
        // Closing as the window does: port first, then the thread.
        link.close();
        if (SearchThread)
            SearchThread->Searching = false;
        SearchThread.reset();
    }

    void startSearch(int kind = ModelKind)
    {
        SearchThread = std::make_unique<TSzukaczThread>(false, &link, kind);
        SearchThread->OnShowStatus = [this](const QString &t) { ShowSearchStatus(t); };
        SearchThread->OnFound = [this](const QString &t) { ControllerFound(t); };
    }

    // Stops the search as closing does; true once the thread has terminated.
    bool stopSearch(int timeoutMs)
    {
        SearchThread->Searching = false;
        QElapsedTimer clock;
        clock.start();
        while (!SearchThread->isTerminated() && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        if (!SearchThread->isTerminated())
            return false;
        SearchThread.reset();
        return true;
    }

    void DropLink()
    {
        ++drops;
        title = ModelTitle();
        link.Release();
        if (SearchThread)
            SearchThread->MainLinkActive = false;
    }

    void ControllerFound(const QString &text)
    {
        VersionReply = text;
        title = ModelTitle() + QStringLiteral(" - ") + Messages::text(Msg::Connected)
            + QLatin1Char(' ') + VersionReply;
        found << text;
        if (afterFound)
            afterFound();
    }

    void ShowSearchStatus(const QString &text)
    {
        log << text;
        QElapsedTimer now;
        now.start();
        statusAt.insert(text, now.msecsSinceReference()); // the latest, on the monotonic clock
    }

    int count(const QString &entry) const { return int(log.count(entry)); }

    void startStallProbe()
    {
        longestStall = 0;
        stallClock.start();
        stallProbe.start();
    }
    qint64 stopStallProbe()
    {
        stallProbe.stop();
        stallClock.invalidate();
        return longestStall;
    }

    SerialLink link;
    std::unique_ptr<TSzukaczThread> SearchThread;
    QString title = ModelTitle();
    QString VersionReply;
    QStringList found;
    QStringList log;
    QHash<QString, qint64> statusAt;
    int drops = 0;
    std::function<void()> afterFound;

private:
    QTimer stallProbe;
    QElapsedTimer stallClock;
    qint64 longestStall = 0;
};
