/*
 * Builds a dialog with one check box per setting handed in and reports which of them are ticked.
 * The constructor fills `boxes` with pairs of key and check box in the order given, and both
 * lookups walk that list. Every toggle leads to updateOk(), which takes its answer from
 * chosenKeys(), so the state of OK and the result cannot disagree.
 */
#include "ProfileDialog.h"

#include "FeatureTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ProfileDialog::ProfileDialog(const QList<QPair<QString, QString>> &settings, QWidget *parent)
    : QDialog(parent)
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("ProfileDialog"));
    setWindowTitle(FeatureTexts::text("files.profile.dialogTitle", "Settings of the profile"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(FeatureTexts::text("files.profile.dialogIntro",
                                 "The profile sets only the settings ticked here, with the values "
                                 "the window shows. Written to a controller, it leaves every other "
                                 "setting as the controller has it."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    for (const auto &[key, caption] : settings) {
        auto *check = new QCheckBox(caption, this);
        check->setObjectName(QStringLiteral("ProfileSetting_") + key);
        connect(check, &QCheckBox::toggled, this, &ProfileDialog::updateOk);
        layout->addWidget(check);
        // The list only points to the boxes; the dialog, as their parent, deletes them.
        boxes.append({ key, check });
    }
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // No toggle has happened yet and no box is ticked, so this first call is what makes OK start
    // disabled.
    updateOk();
}

QStringList ProfileDialog::chosenKeys() const
{
    QStringList keys;
    for (const auto &[key, check] : boxes)
        if (check->isChecked())
            keys << key;
    return keys;
}

// Returns the first match, or null for a key that was not offered, so the result needs a check
// before use.
QCheckBox *ProfileDialog::box(const QString &key) const
{
    for (const auto &[name, check] : boxes)
        if (name == key)
            return check;
    return nullptr;
}

void ProfileDialog::updateOk()
{
    // A profile that names nothing is not a profile.
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!chosenKeys().isEmpty());
}
