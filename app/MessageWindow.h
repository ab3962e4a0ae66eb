// The error window: one message at a time with an "Ok" button; it serves for
// errors, hints and confirmations alike. It takes the size its message needs,
// from its designed size up to a share of the screen, beyond which the text
// scrolls; it can be resized, and its text selected and copied (Ctrl+C
// copies the whole message when nothing is selected). It opens window-modal without a
// nested event loop: the caller goes on at once, and a message that comes
// while one is shown waits for it.
#pragma once

#include "ui_error.h"

#include <QDialog>
#include <QList>
#include <functional>

class MessageWindow : public QDialog, public Ui::MessageWindow
{
    Q_OBJECT
public:
    explicit MessageWindow(QWidget *parent = nullptr);

    // Shows `text` now, or once the messages before it are closed.
    // `afterClosed` runs when this message has been closed.
    void showMessage(const QString &text, std::function<void()> afterClosed = {});
    // Messages shown or waiting to be.
    int messagesOpen() const;
    // The window's size for `text`.
    QSize sizeFor(const QString &text) const;
    static constexpr QSize DesignedSize { 289, 185 };
    static constexpr int DesignedTextHeight = 130;

protected:
    void keyPressEvent(QKeyEvent *event) override;

signals:
    // The last message shown or waiting has been closed.
    void allClosed();

private:
    struct Message {
        QString text;
        std::function<void()> afterClosed;
    };
    void showNext();
    void copyText();
    void messageClosed();

    QList<Message> waiting;
    std::function<void()> current; // afterClosed of the message shown
    bool showing = false;
};

// The application's error window, set by the program entry.
extern MessageWindow *theMessageWindow;
