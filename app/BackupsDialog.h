// The list of a controller's backups: when each was taken and which settings
// it holds differently from the window; the one chosen is opened into the
// window by the caller.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QTreeWidget;

class BackupsDialog : public QDialog
{
    Q_OBJECT
public:
    struct Entry {
        QString path;
        QDateTime time; // UTC; shown in local time
        // The settings that differ from the window, by caption; empty: none.
        QStringList differences;
        QString error; // not empty: the file cannot be opened, and why
    };

    // `saveCaption`: the caption of the window's "Save" button.
    BackupsDialog(const QString &serial, const QList<Entry> &entries, const QString &saveCaption,
        QWidget *parent = nullptr);

    // The path of the backup chosen, once the dialog was accepted.
    QString chosenPath() const;
    QTreeWidget *list() const { return tree; }
    QDialogButtonBox *buttons() const { return box; }

private:
    void selectionChanged();

    QTreeWidget *tree;
    QDialogButtonBox *box;
};
