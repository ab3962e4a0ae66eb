/*
 * Moves the informative label of a message box into a scroll area of fixed height when the label
 * would need more than three fifths of the available screen height, and otherwise leaves the
 * layout as it is.
 */
#include "QuestionFit.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

void FitQuestionToScreen(QMessageBox *box)
{
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // QMessageBox's own label for the informative text.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!label || !grid || qobject_cast<QScrollArea *>(label->parentWidget()))
        return;
    // After an earlier call has moved the label, the grid no longer holds it: the index is -1 and
    // the layout is not changed twice.
    const int index = grid->indexOf(label);
    if (index < 0)
        return;
    int row = 0;
    int column = 0;
    int rows = 0;
    int columns = 0;
    // The cell and span are read before the label leaves the grid, because the scroll area takes
    // over exactly that place.
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    const QScreen *where = box->parentWidget() ? box->parentWidget()->screen() : box->screen();
    const int room = where ? where->availableGeometry().height() * 3 / 5 : 480;
    const int needed = label->sizeHint().height();
    if (needed <= room)
        return;
    grid->removeWidget(label);
    auto *area = new QScrollArea(box);
    area->setObjectName(QStringLiteral("QuestionScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(label);
    area->setFixedHeight(room);
    // There is no horizontal scroll bar, so the width of the vertical one is added to keep it from
    // covering text.
    area->setMinimumWidth(
        label->sizeHint().width() + area->verticalScrollBar()->sizeHint().width());
    grid->addWidget(area, row, column, rows, columns);
}
