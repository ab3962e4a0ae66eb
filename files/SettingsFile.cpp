#include "SettingsFile.h"

#include "FeatureTexts.h"
#include "SettingsMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

using namespace SettingsMap;

namespace SettingsFile
{

namespace
{

// ---- The keys ----------------------------------------------------------------

enum class Kind {
    Integer, // the stored byte as it is
    Flag, // bit 7 of the byte
    Code, // bits 0..6 of the byte
    Volts, // tenths of a volt, shown in volts
    Amps, // a current byte, shown in amperes
};

struct SettingKey {
    const char *name;
    int offset;
    Kind kind;
    int bar = -1; // current track bar of an Amps key
};

const SettingKey Keys[] = {
    { "accelerometer_mode", OffsetAccelMode, Kind::Integer },
    { "accelerometer_threshold", OffsetThreshold, Kind::Integer },
    { "accelerometer_filter", OffsetFilter, Kind::Integer },
    { "function1_frequency", OffsetFreq1, Kind::Integer },
    { "sos_disabled", OffsetActivation, Kind::Flag },
    { "activation", OffsetActivation, Kind::Code },
    { "auto_off_voltage", OffsetVoltage, Kind::Volts },
    { "options", OffsetOptions, Kind::Integer },
    { "flash_current", OffsetCurrent1, Kind::Amps, 0 },
    { "flashlight_current", OffsetCurrent2, Kind::Amps, 1 },
    { "position_lamp_current", OffsetCurrent3, Kind::Amps, 2 },
};
constexpr int Layout1KeyCount = 8;

const QLatin1String KeyFormat("format");
const QLatin1String KeyVersion("version");
const QLatin1String KeyModel("model");
const QLatin1String KeyLayout("layout");
const QLatin1String KeySerial("serial");
const QLatin1String KeySaved("saved");
const QLatin1String KeyWorkingTime("working_time_minutes");
const QLatin1String KeySettings("settings");
constexpr int MaxSerialLength = 64;
constexpr double MaxWorkingTime = 4294967295.0;

const SettingKey *findKey(const QString &name)
{
    for (const SettingKey &key : Keys)
        if (name == QLatin1String(key.name))
            return &key;
    return nullptr;
}

double currentScale(int bar)
{
    return bar == 0 ? 10.0 : 100.0;
}

// ---- Numbers as the file shows them --------------------------------------------

QString numberText(double value)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString storedText(const SettingKey &key, quint32 stored)
{
    switch (key.kind) {
    case Kind::Flag:
        return (stored & DisableSosMask) ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Code:
        return QString::number(stored & ActivationCodeMask);
    case Kind::Volts:
        return numberText(stored / 10.0);
    case Kind::Amps:
        return numberText(stored / currentScale(key.bar));
    case Kind::Integer:
        break;
    }
    return QString::number(stored);
}

// A whole number within +-2^53, as JSON gives it (3 and 3.0 alike).
bool wholeNumber(double value, qint64 *whole)
{
    if (!std::isfinite(value) || std::fabs(value) > 9007199254740992.0
        || value != std::floor(value))
        return false;
    *whole = static_cast<qint64>(value);
    return true;
}

// value x scale when that is a whole number: 12.5 V -> 125 tenths, 0.35 A
// -> 35 hundredths. The product of a decimal and its scale is off by far less
// than the tolerance; a value between steps (12.55) is off by far more.
bool wholeSteps(double value, double scale, qint64 *steps)
{
    if (!std::isfinite(value) || std::fabs(value) > 1.0e12)
        return false;
    const double scaled = value * scale;
    const double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) > 1.0e-6)
        return false;
    *steps = static_cast<qint64>(nearest);
    return true;
}

// ---- What a file may hold --------------------------------------------------------

QList<int> thresholdValues()
{
    QList<int> values;
    for (int position = 0; position <= ThresholdMaxPosition; ++position)
        values << ThresholdStoredFromPosition(position);
    return values;
}

QList<int> currentValues(int bar, int modelKind)
{
    QList<int> values;
    for (int position = 0; position <= CurrentBarMax(bar, modelKind); ++position)
        values << CurrentStoredFromPosition(bar, position, modelKind);
    return values;
}

// The codes of the activation list's functions for these option bits and SOS
// choice: 2 only with the position lamp as an additional function, 6 (S.O.S.)
// only while SOS is not deactivated. The "Only navigation lights" item
// (option bit 3) has no code of its own in the code table, so the file offers
// the same functions with it as without it.
QList<int> activationCodes(int options, bool sosDisabled)
{
    QList<int> codes { 0, 1 };
    if (options & OptionTailLight2)
        codes << 2;
    codes << 3 << 4 << 5;
    if (!sosDisabled)
        codes << 6;
    return codes;
}

bool optionsStorable(int options, int modelKind)
{
    if ((options & OptionTailLight1) && (options & OptionTailLight2))
        return false;
    return modelKind != 4 || (options & OptionGroundConnected);
}

// ---- Messages ----------------------------------------------------------------------

QString tr(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A value of the file for a message: strings quoted and cut, containers
// elided, so that a message stays one short line whatever the file holds.
QString shown(const QJsonValue &value)
{
    constexpr int MaxShown = 40;
    switch (value.type()) {
    case QJsonValue::String: {
        QString text = value.toString();
        if (text.size() > MaxShown)
            text = text.left(MaxShown) + QChar(0x2026);
        for (QChar &c : text)
            if (c.category() == QChar::Other_Control)
                c = QChar(0xFFFD);
        return quoted(text);
    }
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QStringLiteral("[") + QChar(0x2026) + QStringLiteral("]");
    case QJsonValue::Object:
        return QStringLiteral("{") + QChar(0x2026) + QStringLiteral("}");
    default:
        return QStringLiteral("null");
    }
}

// A key of the file for a message, cut as shown() cuts a string.
QString shownKey(const QString &key)
{
    return shown(QJsonValue(key)).mid(1).chopped(1);
}

QString joined(const QList<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

QString spanText(const QString &low, const QString &high)
{
    return tr("files.range.span", "%1..%2").arg(low, high);
}

QString rangeText(const SettingKey &key, int modelKind)
{
    switch (key.offset) {
    case OffsetAccelMode:
        return tr("files.range.list", "one of %1").arg(QStringLiteral("0, 1, 2, 3, 255"));
    case OffsetThreshold:
        return tr("files.range.list", "one of %1").arg(joined(thresholdValues()));
    case OffsetFilter:
        return spanText(QStringLiteral("0"), QStringLiteral("31"));
    case OffsetFreq1:
        return spanText(QStringLiteral("1"), QStringLiteral("3"));
    case OffsetActivation:
        return spanText(QStringLiteral("0"), QStringLiteral("6"));
    case OffsetVoltage:
        return tr("files.range.steps", "%1..%2 %3 in steps of %4")
            .arg(QStringLiteral("0"), numberText(MaxVoltageTenths / 10.0), QStringLiteral("V"),
                QStringLiteral("0.1"));
    case OffsetOptions:
        return spanText(QStringLiteral("0"), QStringLiteral("15"));
    default:
        break;
    }
    const QList<int> values = currentValues(key.bar, modelKind);
    const double scale = currentScale(key.bar);
    return tr("files.range.steps", "%1..%2 %3 in steps of %4")
        .arg(numberText(values.constFirst() / scale), numberText(values.constLast() / scale),
            QStringLiteral("A"), numberText(CurrentStep[key.bar]));
}

QString outOfRange(const QString &key, const QString &value, const QString &range)
{
    return tr("files.outOfRange", "\"%1\": %2 is out of range (%3).").arg(key, value, range);
}

QString typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Double:
        return tr("files.type.number", "a number");
    case QJsonValue::Bool:
        return tr("files.type.boolean", "true or false");
    case QJsonValue::String:
        return tr("files.type.text", "text");
    default:
        return tr("files.type.object", "an object");
    }
}

// ---- Reading -------------------------------------------------------------------------

// A JSON string's content from just after its opening quote at `at`; `at`
// ends just after the closing quote. False for a string that does not end.
bool takeString(const QByteArray &bytes, int &at, QString *text)
{
    QByteArray run; // raw UTF-8 since the last escape
    for (; at < bytes.size(); ++at) {
        const char c = bytes.at(at);
        if (c == '"') {
            *text += QString::fromUtf8(run);
            ++at;
            return true;
        }
        if (c != '\\') {
            run += c;
            continue;
        }
        *text += QString::fromUtf8(run);
        run.clear();
        if (++at >= bytes.size())
            return false;
        switch (bytes.at(at)) {
        case 'b':
            *text += QLatin1Char('\b');
            break;
        case 'f':
            *text += QLatin1Char('\f');
            break;
        case 'n':
            *text += QLatin1Char('\n');
            break;
        case 'r':
            *text += QLatin1Char('\r');
            break;
        case 't':
            *text += QLatin1Char('\t');
            break;
        case 'u': {
            // One UTF-16 unit; a surrogate pair comes as two escapes.
            bool ok = false;
            const ushort unit = bytes.mid(at + 1, 4).toUShort(&ok, 16);
            if (!ok || at + 4 >= bytes.size())
                return false;
            *text += QChar(unit);
            at += 4;
            break;
        }
        default: // '"', '\\', '/'
            *text += QLatin1Char(bytes.at(at));
        }
    }
    return false;
}

// The first key that one object of the JSON text names twice; none when no
// object does. Qt's parser keeps the last of two equal keys without a word,
// so the text, once it has parsed, is looked at again for them.
std::optional<QString> duplicateKey(const QByteArray &bytes)
{
    struct Level {
        bool object = false;
        bool keyNext = false; // in an object, after '{' or ','
        QSet<QString> keys;
    };
    std::vector<Level> levels;
    // Deeper than the parser goes: its own message.
    constexpr size_t MaxDepth = 1024;
    for (int at = 0; at < bytes.size();) {
        const char c = bytes.at(at++);
        switch (c) {
        case '"': {
            QString text;
            if (!takeString(bytes, at, &text))
                return std::nullopt;
            if (!levels.empty() && levels.back().keyNext) {
                Level &level = levels.back();
                level.keyNext = false;
                if (level.keys.contains(text))
                    return text;
                level.keys.insert(text);
            }
            break;
        }
        case '{':
        case '[':
            if (levels.size() >= MaxDepth)
                return std::nullopt;
            levels.push_back(Level { c == '{', c == '{', {} });
            break;
        case '}':
        case ']':
            if (levels.empty())
                return std::nullopt;
            levels.pop_back();
            break;
        case ',':
            if (!levels.empty() && levels.back().object)
                levels.back().keyNext = true;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

class Reader
{
public:
    explicit Reader(int modelKind)
        : modelKind(modelKind)
    {
    }

    ReadResult run(const QByteArray &bytes);
    const ReadResult &outcome() const { return result; }
    // The checks of run() up to the JSON object; false: result says why.
    bool readObject(const QByteArray &bytes, QJsonObject *root);
    // A "settings" object that names some of the keys, as readPartialSettings.
    ReadResult runPartial(const QJsonObject &settings, QStringList *keys);

private:
    bool fail(const QString &message, const QString &key = {})
    {
        result.error = message;
        result.key = key;
        return false;
    }
    bool hasType(const QJsonObject &object, const QString &key, QJsonValue::Type type);
    bool keysExactly(const QJsonObject &object, const QStringList &keys);
    bool readTop(const QJsonObject &root);
    bool readSettings(const QJsonObject &settings);
    bool readSetting(const SettingKey &key, const QJsonValue &value);

    const int modelKind;
    ReadResult result;
    SettingsFileData data;
};

ReadResult Reader::run(const QByteArray &input)
{
    QJsonObject root;
    if (readObject(input, &root) && readTop(root)) {
        result.ok = true;
        result.data = data;
    }
    return result;
}

bool Reader::readObject(const QByteArray &input, QJsonObject *root)
{
    if (input.size() > MaxFileSize)
        return fail(
            tr("files.tooLarge", "The file is larger than %1 bytes: it is not a settings file.")
                .arg(MaxFileSize));
    QByteArray bytes = input;
    // Editors on Windows put a byte order mark in front of UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.trimmed().isEmpty())
        return fail(tr("files.empty", "The file is empty."));
    // The JSON parser would let broken UTF-8 pass as replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    if (utf8.hasError())
        return fail(tr("files.notUtf8", "The file is not UTF-8 text: it is not a settings file."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(tr("files.notJson", "The file is not JSON text (%1 at byte %2).")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (const std::optional<QString> twice = duplicateKey(bytes))
        return fail(tr("files.duplicateKey",
                        "The key \"%1\" is given twice: a settings file names each key once.")
                        .arg(shownKey(*twice)),
            *twice);
    if (!document.isObject())
        return fail(tr("files.notObject",
            "The file does not hold a JSON object: it is not a settings "
            "file."));
    *root = document.object();
    return true;
}

ReadResult Reader::runPartial(const QJsonObject &settings, QStringList *keys)
{
    data.image.layout = 2; // every key may be named
    const QStringList all = settingKeys(2);
    for (auto it = settings.begin(); it != settings.end(); ++it)
        if (!all.contains(it.key())) {
            fail(tr("files.unknownKey", "The key \"%1\" is not one of a settings file.")
                     .arg(shownKey(it.key())),
                it.key());
            return result;
        }
    keys->clear();
    for (const QString &name : all) {
        if (!settings.contains(name))
            continue;
        if (!readSetting(*findKey(name), settings.value(name)))
            return result;
        *keys << name;
    }
    result.ok = true;
    result.data = data;
    return result;
}

bool Reader::hasType(const QJsonObject &object, const QString &key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    if (value.type() == type)
        return true;
    if (!object.contains(key))
        return fail(tr("files.missingKey", "The key \"%1\" is missing.").arg(key), key);
    return fail(
        tr("files.wrongType", "\"%1\": %2 is not %3.").arg(key, shown(value), typeName(type)), key);
}

bool Reader::keysExactly(const QJsonObject &object, const QStringList &keys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (keys.contains(it.key()))
            continue;
        if (data.image.layout == 1 && findKey(it.key()) && findKey(it.key())->bar >= 0)
            return fail(tr("files.notInLayout1",
                            "The key \"%1\" does not belong to a layout-1 file: layout 1 "
                            "has no currents.")
                            .arg(it.key()),
                it.key());
        return fail(tr("files.unknownKey", "The key \"%1\" is not one of a settings file.")
                        .arg(shownKey(it.key())),
            it.key());
    }
    for (const QString &key : keys)
        if (!object.contains(key))
            return fail(tr("files.missingKey", "The key \"%1\" is missing.").arg(key), key);
    return true;
}

bool Reader::readTop(const QJsonObject &root)
{
    // A JSON file of something else is told as such, before any key is named.
    if (root.value(KeyFormat) != QJsonValue(QLatin1String(Format)))
        return fail(tr("files.notSettingsFile",
                        "The file is not a Quellin settings file (\"format\" is not "
                        "\"quellin-settings\")."),
            KeyFormat);
    if (!hasType(root, KeyVersion, QJsonValue::Double))
        return false;
    if (root.value(KeyVersion).toDouble() != Version)
        return fail(
            tr("files.version", "The file has version %1; this program reads version %2 only.")
                .arg(shown(root.value(KeyVersion)))
                .arg(Version),
            KeyVersion);

    // The layout decides which keys "settings" has: read it first.
    qint64 whole = 0;
    if (!hasType(root, KeyLayout, QJsonValue::Double))
        return false;
    if (!wholeNumber(root.value(KeyLayout).toDouble(), &whole) || whole < 1 || whole > 2)
        return fail(outOfRange(KeyLayout, shown(root.value(KeyLayout)),
                        tr("files.range.list", "one of %1").arg(QStringLiteral("1, 2"))),
            KeyLayout);
    data.image.layout = int(whole);

    if (!keysExactly(root,
            { KeyFormat, KeyVersion, KeyModel, KeyLayout, KeySerial, KeySaved, KeyWorkingTime,
                KeySettings }))
        return false;

    if (!hasType(root, KeyModel, QJsonValue::Double))
        return false;
    if (!wholeNumber(root.value(KeyModel).toDouble(), &whole) || whole != modelKind)
        return fail(tr("files.model",
                        "The file is for controller model %1; this program serves model %2 (%3).")
                        .arg(shown(root.value(KeyModel)))
                        .arg(modelKind)
                        .arg(ModelTitle(modelKind)),
            KeyModel);
    data.model = modelKind;

    if (!hasType(root, KeySerial, QJsonValue::String))
        return false;
    data.serial = root.value(KeySerial).toString();
    if (data.serial.size() > MaxSerialLength)
        return fail(tr("files.serialLength", "\"serial\" is longer than %1 characters.")
                        .arg(MaxSerialLength),
            KeySerial);

    if (!hasType(root, KeySaved, QJsonValue::String))
        return false;
    data.saved = QDateTime::fromString(root.value(KeySaved).toString(), Qt::ISODate);
    if (!data.saved.isValid() || data.saved.timeSpec() == Qt::LocalTime)
        return fail(tr("files.savedTime",
                        "\"saved\": %1 is not a date and time such as 2026-12-16T10:30:00Z.")
                        .arg(shown(root.value(KeySaved))),
            KeySaved);
    data.saved = data.saved.toUTC();

    if (!hasType(root, KeyWorkingTime, QJsonValue::Double))
        return false;
    if (!wholeNumber(root.value(KeyWorkingTime).toDouble(), &whole) || whole < 0
        || whole > MaxWorkingTime)
        return fail(outOfRange(KeyWorkingTime, shown(root.value(KeyWorkingTime)),
                        spanText(QStringLiteral("0"), numberText(MaxWorkingTime))),
            KeyWorkingTime);
    data.image.set(OffsetWorkTime, quint32(whole));

    if (!hasType(root, KeySettings, QJsonValue::Object))
        return false;
    return readSettings(root.value(KeySettings).toObject());
}

bool Reader::readSettings(const QJsonObject &settings)
{
    const QStringList keys = settingKeys(data.image.layout);
    if (!keysExactly(settings, keys))
        return false;
    for (const QString &name : keys)
        if (!readSetting(*findKey(name), settings.value(name)))
            return false;

    // What the controls cannot show together.
    const int options = int(data.image.value(OffsetOptions));
    if (!optionsStorable(options, modelKind)) {
        const QString key = QString::fromLatin1(Keys[7].name);
        if ((options & OptionTailLight1) && (options & OptionTailLight2))
            return fail(tr("files.optionsBoth",
                            "\"options\": %1 sets both position-lamp bits (1 and 2), which "
                            "exclude each other.")
                            .arg(options),
                key);
        return fail(tr("files.optionsGround",
                        "\"options\": %1 does not include 4 (ground always connected), which "
                        "this model always stores.")
                        .arg(options),
            key);
    }
    const quint32 activation = data.image.value(OffsetActivation);
    const QList<int> codes = activationCodes(options, (activation & DisableSosMask) != 0);
    const int code = int(activation & ActivationCodeMask);
    if (!codes.contains(code))
        return fail(tr("files.activation",
                        "\"activation\": %1 is not in the activation list with these options "
                        "and this SOS choice (the list offers %2).")
                        .arg(code)
                        .arg(joined(codes)),
            QStringLiteral("activation"));
    return true;
}

bool Reader::readSetting(const SettingKey &key, const QJsonValue &value)
{
    const QString name = QString::fromLatin1(key.name);
    const QJsonValue::Type type = key.kind == Kind::Flag ? QJsonValue::Bool : QJsonValue::Double;
    if (value.type() != type)
        return fail(
            tr("files.wrongType", "\"%1\": %2 is not %3.").arg(name, shown(value), typeName(type)),
            name);
    const auto refuse
        = [&] { return fail(outOfRange(name, shown(value), rangeText(key, modelKind)), name); };

    quint32 stored = data.image.value(key.offset);
    qint64 whole = 0;
    switch (key.kind) {
    case Kind::Flag:
        stored = (stored & ActivationCodeMask) | (value.toBool() ? DisableSosMask : 0);
        break;
    case Kind::Code:
        if (!wholeNumber(value.toDouble(), &whole) || whole < 0 || whole > 6)
            return refuse();
        stored = (stored & DisableSosMask) | quint32(whole);
        break;
    case Kind::Volts:
        if (!wholeSteps(value.toDouble(), 10.0, &whole) || !VoltageTenthsFit(whole))
            return refuse();
        stored = quint32(whole);
        break;
    case Kind::Amps:
        if (!wholeSteps(value.toDouble(), currentScale(key.bar), &whole)
            || !currentValues(key.bar, modelKind)
                    .contains(int(qBound(qint64(-1), whole, qint64(1000)))))
            return refuse();
        stored = quint32(whole);
        break;
    case Kind::Integer: {
        if (!wholeNumber(value.toDouble(), &whole) || whole < 0 || whole > 255)
            return refuse();
        bool fits = false;
        switch (key.offset) {
        case OffsetAccelMode:
            fits = AccelModeFromStored(int(whole)) == whole;
            break;
        case OffsetThreshold:
            fits = thresholdValues().contains(int(whole));
            break;
        case OffsetFilter:
            fits = whole <= 31;
            break;
        case OffsetFreq1:
            fits = Freq1FromStored(int(whole)) == whole;
            break;
        case OffsetOptions:
            fits = whole <= 15;
            break;
        }
        if (!fits)
            return refuse();
        stored = quint32(whole);
        break;
    }
    }
    data.image.set(key.offset, stored);
    return true;
}

} // namespace

// ---- Interface ------------------------------------------------------------------------

ReadResult readObject(const QByteArray &bytes, QJsonObject *root)
{
    Reader reader(ModelKind);
    const bool ok = reader.readObject(bytes, root);
    ReadResult result = reader.outcome();
    result.ok = ok;
    return result;
}

ReadResult readPartialSettings(const QJsonObject &settings, QStringList *keys, int modelKind)
{
    return Reader(modelKind).runPartial(settings, keys);
}

void copySetting(const QString &name, const SettingsImage &from, SettingsImage *to)
{
    const SettingKey *key = findKey(name);
    if (!key || !from.has(key->offset))
        return;
    const quint32 value = from.value(key->offset);
    switch (key->kind) {
    case Kind::Flag:
        to->set(
            key->offset, (to->value(key->offset) & ActivationCodeMask) | (value & DisableSosMask));
        break;
    case Kind::Code:
        to->set(
            key->offset, (to->value(key->offset) & DisableSosMask) | (value & ActivationCodeMask));
        break;
    default:
        to->set(key->offset, value);
    }
}

ReadResult parse(const QByteArray &bytes, int modelKind)
{
    return Reader(modelKind).run(bytes);
}

ReadResult read(const QString &path, int modelKind)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = tr("files.cannotRead", "Cannot read the file %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    // Never more than one byte beyond the limit: a huge file is not loaded.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = tr("files.cannotRead", "Cannot read the file %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    return parse(bytes, modelKind);
}

QByteArray toJson(const SettingsFileData &data)
{
    QJsonObject settings;
    const QStringList keys = settingKeys(data.image.layout);
    for (const QString &name : keys) {
        const SettingKey &key = *findKey(name);
        if (!data.image.has(key.offset))
            continue;
        const quint32 stored = data.image.value(key.offset);
        switch (key.kind) {
        case Kind::Flag:
            settings.insert(name, (stored & DisableSosMask) != 0);
            break;
        case Kind::Code:
            settings.insert(name, int(stored & ActivationCodeMask));
            break;
        case Kind::Volts:
            settings.insert(name, stored / 10.0);
            break;
        case Kind::Amps:
            settings.insert(name, stored / currentScale(key.bar));
            break;
        case Kind::Integer:
            settings.insert(name, double(stored));
            break;
        }
    }
    QJsonObject root;
    root.insert(KeyFormat, QLatin1String(Format));
    root.insert(KeyVersion, Version);
    root.insert(KeyModel, data.model);
    root.insert(KeyLayout, data.image.layout);
    root.insert(KeySerial, data.serial);
    root.insert(KeySaved, data.saved.toUTC().toString(Qt::ISODate));
    root.insert(KeyWorkingTime, double(data.image.value(OffsetWorkTime)));
    root.insert(KeySettings, settings);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString problem(const SettingsFileData &data, int modelKind)
{
    if (data.image.layout != 1 && data.image.layout != 2)
        return outOfRange(KeyLayout, QString::number(data.image.layout),
            tr("files.range.list", "one of %1").arg(QStringLiteral("1, 2")));
    if (!data.saved.isValid())
        return tr(
            "files.savedTime", "\"saved\": %1 is not a date and time such as 2026-12-16T10:30:00Z.")
            .arg(QStringLiteral("\"\""));
    // Exactly what reading the file would say of it.
    return parse(toJson(data), modelKind).error;
}

bool write(const QString &path, const SettingsFileData &data, QString *error, int modelKind)
{
    const QString refused = problem(data, modelKind);
    if (!refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toJson(data)) < 0 || !file.commit()) {
        if (error)
            *error = tr("files.cannotWrite", "Cannot write the file %1: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

SettingsImage normalized(const SettingsImage &image, int modelKind)
{
    SettingsImage result = image;
    const auto field = [&](int offset) { return int(image.value(offset) & 255); };
    if (image.has(OffsetAccelMode))
        result.set(OffsetAccelMode, AccelModeFromStored(field(OffsetAccelMode)));
    if (image.has(OffsetThreshold))
        result.set(OffsetThreshold,
            ThresholdStoredFromPosition(ThresholdPositionFromStored(field(OffsetThreshold))));
    if (image.has(OffsetFilter))
        result.set(OffsetFilter, field(OffsetFilter) & 31);
    if (image.has(OffsetFreq1))
        result.set(OffsetFreq1, Freq1FromStored(field(OffsetFreq1)));
    int options = field(OffsetOptions) & 15;
    if ((options & OptionTailLight1) && (options & OptionTailLight2))
        options &= ~OptionTailLight1; // bit 1 is applied last and unchecks bit 0
    if (modelKind == 4)
        options |= OptionGroundConnected;
    if (image.has(OffsetOptions))
        result.set(OffsetOptions, options);
    if (image.has(OffsetActivation)) {
        const ActivationByte activation = DecodeActivationByte(field(OffsetActivation));
        const int code = activationCodes(options, activation.disableSos).contains(activation.code)
            ? activation.code
            : 0;
        result.set(OffsetActivation, code + (activation.disableSos ? DisableSosMask : 0));
    }
    if (image.has(OffsetVoltage))
        result.set(OffsetVoltage, image.value(OffsetVoltage) & 0xFFFF);
    for (int bar = 0; bar < CurrentBarCount; ++bar) {
        const int offset = OffsetCurrent1 + bar;
        if (image.has(offset))
            result.set(offset,
                CurrentStoredFromPosition(
                    bar, CurrentPositionFromStored(bar, field(offset), modelKind), modelKind));
    }
    return result;
}

QStringList settingKeys(int layout)
{
    QStringList keys;
    const int count = layout == 1 ? Layout1KeyCount : layout == 2 ? int(std::size(Keys)) : 0;
    for (int i = 0; i < count; ++i)
        keys << QString::fromLatin1(Keys[i].name);
    return keys;
}

int offsetOfKey(const QString &key)
{
    const SettingKey *found = findKey(key);
    return found ? found->offset : -1;
}

QStringList keysAtOffset(int offset)
{
    QStringList keys;
    for (const SettingKey &key : Keys)
        if (key.offset == offset)
            keys << QString::fromLatin1(key.name);
    return keys;
}

QString valueText(const SettingsImage &image, const QString &name)
{
    const SettingKey *key = findKey(name);
    if (!key || !image.has(key->offset))
        return {};
    return storedText(*key, image.value(key->offset));
}

QList<Difference> differences(const SettingsImage &left, const SettingsImage &right)
{
    QList<Difference> found;
    for (const QString &key : settingKeys(2)) {
        const QString a = valueText(left, key);
        const QString b = valueText(right, key);
        if (a != b)
            found.append({ key, a, b });
    }
    return found;
}

} // namespace SettingsFile
