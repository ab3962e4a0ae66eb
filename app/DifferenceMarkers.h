// "See before you write": beside every setting whose value in the settings
// document differs from the controller's (as last read or verified) a marker, whose
// tool tip names the setting and the controller's value; and the number of
// such settings for the status line. The markers float above the controls,
// outside every layout, so that nothing moves when they come and go. Nothing
// is marked while no controller's settings are known.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLabel;
class QWidget;
class SettingsControls;
class SettingsDocument;
struct SettingBinding;

class DifferenceMarkers : public QObject
{
    Q_OBJECT
public:
    struct Window {
        QWidget *widget = nullptr; // the main window: the markers' parent
        SettingsControls *controls = nullptr;
        // The settings shown and the controller's block as last read or
        // verified, which the markers compare.
        const SettingsDocument *document = nullptr;
        // Each setting's caption and the control its marker is placed at.
        const QList<SettingBinding> *settings = nullptr;
    };
    DifferenceMarkers(const Window &window, QObject *parent = nullptr);

    // The keys of the settings that differ, in block order.
    QStringList differing() const { return keys; }
    // The marker that shows `key`, nullptr when the setting does not differ.
    QLabel *markerOf(const QString &key) const;

    // Compares again at once (the language changed).
    void refresh();
    // Compares again on the next turn of the event loop.
    void refreshSoon();

signals:
    void countChanged(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The control a setting is marked beside: its own when shown, else the
    // nearest shown group around it.
    QWidget *anchorOf(const QString &key) const;
    void place(QLabel *marker, QWidget *anchor) const;
    QString controllerText(const QString &key, quint32 value) const;

    const Window window;
    QStringList keys;
    QHash<QWidget *, QLabel *> markers; // by anchor
    QHash<QString, const SettingBinding *> bindings; // by key
    QTimer pending;
};
