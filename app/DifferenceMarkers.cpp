/*
 * Marks the settings whose value in the document differs from the controller's, with a dot whose
 * tool tip tells the controller's value. Changes of the document and moves of the watched controls
 * end in refreshSoon(), which gathers them into one refresh() on a later turn of the event loop.
 * That asks the document for the differing keys, groups them by the widget they are marked at, and
 * creates, moves, shows or hides one label for each such widget. The labels are children of the
 * main window and are reused, so positions are worked out in its coordinates.
 */
#include "DifferenceMarkers.h"

#include "FeatureTexts.h"
#include "Messages.h"
#include "SettingBindings.h"
#include "SettingsControls.h"
#include "SettingsDocument.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

using namespace SettingsMap;

namespace
{

QString settingsText(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

// A control's caption without its shortcut mark and default star.
QString plain(QString text)
{
    // For example "&Tail light *" becomes "Tail light": the mark goes first, then a single star at
    // the end, then the space that stood before the star.
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char('*')))
        text.chop(1);
    return text.trimmed();
}

QString codeText(quint32 value)
{
    return settingsText("settings.value.code", "code %1").arg(value);
}

// The caption of the radio button that stands for a code.
QString buttonText(const QList<QRadioButton *> &buttons, quint32 code)
{
    for (const QRadioButton *button : buttons)
        if (button->property("Tag").toUInt() == code)
            return plain(button->text());
    // No button stands for this code, so the number itself is shown rather than nothing.
    return codeText(code);
}

} // namespace

DifferenceMarkers::DifferenceMarkers(const Window &window, QObject *parent)
    : QObject(parent)
    , window(window)
{
    // Single shot with no delay: starting a timer that already runs only restarts it, so a burst
    // of changes leads to one refresh.
    pending.setSingleShot(true);
    pending.setInterval(0);
    connect(&pending, &QTimer::timeout, this, &DifferenceMarkers::refresh);

    // The document follows every change of a setting's control, and every
    // read and write of the controller.
    for (const SettingBinding &binding : *window.settings)
        bindings.insert(binding.key(), &binding);
    connect(
        window.document, &SettingsDocument::imageChanged, this, &DifferenceMarkers::refreshSoon);
    connect(window.document, &SettingsDocument::controllerChanged, this,
        &DifferenceMarkers::refreshSoon);

    // A marker follows its control when the layout moves it or hides it.
    QList<QWidget *> watched;
    for (const SettingBinding *binding : std::as_const(bindings))
        watched << binding->anchor;
    // These two are watched besides the settings' own controls because anchorOf() may climb to
    // them when a control inside is hidden.
    watched << window.controls->PanelAccCustom << window.controls->GBAccel;
    for (QWidget *widget : watched)
        widget->installEventFilter(this);
}

QLabel *DifferenceMarkers::markerOf(const QString &key) const
{
    if (!keys.contains(key))
        return nullptr;
    // The anchor is worked out at the time of the call, while refresh() fills the map. Settings
    // that share an anchor get the same label.
    return markers.value(anchorOf(key));
}

void DifferenceMarkers::refreshSoon()
{
    pending.start();
}

bool DifferenceMarkers::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // Without a differing setting there is no marker to move. The event is only observed and
        // goes on to the widget.
        if (!keys.isEmpty())
            refreshSoon();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QWidget *DifferenceMarkers::anchorOf(const QString &key) const
{
    // The pointers lead into the list given to the constructor, which must stay in place,
    // unchanged, as long as this object is used.
    const SettingBinding *binding = bindings.value(key);
    QWidget *anchor = binding ? binding->anchor : nullptr;
    // The threshold and the filters of a standard mode are in the hidden
    // panel: they are marked at the accelerometer's group.
    while (anchor && anchor != window.widget && !anchor->isVisibleTo(window.widget))
        anchor = anchor->parentWidget();
    return anchor;
}

void DifferenceMarkers::place(QLabel *marker, QWidget *anchor) const
{
    // The size must be settled first, since both branches below compute with it.
    marker->adjustSize();
    const QRect box(anchor->mapTo(window.widget, QPoint(0, 0)), anchor->size());
    QPoint at;
    if (qobject_cast<QGroupBox *>(anchor)) {
        // In the group's top-right corner, on the line of its title.
        at = QPoint(box.right() - marker->width() - 2, box.top());
    } else {
        // Just after the control's own text (or the control itself).
        const int used = qMin(box.width(), anchor->sizeHint().width());
        // With a control at x 100, 200 wide, whose size hint is 80, the marker starts at 182; with
        // a hint of 240 the width limits it and the marker starts at 302. The next line keeps it
        // inside the window's right edge.
        at = QPoint(box.left() + used + 2, box.center().y() - marker->height() / 2);
        at.setX(qMin(at.x(), window.widget->width() - marker->width()));
    }
    marker->move(at);
    marker->raise();
}

QString DifferenceMarkers::controllerText(const QString &key, quint32 value) const
{
    const SettingsRules::Setting &setting = *SettingsRules::find(key);
    const SettingsControls &c = *window.controls;
    const SettingsImage &controllerBlock = window.document->controller();
    const QLocale locale = SettingsControls::NumberLocale();
    // Tested against the controller's own block; a threshold that is not allowed there is shown as
    // the raw number instead of being turned into a slider position.
    const bool fits = SettingsRules::allowed(setting, controllerBlock).contains(value);
    switch (setting.offset) {
    case OffsetAccelMode:
        return buttonText(c.accelButtons, value);
    case OffsetThreshold:
        return fits ? ThresholdLabelText(ThresholdPositionFromStored(int(value)))
                    : QString::number(value);
    case OffsetFreq1:
        return buttonText(c.freq1Buttons, value);
    case OffsetActivation:
        // Two kinds of setting share this offset: a flag, answered with yes or no, and the
        // function chosen from a list.
        if (setting.type == SettingsRules::Type::Flag)
            return value ? settingsText("settings.value.yes", "yes")
                         : settingsText("settings.value.no", "no");
        // The choices depend on two other settings. Both are taken from the controller's block and
        // not from the window, because the text describes what the controller holds.
        for (const ActivationChoice &choice :
            SettingsRules::activationChoices(SettingsRules::value(controllerBlock,
                                                 *SettingsRules::find(QStringLiteral("options"))),
                SettingsRules::value(
                    controllerBlock, *SettingsRules::find(QStringLiteral("sos_disabled")))))
            if (quint32(choice.code) == value)
                return Messages::text(choice.text);
        return codeText(value);
    case OffsetVoltage:
        return VoltageTextFromTenths(value, locale) + QStringLiteral(" V");
    case OffsetOptions: {
        // Only bits 0 to 3 have a check box. The value 5 sets bits 0 and 2 and so names
        // CBTailLight1 and CBGroundConnected; 16 or more has a bit without a caption and is shown
        // as a code.
        if (value > 15)
            return codeText(value);
        QStringList boxes;
        const QList<QCheckBox *> byBit { c.CBTailLight1, c.CBTailLight2, c.CBGroundConnected,
            c.CBOnlyNaviLights };
        for (int bit = 0; bit < 4; ++bit)
            if (value & (1u << bit))
                boxes << plain(byBit[bit]->text());
        return boxes.isEmpty() ? settingsText("settings.value.none", "none")
                               : boxes.join(QStringLiteral(", "));
    }
    case OffsetCurrent1:
    case OffsetCurrent2:
    case OffsetCurrent3:
        return FormatPattern(double(value) / setting.scale, 2, locale) + QLatin1Char('A');
    default:
        return QString::number(value);
    }
}

void DifferenceMarkers::refresh()
{
    // A refresh that is still waiting is covered by this one.
    pending.stop();
    const QStringList found = window.document->differing();
    QHash<QWidget *, QStringList> tips;
    const SettingsImage &controllerBlock = window.document->controller();
    for (const QString &key : found)
        tips[anchorOf(key)] << settingsText(
            "settings.differs.tooltip", "%1: the controller holds %2")
                                   .arg(bindings.value(key)->caption(window.document->model()),
                                       controllerText(key,
                                           SettingsRules::value(
                                               controllerBlock, *SettingsRules::find(key))));
    for (auto it = tips.cbegin(); it != tips.cend(); ++it) {
        QWidget *anchor = it.key();
        if (!anchor)
            continue;
        // A reference into the hash, so that a label created below is stored at once; nothing may
        // be inserted into the hash while it is in use.
        QLabel *&marker = markers[anchor];
        if (!marker) {
            marker = new QLabel(QStringLiteral("\u25CF"), window.widget);
            marker->setStyleSheet(QStringLiteral("color: #d35400; font-weight: bold;"));
            marker->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        const QString tip = it.value().join(QLatin1Char('\n'));
        marker->setToolTip(tip);
        marker->setAccessibleName(tip);
        place(marker, anchor);
        marker->show();
    }
    for (auto it = markers.cbegin(); it != markers.cend(); ++it)
        if (!tips.contains(it.key()))
            it.value()->hide();
    // Only the number is compared: when one differing setting replaces another, no signal is sent.
    // The keys are stored before the signal, so a receiver that calls differing() sees the new
    // list.
    const bool changed = found.size() != keys.size();
    keys = found;
    if (changed)
        emit countChanged(int(keys.size()));
}
