// A radio button's integer tag: the code the controller stores for that
// choice. Kept as the dynamic property "Tag" (set in the .ui); it is data of
// the form, never state of a change handler.
#pragma once

#include <QObject>
#include <QVariant>

inline int Tag(const QObject *control)
{
    return control->property("Tag").toInt();
}
