// The settings being edited, apart from the widgets that show them: the
// image the window's controls show (its layout and the model), where it came
// from, and the controller's block as last read or written on this
// connection. It tells which settings differ from the controller, which
// fields a save has to write, and whether there are edits saved nowhere
// (neither on the controller nor in a file). Qt Core only.
#pragma once

#include "ControllerModels.h"
#include "SettingsImage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class SettingsDocument : public QObject
{
    Q_OBJECT
public:
    enum class Origin {
        Blank, // the controls' start-up state
        Controller, // a controller's read
        File,
        Backup,
        Profile, // a profile's settings applied over the document
    };

    explicit SettingsDocument(int model = ControllerModel, QObject *parent = nullptr);

    int model() const { return modelKind; }

    // ---- The settings shown ----------------------------------------------------
    const SettingsImage &image() const { return shown; }
    Origin origin() const { return from; }
    // The serial number and the working time that came with the settings (a
    // file's, a backup's, a controller's); empty and 0 for none.
    QString serialNumber() const { return serial; }
    quint32 workTimeMinutes() const { return workTime; }

    // New settings from `origin`, as the controls show them once applied: not
    // an edit. A controller's read, a file or a backup leaves nothing unsaved;
    // a profile applied over the document is an edit.
    void load(const SettingsImage &applied, Origin origin, const QString &serialNumber = {},
        quint32 workTimeMinutes = 0);
    // The controls changed: the image they show now.
    void edit(const SettingsImage &applied);
    // The settings shown are stored somewhere (verified on the controller, or
    // written to a file): nothing is unsaved.
    void markSaved();
    // Edits not saved anywhere.
    bool hasUnsavedEdits() const { return unsaved; }
    // The settings changed since they were last loaded or saved, as lines
    // "Caption: before -> now" in the window's words.
    QStringList unsavedLines() const;

    // ---- The controller --------------------------------------------------------
    // Its block as read on this connection (the working time is not kept);
    // an empty image: no controller's settings known.
    void setController(const SettingsImage &block);
    const SettingsImage &controller() const { return controllerBlock; }
    // Fields a write stored and read back: the controller holds them now
    // (with no block known, only a write of every field makes it known).
    void stored(const SettingsImage &written, const QList<int> &offsets);
    // A field whose write failed half-way: what the controller holds there is
    // not known, so the next save writes it.
    void forget(int offset);

    // The keys of the settings whose values differ from the controller's, in
    // block order; only settings the controller is known to hold count.
    QStringList differing() const;
    // The fields a save of `image` writes to a controller holding `block`, in
    // writing order: those whose bytes differ; every field of image.layout
    // when the block is unknown (empty or of another layout).
    static QList<int> fieldsToWrite(const SettingsImage &image, const SettingsImage &block);
    // "Caption: old -> new" for every setting that differs between the two,
    // in the window's words.
    static QStringList changeLines(
        const SettingsImage &before, const SettingsImage &after, int model = ControllerModel);

signals:
    void imageChanged();
    void controllerChanged();
    void unsavedChanged(bool unsaved);

private:
    void setUnsaved(bool value);

    const int modelKind;
    SettingsImage shown;
    SettingsImage savedImage; // what was last loaded or saved
    Origin from = Origin::Blank;
    QString serial;
    quint32 workTime = 0;
    SettingsImage controllerBlock;
    bool unsaved = false;
};
