/*
 * Turns a controller's settings image into JSON text and back. Reading goes through a Reader in
 * stages: raw bytes (size, UTF-8, JSON, doubled keys), top-level keys, each setting, then the
 * settings together. The first failure ends it with a message and, where one is concerned, the
 * key. The order counts: version and layout decide which keys may follow, and "exact" decides how
 * strictly values are judged. Ranges and dependencies between settings come from SettingsRules.
 * Saving passes its own text through the same reader before opening the file, so a file that would
 * be refused on reading is not written.
 */
#include "SettingsFile.h"

#include "FeatureTexts.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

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

using SettingsRules::Setting;

// These names are the file format itself: toJson() writes them and readTop() demands them, so
// changing one makes files already saved fail with a missing or unknown key.
const QLatin1String KeyFormat("format");
const QLatin1String KeyVersion("version");
const QLatin1String KeyExact("exact");
const QLatin1String KeyModel("model");
const QLatin1String KeyLayout("layout");
const QLatin1String KeySerial("serial");
const QLatin1String KeySaved("saved");
const QLatin1String KeyWorkingTime("working_time_minutes");
const QLatin1String KeySettings("settings");
// Compared with QString::size(), so it counts UTF-16 units, not bytes of the file.
constexpr int MaxSerialLength = 64;
// The largest value a quint32 holds. It keeps the cast of the working time in readTop() from
// wrapping.
constexpr double MaxWorkingTime = 4294967295.0;

// ---- Numbers as the file shows them --------------------------------------------

QString numberText(double value)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    // The shortest digits that read back as the same double, so a stored 35 at scale 100 shows as
    // 0.35 without a tail of rounding digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A whole number within +-2^53, as JSON gives it (3 and 3.0 alike).
bool wholeNumber(double value, qint64 *whole)
{
    // Beyond 2^53 a double no longer holds every whole number, and casting infinity, NaN or a
    // value outside qint64 is undefined, so all of these are refused before the cast. *whole is
    // left alone on failure.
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
    // The limit comes before the multiplication so that the product, with scales such as 10 or
    // 100, stays well inside qint64 for the cast below.
    if (!std::isfinite(value) || std::fabs(value) > 1.0e12)
        return false;
    const double scaled = value * scale;
    // Rounds rather than truncates: 0.29 x 100 comes out as 28.999999999999996, which a plain cast
    // would turn into 28. For 12.55 x 10 the distance to the nearest whole number is about 0.5,
    // far over the tolerance, so it is refused.
    const double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) > 1.0e-6)
        return false;
    *steps = static_cast<qint64>(nearest);
    return true;
}

// ---- Messages ----------------------------------------------------------------------

QString tr(const char *id, const char *english)
{
    // Several calls share one id ("files.wrongType", "files.missingKey", "files.savedTime"). Their
    // English texts and the order of their %n places have to be changed together.
    return FeatureTexts::text(id, english);
}

// For messages only: quotes inside the text are not escaped, so the result is not a JSON string.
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
        // Cut before the quotes are added, so a long string shows as 40 units, the ellipsis and
        // both quotes.
        if (text.size() > MaxShown)
            text = text.left(MaxShown) + QChar(0x2026);
        // A line break or tab inside a string would split the message, so each control character
        // is replaced by the replacement character.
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
    // Both null and Undefined, which QJsonObject::value() gives for a missing key, end up here.
    default:
        return QStringLiteral("null");
    }
}

// A key of the file for a message, cut as shown() cuts a string.
QString shownKey(const QString &key)
{
    // shown() puts exactly one quote at each end, and these are taken off again because the
    // message texts bring their own quotes around the key.
    return shown(QJsonValue(key)).mid(1).chopped(1);
}

QString joined(const QList<quint32> &values)
{
    QStringList texts;
    for (quint32 value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

QString spanText(const QString &low, const QString &high)
{
    return tr("files.range.span", "%1..%2").arg(low, high);
}

// The values a setting allows, as a message names them: "one of 0, 5, 11",
// "1..3", "4..6.5 A in steps of 0.1".
QString rangeText(const Setting &setting, const SettingsRules::Allowed &allowed)
{
    // With neither a range nor a list there is no first or last value to take, so 0 stands for
    // both ends.
    if (!allowed.isRange && allowed.values.isEmpty())
        return spanText(QStringLiteral("0"), QStringLiteral("0"));
    // A list has to be in ascending order: its ends are taken as the lowest and highest value, and
    // the unsigned subtraction for the step below would wrap otherwise.
    const quint32 low = allowed.isRange ? allowed.low : allowed.values.constFirst();
    const quint32 high = allowed.isRange ? allowed.high : allowed.values.constLast();
    if (setting.unit == SettingsRules::Unit::None) {
        if (allowed.isRange)
            return spanText(QString::number(low), QString::number(high));
        return tr("files.range.list", "one of %1").arg(joined(allowed.values));
    }
    const double scale = setting.scale;
    // The step of a list is the gap between its first two values, taken to hold for the rest.
    // Values 40, 45 ... 65 at scale 10 read "4..6.5 A in steps of 0.5", while a range moves by one
    // stored unit, here 0.1.
    const quint32 step = !allowed.isRange && allowed.values.size() > 1
        ? allowed.values.at(1) - allowed.values.at(0)
        : 1;
    return tr("files.range.steps", "%1..%2 %3 in steps of %4")
        .arg(numberText(low / scale), numberText(high / scale),
            setting.unit == SettingsRules::Unit::Volts ? QStringLiteral("V") : QStringLiteral("A"),
            numberText(step / scale));
}

QString outOfRange(const QString &key, const QString &value, const QString &range)
{
    // The three texts go in with one arg() call. Chained calls would search the text already
    // inserted, and a "%2" inside a value from the file would then be replaced as well.
    return tr("files.outOfRange", "\"%1\": %2 is out of range (%3).").arg(key, value, range);
}

// Names the type a key should have, not the one found. Callers ask for numbers, booleans, text and
// objects, so the default case stands for an object.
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
    // Bytes are gathered and converted as a run because a character outside ASCII takes several
    // bytes, which cannot be converted one at a time.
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
            // Stops on the last digit; the loop's own step then moves past it.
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
    // One open object or array. Arrays get a level too, so that a comma between their elements is
    // not taken for one that announces a key.
    struct Level {
        bool object = false;
        bool keyNext = false; // in an object, after '{' or ','
        QSet<QString> keys;
    };
    // The innermost container is last. Each has its own key set, so {"a":{"a":1}} passes, while in
    // {"a":1,"a":2} the second comma-led string is looked up in the same set and returned.
    std::vector<Level> levels;
    // Deeper than the parser goes: its own message.
    constexpr size_t MaxDepth = 1024;
    for (int at = 0; at < bytes.size();) {
        const char c = bytes.at(at++);
        switch (c) {
        case '"': {
            // Strings are consumed whole, values as well as keys, so that braces and commas inside
            // them do not count as structure.
            QString text;
            if (!takeString(bytes, at, &text))
                return std::nullopt;
            if (!levels.empty() && levels.back().keyNext) {
                Level &level = levels.back();
                // The next string in this object is a value, until a comma asks for a key again.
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
        // Colons, white space, numbers and literals do not change which string is a key.
        default:
            break;
        }
    }
    return std::nullopt;
}

// Holds the state of a single read. Nothing resets `result` or `data`, so each call of the
// interface makes its own Reader. `data` fills up as checks pass and is copied into `result` only
// on success, which keeps half-read settings from the caller.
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
    // Returns false in every case so that a check can end with "return fail(...)". It sets the
    // message and key only: a newerVersion noted earlier survives.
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
    bool readSetting(const Setting &setting, const QJsonValue &value);
    bool settingProblem(const SettingsRules::Problem &problem);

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
    // Comes first so that decoding and parsing work on a bounded amount. readBytes() reads one
    // byte over the limit for this reason: a huge file arrives here as too large instead of as
    // cut-off JSON.
    if (input.size() > MaxFileSize)
        return fail(
            tr("files.tooLarge", "The file is larger than %1 bytes: it is not a settings file.")
                .arg(MaxFileSize));
    QByteArray bytes = input;
    // Editors on Windows put a byte order mark in front of UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The byte order mark is gone by now, so a file holding just the mark or white space is called
    // empty rather than broken JSON.
    if (bytes.trimmed().isEmpty())
        return fail(tr("files.empty", "The file is empty."));
    // The JSON parser would let broken UTF-8 pass as replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    // The decoder does its work when its result is converted to QString, hence the discarded
    // conversion above. Being stateless, it also counts a character cut off at the end as an error
    // instead of waiting for more bytes.
    if (utf8.hasError())
        return fail(tr("files.notUtf8", "The file is not UTF-8 text: it is not a settings file."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(tr("files.notJson", "The file is not JSON text (%1 at byte %2).")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    // Must follow the parse, since duplicateKey() relies on well-formed text. The message gets the
    // shortened key, the result the full one.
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

// Reads settings of which some may be left out. On success *keys names those found, in the order
// of settingKeys() and not of the JSON. After a failure *keys is not meaningful: it may be
// untouched or partly filled.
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
        if (!readSetting(*SettingsRules::find(name), settings.value(name)))
            return result;
        *keys << name;
    }
    // A setting whose values the settings left out shape is decided on each
    // controller, unless its value is out of range whatever they are.
    for (const SettingsRules::Problem &problem : SettingsRules::validate(data.image, modelKind)) {
        const Setting &setting = *SettingsRules::find(problem.key);
        // The value of a setting that was not named did not come from `settings`, so a problem
        // with it says nothing about the input.
        if (!keys->contains(problem.key))
            continue;
        bool decided
            = !SettingsRules::range(setting, data.image, modelKind).contains(problem.value);
        if (!decided) {
            // Starts true, so a setting without shapers is decided at once. A single shaper
            // missing from *keys turns it false, and the problem is passed over here.
            decided = true;
            for (const Setting *shaper : SettingsRules::shapers(setting))
                decided = decided && keys->contains(QLatin1String(shaper->key));
        }
        if (decided) {
            settingProblem(problem);
            return result;
        }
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
    // A missing key reads as Undefined and so fails the type test too; contains() tells it apart
    // from a key with the wrong type.
    if (!object.contains(key))
        return fail(tr("files.missingKey", "The key \"%1\" is missing.").arg(key), key);
    return fail(
        tr("files.wrongType", "\"%1\": %2 is not %3.").arg(key, shown(value), typeName(type)), key);
}

bool Reader::keysExactly(const QJsonObject &object, const QStringList &keys)
{
    // Unknown keys are reported before missing ones: a misspelt "modle" is named itself, instead
    // of the message saying that "model" is missing.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (keys.contains(it.key()))
            continue;
        // Needs data.image.layout, so the layout has to be stored before this method is called. A
        // setting that exists in another layout gets a message that explains why it is refused.
        if (data.image.layout == 1 && SettingsRules::find(it.key())
            && !SettingsRules::existsIn(*SettingsRules::find(it.key()), 1))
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
    const double version = root.value(KeyVersion).toDouble();
    qint64 wholeVersion = 0;
    // Set before the refusal below, so that a caller can tell a file of a newer program from a
    // damaged one. A fraction such as 2.5 is refused but not counted as newer.
    result.newerVersion = wholeNumber(version, &wholeVersion) && wholeVersion > Version;
    if (version != FirstVersion && version != Version)
        return fail(tr("files.versions",
                        "The file has version %1; this program reads versions %2 and %3 only.")
                        .arg(shown(root.value(KeyVersion)))
                        .arg(FirstVersion)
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

    // Version 2 says whether the settings are a controller's bytes as read.
    QStringList topKeys { KeyFormat, KeyVersion, KeyModel, KeyLayout, KeySerial, KeySaved,
        KeyWorkingTime, KeySettings };
    // "exact" belongs to one version: a first-version file that has it fails with an unknown key,
    // and a file of the current version without it fails with a missing one.
    if (version == Version)
        topKeys << KeyExact;
    if (!keysExactly(root, topKeys))
        return false;
    // Has to be known before readSettings(), which skips the rules between settings for exact data
    // and names wider ranges in its messages.
    if (version == Version) {
        if (!hasType(root, KeyExact, QJsonValue::Bool))
            return false;
        data.exact = root.value(KeyExact).toBool();
    }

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
    // A time without a zone parses as local time and would mean another moment on another
    // computer, so a "Z" or an offset is required.
    if (!data.saved.isValid() || data.saved.timeSpec() == Qt::LocalTime)
        return fail(tr("files.savedTime",
                        "\"saved\": %1 is not a date and time such as 2026-12-16T10:30:00Z.")
                        .arg(shown(root.value(KeySaved))),
            KeySaved);
    // A time given as 12:30:00+02:00 is kept as 10:30:00Z.
    data.saved = data.saved.toUTC();

    if (!hasType(root, KeyWorkingTime, QJsonValue::Double))
        return false;
    if (!wholeNumber(root.value(KeyWorkingTime).toDouble(), &whole) || whole < 0
        || whole > MaxWorkingTime)
        return fail(outOfRange(KeyWorkingTime, shown(root.value(KeyWorkingTime)),
                        spanText(QStringLiteral("0"), numberText(MaxWorkingTime))),
            KeyWorkingTime);
    // The working time is a top-level key in the file but lives in the image with the settings.
    // The range check above makes the cast exact.
    data.image.set(OffsetWorkTime, quint32(whole));

    if (!hasType(root, KeySettings, QJsonValue::Object))
        return false;
    return readSettings(root.value(KeySettings).toObject());
}

bool Reader::readSettings(const QJsonObject &settings)
{
    const QStringList keys = settingKeys(data.image.layout);
    // Once this passes, each name below is present in the object and known to
    // SettingsRules::find(), whose result is used without a null check.
    if (!keysExactly(settings, keys))
        return false;
    for (const QString &name : keys)
        if (!readSetting(*SettingsRules::find(name), settings.value(name)))
            return false;
    // The controller's bytes as read may hold what the window cannot show;
    // anything else must be what the window stores.
    if (data.exact)
        return true;
    // Runs after all settings are stored because what one may hold can depend on others. Only the
    // first problem is reported.
    const QList<SettingsRules::Problem> problems = SettingsRules::validate(data.image, modelKind);
    return problems.isEmpty() || settingProblem(problems.constFirst());
}

bool Reader::settingProblem(const SettingsRules::Problem &problem)
{
    return fail(problemText(problem), problem.key);
}

bool Reader::readSetting(const Setting &setting, const QJsonValue &value)
{
    const QString name = QString::fromLatin1(setting.key);
    const bool flag = setting.type == SettingsRules::Type::Flag;
    const QJsonValue::Type type = flag ? QJsonValue::Bool : QJsonValue::Double;
    if (value.type() != type)
        return fail(
            tr("files.wrongType", "\"%1\": %2 is not %3.").arg(name, shown(value), typeName(type)),
            name);
    qint64 whole = 0;
    // Flags become 0 or 1, other values whole stored steps: 12.5 at scale 10 is stored as 125. The
    // upper limit here is just maxValue(); narrower limits are left to validate(), once the whole
    // image is known.
    if (flag)
        whole = value.toBool() ? 1 : 0;
    else if (!(setting.scale == 1 ? wholeNumber(value.toDouble(), &whole)
                                  : wholeSteps(value.toDouble(), setting.scale, &whole))
        || whole < 0 || whole > qint64(SettingsRules::maxValue(setting))) {
        // Affects the message only. Exact data may hold anything up to maxValue(), so that is the
        // range named; otherwise it is the narrower one, worked out from the settings read so far.
        const SettingsRules::Allowed range = data.exact
            ? SettingsRules::Allowed { true, 0, SettingsRules::maxValue(setting), {} }
            : SettingsRules::range(setting, data.image, modelKind);
        return fail(outOfRange(name, shown(value), rangeText(setting, range)), name);
    }
    SettingsRules::setValue(&data.image, setting, quint32(whole));
    return true;
}

} // namespace

// ---- Interface ------------------------------------------------------------------------

QString problemText(const SettingsRules::Problem &problem)
{
    using Reason = SettingsRules::Problem::Reason;
    const Setting &setting = *SettingsRules::find(problem.key);
    switch (problem.reason) {
    case Reason::BothPositionLamps:
        return tr("files.optionsBoth",
            "\"options\": %1 sets both position-lamp bits (1 and 2), which "
            "exclude each other.")
            .arg(problem.value);
    case Reason::GroundMissing:
        return tr("files.optionsGround",
            "\"options\": %1 does not include 4 (ground always connected), which "
            "this model always stores.")
            .arg(problem.value);
    case Reason::NotInList:
        return tr("files.activation",
            "\"activation\": %1 is not in the activation list with these options "
            "and this SOS choice (the list offers %2).")
            .arg(problem.value)
            .arg(joined(problem.allowed.values));
    // Leaves the switch for the general range text below; the other reasons return a text of their
    // own.
    case Reason::OutOfRange:
        break;
    }
    return outOfRange(problem.key, SettingsRules::valueText(setting, problem.value),
        rangeText(setting, problem.allowed));
}

// Stops at the JSON object: no key is checked, so the model given to the Reader plays no part. The
// result carries ok and the error but no settings, and *root is set only on success.
ReadResult readObject(const QByteArray &bytes, QJsonObject *root)
{
    Reader reader(ControllerModel);
    const bool ok = reader.readObject(bytes, root);
    ReadResult result = reader.outcome();
    result.ok = ok;
    return result;
}

ReadResult readPartialSettings(const QJsonObject &settings, QStringList *keys, int modelKind)
{
    return Reader(modelKind).runPartial(settings, keys);
}

ReadResult parse(const QByteArray &bytes, int modelKind)
{
    return Reader(modelKind).run(bytes);
}

// Both `bytes` and `error` must point to something, unlike the `error` of write(). After a failure
// *bytes may have been overwritten.
bool readBytes(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Never more than one byte beyond the limit: a huge file is not loaded.
        *bytes = file.read(MaxFileSize + 1);
        // read() returns an empty or short array when it fails, so the error state has to decide;
        // otherwise a failed read would be reported as an empty or damaged file.
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    *error = tr("files.cannotRead", "Cannot read the file %1: %2")
                 .arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

ReadResult read(const QString &path, int modelKind)
{
    QByteArray bytes;
    ReadResult result;
    if (!readBytes(path, &bytes, &result.error))
        return result;
    return parse(bytes, modelKind);
}

QJsonObject settingsObject(const SettingsImage &image)
{
    QJsonObject settings;
    for (const Setting *setting : SettingsRules::settingsOf(image.layout)) {
        // A setting the image does not hold is left out instead of being written with a made-up
        // value.
        if (!SettingsRules::has(image, *setting))
            continue;
        const QString name = QString::fromLatin1(setting->key);
        const quint32 stored = SettingsRules::value(image, *setting);
        // Any stored value other than 0 becomes true. Numbers are divided by their scale, the
        // reverse of wholeSteps(): 125 at scale 10 is written as 12.5.
        if (setting->type == SettingsRules::Type::Flag)
            settings.insert(name, stored != 0);
        else
            settings.insert(name, double(stored) / setting->scale);
    }
    return settings;
}

QByteArray toJson(const SettingsFileData &data)
{
    const QJsonObject settings = settingsObject(data.image);
    QJsonObject root;
    root.insert(KeyFormat, QLatin1String(Format));
    // A file that holds only what the window stores stays readable by
    // programs that know version 1.
    root.insert(KeyVersion, data.exact ? Version : FirstVersion);
    if (data.exact)
        root.insert(KeyExact, true);
    root.insert(KeyModel, data.model);
    root.insert(KeyLayout, data.image.layout);
    root.insert(KeySerial, data.serial);
    // Qt::ISODate has whole seconds, so milliseconds of `saved` do not survive a save and a read.
    root.insert(KeySaved, data.saved.toUTC().toString(Qt::ISODate));
    root.insert(KeyWorkingTime, double(data.image.value(OffsetWorkTime)));
    root.insert(KeySettings, settings);
    // QJsonObject keeps its keys sorted by name, so the order of the insert() calls does not show
    // in the file.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Empty when `data` can be written. Layout, time and field widths are checked up front; the rest,
// such as a serial number that is too long or another model, is found by parsing the text that
// would be written.
QString problem(const SettingsFileData &data, int modelKind)
{
    if (data.image.layout != 1 && data.image.layout != 2)
        return outOfRange(KeyLayout, QString::number(data.image.layout),
            tr("files.range.list", "one of %1").arg(QStringLiteral("1, 2")));
    if (!data.saved.isValid())
        return tr(
            "files.savedTime", "\"saved\": %1 is not a date and time such as 2026-12-16T10:30:00Z.")
            .arg(QStringLiteral("\"\""));
    // A value beyond its field would not even reach the file whole.
    const QList<SettingsRules::Problem> wide = SettingsRules::validateExact(data.image);
    if (!wide.isEmpty()) {
        const SettingsRules::Problem &first = wide.constFirst();
        const Setting &setting = *SettingsRules::find(first.key);
        return outOfRange(first.key, SettingsRules::valueText(setting, first.value),
            rangeText(setting, first.allowed));
    }
    // Exactly what reading the file would say of it.
    return parse(toJson(data), modelKind).error;
}

bool write(const QString &path, const SettingsFileData &data, QString *error, int modelKind)
{
    // Checked before the file is opened, so refused data leaves an existing file as it was.
    const QString refused = problem(data, modelKind);
    if (!refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit(). If one of the three
    // steps fails the next is not tried, and the old file keeps its content.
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
    return SettingsRules::normalize(image, modelKind);
}

// The order is that of SettingsRules::settingsOf(), and readSettings() and runPartial() read and
// report in it.
QStringList settingKeys(int layout)
{
    QStringList keys;
    for (const Setting *setting : SettingsRules::settingsOf(layout))
        keys << QString::fromLatin1(setting->key);
    return keys;
}

int offsetOfKey(const QString &key)
{
    const Setting *found = SettingsRules::find(key);
    return found ? found->offset : -1;
}

// A list because several settings may share one offset, which is why offsetOfKey() cannot simply
// be reversed. Settings of every layout are searched; an offset without a setting gives an empty
// list.
QStringList keysAtOffset(int offset)
{
    QStringList keys;
    for (const Setting &setting : SettingsRules::settings())
        if (setting.offset == offset)
            keys << QString::fromLatin1(setting.key);
    return keys;
}

QString valueText(const SettingsImage &image, const QString &name)
{
    const Setting *setting = SettingsRules::find(name);
    // Empty text stands for an unknown name as well as for a setting the image lacks.
    // differences() uses this, so a side without the setting shows no value.
    if (!setting || !SettingsRules::has(image, *setting))
        return {};
    return SettingsRules::valueText(*setting, SettingsRules::value(image, *setting));
}

QList<Difference> differences(const SettingsImage &left, const SettingsImage &right)
{
    QList<Difference> found;
    for (const SettingsRules::Difference &d : SettingsRules::differences(left, right))
        found.append({ d.key, valueText(left, d.key), valueText(right, d.key) });
    return found;
}

} // namespace SettingsFile
