#include "StatusLine.h"

#include <QPainter>
#include <QResizeEvent>

StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent)
{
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
}

void StatusLine::render()
{
    full = SearchStateText(current);
    const QString elided
        = width() > 0 ? fontMetrics().elidedText(full, Qt::ElideMiddle, width()) : full;
    if (elided != shown) {
        shown = elided;
        update();
    }
    setToolTip(shown == full ? QString() : full);
    //setAccessibleName(full);
}
