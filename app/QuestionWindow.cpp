/*
 * Builds a question window whose answers are added afterwards, and reports the choice through one
 * signal. The caller adds answers, names the default and escape ones from the pointers returned,
 * and calls ask() last, since marks and size depend on the full row. A click stores the button in
 * `chosen` and closes the window; the handler of finished() then emits answered() with it, or with
 * the escape answer when nothing was pressed.
 */
#include "QuestionWindow.h"

#include "ControllerModels.h"
#include "Mnemonics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

QuestionWindow::QuestionWindow(
    Kind kind, const QString &text, const QString &details, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Closing deletes the window, so it must be created with new, and pointers to it or its
    // answers must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ModelTitle());
    setSizeGripEnabled(true);

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(kind == Kind::Warning ? QStyle::SP_MessageBoxWarning
                                                             : QStyle::SP_MessageBoxQuestion,
                            nullptr, this)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    textLabel = new QLabel(text, content);
    textLabel->setObjectName(QStringLiteral("QuestionText"));
    detailsLabel = new QLabel(details, content);
    detailsLabel->setObjectName(QStringLiteral("QuestionDetails"));
    detailsLabel->setVisible(!details.isEmpty());
    for (QLabel *label : { textLabel, detailsLabel }) {
        // Text that looks like markup is shown as written instead of being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // A wrapped label would ask for a width of its own choosing, wider
        // than the view: it wraps at the view's width instead.
        label->setMinimumWidth(1);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        contentLayout->addWidget(label);
    }
    // Takes up the spare height, so that the labels stay at the top when the window is made taller
    // than its text.
    contentLayout->addStretch();

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("QuestionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The answers keep the focus: Enter answers, Ctrl+C copies.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);

    buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("QuestionAnswers"));
    connect(buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton *button) {
        // Set before accept(), which emits finished() and so runs the handler that reads it. Every
        // answer ends in accept(), one with a reject role too, so the dialog's result code does
        // not tell the answers apart.
        chosen = qobject_cast<QPushButton *>(button);
        accept();
    });
    // Escape and the close button arrive here with `chosen` still null. Without an escape answer
    // the signal then carries null.
    connect(
        this, &QDialog::finished, this, [this] { emit answered(chosen ? chosen : escapeButton); });

    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(scroll, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
}

QPushButton *QuestionWindow::addAnswer(
    const QString &text, QDialogButtonBox::ButtonRole role, const QString &name)
{
    QPushButton *button = buttons->addButton(text, role);
    button->setObjectName(name);
    // A push button in a dialog is auto-default on its own and would take Enter whenever it has
    // the focus.
    button->setAutoDefault(false);
    return button;
}

QPushButton *QuestionWindow::addAnswer(
    QDialogButtonBox::StandardButton standard, const QString &name)
{
    QPushButton *button = buttons->addButton(standard);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Only stored here; ask() applies it to the buttons, so a later call no longer changes which one
// is the default.
void QuestionWindow::setDefaultAnswer(QPushButton *answer)
{
    defaultButton = answer;
}

void QuestionWindow::setEscapeAnswer(QPushButton *answer)
{
    escapeButton = answer;
}

QString QuestionWindow::text() const
{
    return textLabel->text();
}

QString QuestionWindow::details() const
{
    return detailsLabel->text();
}

void QuestionWindow::ask()
{
    // One mark each, the standard answers' own where free.
    const QList<QAbstractButton *> all = buttons->buttons();
    QList<Mnemonics::Item> items;
    for (QAbstractButton *button : all)
        items.append({ button->text(), true });
    // The result has one text per item in the same order, so index i fits both lists. With "&Save"
    // before "&Skip", S is already taken and the second becomes "S&kip".
    const QStringList marked = Mnemonics::assign(items);
    for (int i = 0; i < all.size(); ++i)
        all.at(i)->setText(marked.at(i));
    // No answer takes Enter but the default one.
    for (QAbstractButton *button : all)
        if (auto *push = qobject_cast<QPushButton *>(button))
            push->setDefault(push == defaultButton);
    // Sized after the marks are set and before opening, so the final button texts count and the
    // window comes up at its full size.
    resize(fittingSize());
    open();
    if (QPushButton *focus = defaultButton ? defaultButton : escapeButton)
        focus->setFocus(Qt::OtherFocusReason);
}

// Settles the width first, from the longest line, and then asks the text for its height at that
// width.
QSize QuestionWindow::fittingSize() const
{
    QRect screenArea(QPoint(0, 0), QSize(1024, 768));
    if (const QScreen *where = (parentWidget() ? parentWidget()->screen() : screen()))
        screenArea = where->availableGeometry();
    const QFontMetrics metrics(textLabel->font());
    int widest = 0;
    for (const QLabel *label : { textLabel, detailsLabel })
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            widest = qMax(widest, metrics.horizontalAdvance(line));
    // Long paragraphs wrap at a width that reads well.
    const int readable = metrics.averageCharWidth() * 70;
    // Between 30 and 70 average characters: at 7 pixels each, a widest line of 900 gives 490 and
    // one of 100 gives 210.
    const int textWidth = qMax(qMin(widest, readable), metrics.averageCharWidth() * 30);
    const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
    // All but the text: the icon, the margins, the answers.
    const QSize whole = sizeHint();
    const QSize scrollHint = scroll->sizeHint();
    // Room for the vertical scroll bar is reserved even when none is needed, so its appearance
    // does not narrow the text below the width measured here.
    const int chromeWidth = qMax(0, whole.width() - scrollHint.width()) + scrollBar;
    const int chromeHeight = qMax(0, whole.height() - scrollHint.height());
    // A row of answers wider than the text widens the window too. On a screen 1920 pixels wide the
    // result lies between 320 and 1152.
    const int width = qBound(qMin(320, screenArea.width()),
        qMax(textWidth + chromeWidth, buttons->sizeHint().width() + 24),
        screenArea.width() * 3 / 5);
    // The text's height at the width it gets.
    const int textHeight = scroll->widget()->heightForWidth(width - chromeWidth);
    const int height = qBound(qMin(160, screenArea.height()), textHeight + chromeHeight + 4,
        screenArea.height() * 7 / 10);
    return QSize(width, height);
}

void QuestionWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyText();
        event->accept();
        return;
    }
    // Escape is handled by the base class, which rejects the dialog and so leads to the escape
    // answer.
    QDialog::keyPressEvent(event);
}

void QuestionWindow::copyText()
{
    // Each label keeps a selection of its own; when both have one, that of the question text is
    // copied.
    for (const QLabel *label : { textLabel, detailsLabel })
        if (label->hasSelectedText()) {
            QGuiApplication::clipboard()->setText(label->selectedText());
            return;
        }
    QString whole = textLabel->text();
    // A blank line separates the two parts; empty details add nothing.
    if (!detailsLabel->text().isEmpty())
        whole += QStringLiteral("\n\n") + detailsLabel->text();
    QGuiApplication::clipboard()->setText(whole);
}
