// Test fixture: the application's three windows as the program entry creates
// them, and a watcher that deals with modal windows from inside their loops.
#pragma once

#include "MainWindow.h"
#include "MessageWindow.h"
#include "WaitWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

struct AppWindows {
    explicit AppWindows(MainWindow::ThreadFactory makeThread = {})
        : main(std::make_unique<MainWindow>(std::move(makeThread)))
    {
        theMainWindow = main.get();
        theWaitWindow = new WaitWindow(theMainWindow);
        theMessageWindow = new MessageWindow(theMainWindow);
    }
    ~AppWindows()
    {
        theWaitWindow = nullptr;
        theMessageWindow = nullptr;
        main.reset(); // stops the search thread
        theMainWindow = nullptr;
    }
    AppWindows(const AppWindows &) = delete;
    AppWindows &operator=(const AppWindows &) = delete;

    std::unique_ptr<MainWindow> main;
};

// Polls for a modal window that `accepts` and hands it to `act`, once. A
// modal loop started by the code under test runs the poll, so `act` can
// inspect and close the window while the code waits for it.
class ModalWatcher
{
public:
    using Match = std::function<bool(QWidget *)>;
    using Act = std::function<void(QWidget *)>;

    ModalWatcher(Match accepts, Act act)
        : accepts(std::move(accepts))
        , act(std::move(act))
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !this->accepts(modal))
                return;
            poll.stop();
            ++seen;
            this->act(modal);
        });
        poll.start();
    }
    explicit ModalWatcher(Act act)
        : ModalWatcher([](QWidget *) { return true; }, std::move(act))
    {
    }

    int seen = 0;

private:
    QTimer poll;
    Match accepts;
    Act act;
};

// Counts the events of one type that a widget receives.
class EventCounter : public QObject
{
public:
    EventCounter(QWidget *widget, QEvent::Type type)
        : type(type)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type)
            ++count;
        return false;
    }

private:
    QEvent::Type type;
};

// Clicks a control as the user does: a radio button or check box on its
// indicator (it reacts to its indicator and text only, not to the rest of
// its width), anything else in its middle.
inline void ClickControl(QWidget *widget)
{
    QPoint spot = widget->rect().center();
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        if (qobject_cast<QRadioButton *>(button))
            spot = button->style()
                       ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
                       .center();
        else if (qobject_cast<QCheckBox *>(button))
            spot = button->style()
                       ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button)
                       .center();
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, spot);
}

// The checked radio button among the direct children of `group`, by name.
inline QString checkedIn(QWidget *group)
{
    for (QRadioButton *button :
        group->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (button->isChecked())
            return button->objectName();
    return QString();
}

inline QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Leaves no radio button of `group` checked, as a fresh window has them
// (also those that a button group keeps exclusive).
inline void UncheckAll(QWidget *group)
{
    for (QRadioButton *button :
        group->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        QButtonGroup *buttons = button->group();
        if (buttons)
            buttons->setExclusive(false);
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
        if (buttons)
            buttons->setExclusive(true);
    }
}
