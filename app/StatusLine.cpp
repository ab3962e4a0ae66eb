/*
 * Draws one line of status text with an optional count at the right, and offers both to screen
 * readers. The setters store their value and call render, which picks the text, shortens it to the
 * room left and updates the tooltip and accessible texts. paintEvent only draws the strings render
 * prepared, so a change of text or width has to go through render.
 */
#include "StatusLine.h"

#include "FeatureTexts.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace
{

// Assistive technology meets the line as a status bar, not a bare widget.
QAccessibleInterface *statusLineAccessible(const QString &className, QObject *object)
{
    // Returning null leaves objects of other classes to the other factories.
    if (className != QLatin1String("StatusLine") || !object || !object->isWidgetType())
        return nullptr;
    // QAccessible's cache owns the interface and frees it with the widget.
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
}

} // namespace

StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent)
{
    // A static local is initialized once, so the factory is installed once however many lines are
    // created.
    static const bool factoryInstalled = (QAccessible::installFactory(statusLineAccessible), true);
    Q_UNUSED(factoryInstalled)
    setObjectName(QStringLiteral("LStatus"));
    // Ignored: the text's length must not widen the fixed-size window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    confirmationTimer = new QTimer(this);
    confirmationTimer->setSingleShot(true);
    confirmationTimer->setInterval(ConfirmationMs);
    connect(confirmationTimer, &QTimer::timeout, this, [this] {
        confirmation.clear();
        render();
    });
}

void StatusLine::showConfirmation(const QString &text)
{
    confirmation = text;
    // Starting a running timer begins its interval anew, so a second confirmation gets its full
    // time.
    confirmationTimer->start();
    render();
}

void StatusLine::setHint(const QString &text)
{
    if (hint == text)
        return;
    hint = text;
    render();
}

// Shortens `text` to `width` without leaving part of a name. With the name "COM12", "Found on
// COM12 now" cut to "Found on COM…" becomes "Found on …": the name starts at 9 and ends before 14,
// and 12 characters were kept.
QString StatusLine::elide(
    const QString &text, const QStringList &names, const QFontMetrics &metrics, int width)
{
    QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (shown == text || !shown.endsWith(QChar(0x2026)))
        return shown;
    const int kept = int(shown.size()) - 1;
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        // Every occurrence is tested, as the cut may fall in a later one.
        for (int at = int(text.indexOf(name)); at >= 0; at = int(text.indexOf(name, at + 1))) {
            // Cut inside the name: the name goes whole.
            if (kept > at && kept < at + int(name.size())) {
                QString before = text.left(at);
                while (before.endsWith(QLatin1Char(' ')))
                    before.chop(1);
                return before.isEmpty() ? QString(QChar(0x2026))
                                        : before + QLatin1Char(' ') + QChar(0x2026);
            }
        }
    }
    return shown;
}

QSize StatusLine::sizeHint() const
{
    // No width is asked for; the height is one line of text plus 4 pixels.
    return QSize(0, fontMetrics().height() + 4);
}

void StatusLine::setState(const SearchState &state)
{
    current = state;
    render();
}

void StatusLine::retranslate()
{
    render();
}

void StatusLine::setDifferences(int count)
{
    differences = count;
    render();
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    render();
}

void StatusLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!differing.isEmpty())
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, differing);
}

void StatusLine::render()
{
    // A hint hides a confirmation, whose timer runs on meanwhile, and a confirmation hides the
    // search state.
    full = !hint.isEmpty()        ? hint
        : !confirmation.isEmpty() ? confirmation
                                  : SearchStateText(current);
    const QString count = differences > 0 ? FeatureTexts::text("settings.differs.status",
                              "Settings that differ from the controller: %1")
                                                .arg(differences)
                                          : QString();
    if (count != differing) {
        differing = count;
        update();
    }
    // The state gives way to the count, which is short.
    const int room
        = width() - (differing.isEmpty() ? 0 : fontMetrics().horizontalAdvance(differing) + 16);
    QStringList names = current.ports;
    names << current.port;
    // A width of 300 with a count of 120 leaves 300 - 120 - 16 = 164. Before the widget has a
    // width the text stays whole, and qMax keeps the room from going negative.
    const QString elided = width() > 0 ? elide(full, names, fontMetrics(), qMax(0, room)) : full;
    if (elided != shown) {
        shown = elided;
        update();
    }
    setToolTip(full);
    // A screen reader reads the whole text, whatever fits on screen; a new
    // name is announced to it as a change (NameChanged).
    if (accessibleName() != full) {
        setAccessibleName(full);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // The count is announced separately, as the description, so a new count does not repeat the
    // status text.
    if (accessibleDescription() != differing) {
        setAccessibleDescription(differing);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
