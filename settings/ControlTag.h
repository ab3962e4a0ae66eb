// A control's integer tag: the code the controller stores for a radio button,
// or a re-entry guard. Kept as the dynamic property "Tag" (set in the .ui).
#pragma once

#include <QObject>
#include <QVariant>

inline int Tag(const QObject *control)
{
    return control->property("Tag").toInt();
}

inline void SetTag(QObject *control, int value)
{
    control->setProperty("Tag", value);
}
