// A block through the settings model, as a controller or a partial image
// may give it: the first byte picks the model and the layout, the second
// which fields the image has, the rest are the fields' bytes. Whatever they
// hold: every value fits its setting's bits and comes back as it went in;
// normalizing is idempotent, keeps which settings there are and leaves
// nothing to refuse; validate finds a problem exactly when normalizing
// changes something; and a write of a partial image onto a block keeps
// every byte of the settings it leaves out.
#include "FuzzTargets.h"

#include "SettingsRules.h"

namespace
{

SettingsImage imageFrom(const uint8_t *data, size_t size, int layout, quint32 present, size_t *at)
{
    SettingsImage image;
    image.layout = layout;
    const QList<int> offsets = SettingsRules::offsetsOf(layout);
    for (int i = 0; i < offsets.size(); ++i) {
        const int width = offsets.at(i) == SettingsMap::OffsetVoltage ? 2 : 1;
        quint32 value = 0;
        for (int b = 0; b < width; ++b, ++*at)
            value |= quint32(*at < size ? data[*at] : 0) << (8 * b);
        if (present & (1u << i))
            image.set(offsets.at(i), value);
    }
    return image;
}

} // namespace

int FuzzTargets::settingsRules(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const int models[] = { 1, 2, 3, 4 };
    const int model = models[data[0] & 3];
    const int layout = 1 + ((data[0] >> 2) & 1);
    size_t at = 2;
    const SettingsImage block = imageFrom(data, size, layout, 0xFFFF, &at);
    const SettingsImage partial = imageFrom(data, size, layout, data[1], &at);

    for (const SettingsImage *image : { &block, &partial }) {
        FUZZ_CHECK(SettingsRules::validateExact(*image).isEmpty());
        for (const SettingsRules::Setting &setting : SettingsRules::settings()) {
            if (!SettingsRules::has(*image, setting))
                continue;
            const quint32 v = SettingsRules::value(*image, setting);
            FUZZ_CHECK(v <= SettingsRules::maxValue(setting));
            SettingsImage again = *image;
            SettingsRules::setValue(&again, setting, v);
            FUZZ_CHECK(again == *image);
        }
        const SettingsImage normal = SettingsRules::normalize(*image, model);
        FUZZ_CHECK(SettingsRules::normalize(normal, model) == normal);
        FUZZ_CHECK(normal.fields.keys() == image->fields.keys());
        FUZZ_CHECK(SettingsRules::validate(normal, model).isEmpty());
        FUZZ_CHECK(SettingsRules::validate(*image, model).isEmpty() == (normal == *image));
        for (const SettingsRules::Problem &problem : SettingsRules::validate(*image, model))
            FUZZ_CHECK(!problem.allowed.contains(problem.value)
                || problem.reason != SettingsRules::Problem::Reason::OutOfRange);
    }

    // The write of the partial image: its settings, and the block's bytes
    // for every setting it leaves out.
    const SettingsImage written = SettingsRules::overlay(block, partial);
    for (const SettingsRules::Setting *setting : SettingsRules::settingsOf(layout)) {
        const SettingsImage &from = SettingsRules::has(partial, *setting) ? partial : block;
        FUZZ_CHECK(SettingsRules::value(written, *setting) == SettingsRules::value(from, *setting));
    }
    for (const SettingsRules::Difference &d : SettingsRules::differences(block, written)) {
        FUZZ_CHECK(SettingsRules::has(partial, *SettingsRules::find(d.key)));
        FUZZ_CHECK(d.inOld && d.inNew && d.oldValue != d.newValue);
    }
    return 0;
}
