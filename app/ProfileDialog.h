// The choice of the settings that a profile saved from the window keeps: one
// check box per setting, captioned as the window names it; OK once at least
// one is ticked. The caller writes the profile.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QCheckBox;
class QDialogButtonBox;

class ProfileDialog : public QDialog
{
    Q_OBJECT
public:
    // `settings`: key and caption of each setting offered, in block order.
    explicit ProfileDialog(
        const QList<QPair<QString, QString>> &settings, QWidget *parent = nullptr);

    // The keys ticked, in block order.
    QStringList chosenKeys() const;
    QCheckBox *box(const QString &key) const;
    QDialogButtonBox *buttons() const { return buttonBox; }

private:
    void updateOk();

    QList<QPair<QString, QCheckBox *>> boxes;
    QDialogButtonBox *buttonBox;
};
