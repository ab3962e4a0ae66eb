// The settings block as plain data: the value of every field at its offset
// (SettingsMap::SettingsTable) and the block's layout version. What the
// controller session reads and writes, what settings files hold, and what the
// window converts to and from its controls.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QtGlobal>

struct SettingsImage {
    // 1 or 2 for a block read from a controller or a file; 0: empty.
    int layout = 0;
    // Value by block offset, little-endian decoded, as the controller stores
    // it. A layout-1 image has no currents (36..38). The working time (22)
    // is read only: writing never stores it.
    QMap<int, quint32> fields;

    bool isEmpty() const { return layout == 0; }
    bool has(int offset) const { return fields.contains(offset); }
    quint32 value(int offset, quint32 fallback = 0) const { return fields.value(offset, fallback); }
    void set(int offset, quint32 value) { fields.insert(offset, value); }

    friend bool operator==(const SettingsImage &a, const SettingsImage &b)
    {
        return a.layout == b.layout && a.fields == b.fields;
    }
    friend bool operator!=(const SettingsImage &a, const SettingsImage &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(SettingsImage)
