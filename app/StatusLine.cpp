#include "StatusLine.h"

#include "FeatureTexts.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QResizeEvent>

namespace
{

// Assistive technology meets the line as a status bar, not a bare widget.
QAccessibleInterface *statusLineAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1String("StatusLine") || !object || !object->isWidgetType())
        return nullptr;
    // QAccessible's cache owns the interface and frees it with the widget.
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
}

} // namespace

StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent)
{
    static const bool factoryInstalled = (QAccessible::installFactory(statusLineAccessible), true);
    Q_UNUSED(factoryInstalled)
    setObjectName(QStringLiteral("LStatus"));
    // Ignored: the text's length must not widen the fixed-size window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize StatusLine::sizeHint() const
{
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
    full = SearchStateText(current);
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
    const QString elided
        = width() > 0 ? fontMetrics().elidedText(full, Qt::ElideMiddle, qMax(0, room)) : full;
    if (elided != shown) {
        shown = elided;
        update();
    }
    setToolTip(shown == full ? QString() : full);
    // A screen reader reads the whole text, whatever fits on screen; a new
    // name is announced to it as a change (NameChanged).
    if (accessibleName() != full) {
        setAccessibleName(full);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    if (accessibleDescription() != differing) {
        setAccessibleDescription(differing);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
