#include "MessageWindow.h"

#include "FeatureTexts.h"
#include "Messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <utility>

MessageWindow *theMessageWindow = nullptr;

MessageWindow::MessageWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setupUi(this);
    QFont bigger = font();
    bigger.setPixelSize(21);
    setFont(bigger);
    setMinimumSize(DesignedSize);
    resize(DesignedSize);
    setSizeGripEnabled(true);
    LError->setMargin(QFontMetrics(bigger).averageCharWidth());
    // As designed: the text above, the button 10 pixels above the bottom edge.
    ButtonSpace->changeSize(0,
        DesignedSize.height() - DesignedTextHeight - 10 - BOk->sizeHint().height(),
        QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The button keeps the focus: Enter closes, Ctrl+C copies.
    ErrorScroll->setFocusPolicy(Qt::NoFocus);
    connect(this, &QDialog::finished, this, &MessageWindow::messageClosed);
}

void MessageWindow::keyPressEvent(QKeyEvent *event)
{
    // The whole message, or the part selected with the mouse.
    if (event->matches(QKeySequence::Copy)) {
        copyText();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageWindow::copyText()
{
    QGuiApplication::clipboard()->setText(
        LError->hasSelectedText() ? LError->selectedText() : LError->text());
}

QSize MessageWindow::sizeFor(const QString &text) const
{
    // As designed for a short message; wider and taller for a longer one, up
    // to a share of the screen, where the text scrolls.
    QRect screenArea(QPoint(0, 0), QSize(1024, 768));
    if (const QScreen *where = (parentWidget() ? parentWidget()->screen() : screen()))
        screenArea = where->availableGeometry();
    const int maxWidth = qMax(DesignedSize.width(), screenArea.width() * 3 / 5);
    const int maxHeight = qMax(DesignedSize.height(), screenArea.height() * 7 / 10);
    const QFontMetrics metrics(LError->font());
    const int margin = LError->margin();
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // Long paragraphs wrap at a width that reads well.
    const int width = qBound(DesignedSize.width(), widest + 2 * margin,
        qMin(maxWidth, metrics.averageCharWidth() * 60 + 2 * margin));
    const int chrome = DesignedSize.height() - DesignedTextHeight; // the button and its margins
    const int textHeight = LError->heightForWidth(width);
    const int height = qBound(DesignedSize.height(), textHeight + chrome, maxHeight);
    return QSize(width, height);
}

void MessageWindow::showMessage(const QString &text, std::function<void()> afterClosed)
{
    waiting.append({ text, std::move(afterClosed) });
    if (!showing)
        showNext();
}

int MessageWindow::messagesOpen() const
{
    return waiting.size() + (showing ? 1 : 0);
}

void MessageWindow::showNext()
{
    if (showing || waiting.isEmpty())
        return;
    Message next = waiting.takeFirst();
    current = std::move(next.afterClosed);
    showing = true;
    // In the language in use when it comes up.
    setWindowTitle(Messages::text(Msg::AppName));
    BOk->setText(FeatureTexts::text("window.button.ok", "Ok"));
    LError->setText(next.text);
    LError->setToolTip(
        FeatureTexts::text("window.message.copy", "Ctrl+C copies the whole message."));
    resize(sizeFor(next.text));
    ErrorScroll->verticalScrollBar()->setValue(0);
    open();
}

void MessageWindow::messageClosed()
{
    if (!showing)
        return; // shown by someone else than showMessage
    showing = false;
    // `showing` and `current` are cleared first, so the callback may call showMessage itself.
    if (const std::function<void()> after = std::exchange(current, {}))
        after();
    // The next one a turn later: the window system sees this one close first.
    if (!waiting.isEmpty())
        QMetaObject::invokeMethod(this, &MessageWindow::showNext, Qt::QueuedConnection);
    else if (!showing)
        emit allClosed();
}
