/*
 * Lists a controller's backups in two columns and lets the user pick one; no backup is opened
 * here. The constructor turns each entry into a row that carries its path, and selectionChanged()
 * keeps the Open button in step with the selection. Once the dialog has been accepted, by Open or
 * by activating a row, the caller takes the path from chosenPath().
 */
#include "BackupsDialog.h"

#include "FeatureTexts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

QString fileText(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

// The constructor stores a row's path under this role in column 0 and chosenPath() reads it there,
// so role and column must change in both places together.
constexpr int PathRole = Qt::UserRole;

} // namespace

BackupsDialog::BackupsDialog(
    const QString &serial, const QList<Entry> &entries, const QString &saveCaption, QWidget *parent)
    : QDialog(parent)
    , tree(new QTreeWidget(this))
    , box(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(fileText("files.backups.title", "Backups of the controller %1").arg(serial));
    auto *layout = new QVBoxLayout(this);

    auto *intro = new QLabel(entries.isEmpty()
            ? fileText("files.backups.none", "There is no backup of this controller yet.")
            : fileText("files.backups.intro",
                "A backup is kept before every save. Open one into the window, then press "
                "\"%1\" to write it to the controller.")
                  .arg(saveCaption),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    tree->setObjectName(QStringLiteral("BackupsList"));
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels({ fileText("files.backups.saved", "Saved"),
        fileText("files.backups.differs", "Differs from the window") });
    const QLocale locale;
    for (const Entry &entry : entries) {
        // An error takes precedence over the differences: such a row shows its error alone, even
        // if the entry lists differences as well.
        QString differs;
        if (!entry.error.isEmpty())
            differs = entry.error;
        else if (entry.differences.isEmpty())
            differs = fileText("files.backups.same", "Nothing: the window shows these settings");
        else
            differs = entry.differences.join(QStringLiteral("; "));
        auto *item = new QTreeWidgetItem(
            tree, { locale.toString(entry.time.toLocalTime(), QLocale::ShortFormat), differs });
        item->setData(0, PathRole, entry.path);
        item->setToolTip(1, differs);
        // The row stays readable, but it can neither enable Open nor become the chosen path.
        if (!entry.error.isEmpty())
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
    }
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setMinimumWidth(560);
    layout->addWidget(tree);

    QPushButton *open
        = box->addButton(fileText("files.backups.open", "Open"), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("BackupsOpen"));
    open->setEnabled(false);
    box->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &BackupsDialog::selectionChanged);
    // Rows that cannot be selected are still enabled and can be activated, so the flag is tested
    // again before this shortcut past the Open button accepts the dialog.
    connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item->flags() & Qt::ItemIsSelectable)
            accept();
    });
}

void BackupsDialog::selectionChanged()
{
    const bool chosen = !tree->selectedItems().isEmpty();
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(chosen);
}

QString BackupsDialog::chosenPath() const
{
    // A cancelled dialog may still have a selected row, so the caller has to go by the dialog's
    // result and not by whether this path is empty.
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(0, PathRole).toString();
}
