// The settings file: the issue's example reads into the block values it
// names; images survive the trip through the file; every kind of bad file is
// refused with a message naming the key, the value and the range; writing is
// atomic and refuses what reading would refuse; a block read from a
// controller becomes what the window would store; differences by name.
#include "FeatureTexts.h"
#include "SettingsFile.h"
#include "SettingsMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace SettingsMap;

namespace
{

// Most tests start from this text, and some rows patch it by searching for exact pieces such as
// "layout": 2, with its space. If the spacing changes here, those replacements match nothing and
// the rows test the unpatched example.
const QByteArray Example = R"({ "format": "quellin-settings", "version": 1,
  "model": 1, "layout": 2, "serial": "BADCFE012AFF", "saved": "2026-12-16T10:30:00Z",
  "working_time_minutes": 125,
  "settings": {
    "accelerometer_mode": 3, "accelerometer_threshold": 64, "accelerometer_filter": 20,
    "function1_frequency": 2, "sos_disabled": false, "activation": 6,
    "auto_off_voltage": 12.5, "options": 0,
    "flash_current": 5.5, "flashlight_current": 1.0, "position_lamp_current": 0.5 } }
)";

// The raw block that Example must read into. The keys are byte offsets and the values are what the
// controller stores, so this also pins the scaling of each setting.
SettingsImage exampleImage()
{
    SettingsImage image;
    image.layout = 2;
    // Volts are held in tenths at 8 (12.5 V is 125), the flash current in tenths at 36 (5.5 A is
    // 55), and the other two currents in hundredths at 37 and 38 (1.0 A is 100). The second 125,
    // at 22, is the working time in minutes.
    image.fields = { { 3, 3 }, { 4, 64 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 125 }, { 22, 125 },
        { 35, 0 }, { 36, 55 }, { 37, 100 }, { 38, 50 } };
    return image;
}

SettingsFileData exampleData()
{
    SettingsFileData data;
    data.model = 1;
    data.image = exampleImage();
    data.serial = QStringLiteral("BADCFE012AFF");
    data.saved = QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC);
    return data;
}

QJsonObject exampleObject()
{
    // Goes through Qt's own parser and not SettingsFile, so the helpers below build their input
    // independently of the code under test.
    return QJsonDocument::fromJson(Example).object();
}

QByteArray json(const QJsonObject &object)
{
    // Compact output has no space after the colon. A row that patches this text must search for
    // "options":0, while one that patches Example needs "options": 0.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The example with one top-level key set (or removed, for an undefined value).
QByteArray withTop(const QString &key, const QJsonValue &value)
{
    QJsonObject root = exampleObject();
    // Only an undefined value removes the key. A null is inserted as JSON null, which the "null"
    // row needs.
    if (value.isUndefined())
        root.remove(key);
    else
        root.insert(key, value);
    return json(root);
}

// The example with one setting set (or removed).
QByteArray withSetting(const QString &key, const QJsonValue &value, int layout = 2)
{
    QJsonObject root = exampleObject();
    // toObject() gives a copy, so the edited settings have to be inserted into root again before
    // writing.
    QJsonObject settings = root.value(QStringLiteral("settings")).toObject();
    // The currents are dropped before the requested key is applied. In this order the row "current
    // in layout 1" can put flash_current back into a file that otherwise has none.
    if (layout == 1) {
        root.insert(QStringLiteral("layout"), 1);
        for (const char *current :
            { "flash_current", "flashlight_current", "position_lamp_current" })
            settings.remove(QLatin1String(current));
    }
    if (value.isUndefined())
        settings.remove(key);
    else
        settings.insert(key, value);
    root.insert(QStringLiteral("settings"), settings);
    return json(root);
}

// The example with several settings set.
QByteArray withSettings(const QJsonObject &changes)
{
    // For settings that are only valid together: activation 2, for instance, needs option bit 2 in
    // the same file.
    QJsonObject root = exampleObject();
    QJsonObject settings = root.value(QStringLiteral("settings")).toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        settings.insert(it.key(), it.value());
    root.insert(QStringLiteral("settings"), settings);
    return json(root);
}

// The 25 accepted thresholds are 0..127 divided into 24 equal steps and rounded: step 1 is 5.29,
// giving 5, and step 12 is 63.5, giving 64. The reader lists them all in its message, so the text
// must match exactly.
const QString Threshold = QStringLiteral(
    "one of 0, 5, 11, 16, 21, 26, 32, 37, 42, 48, 53, 58, 64, 69, 74, 79, 85, 90, 95, 101, 106, "
    "111, 116, 122, 127");

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row and takes its columns with QFETCH.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. The expected messages are English, and
    // messagesFollowTheLanguage() leaves another language set.
    void init() { FeatureTexts::setLanguage(QStringLiteral("en")); }
    void cleanupTestCase() { FeatureTexts::setLanguage(QStringLiteral("en")); }

    void readsTheExample();
    void roundTrip_data();
    void roundTrip();
    void badFile_data();
    void badFile();
    void acceptedVariants_data();
    void acceptedVariants();
    void messagesFollowTheLanguage();

    void readsFromDisk();
    void writeIsAtomicAndRefusesBadData();

    void normalized_data();
    void normalized();
    void exactFiles_data();
    void exactFiles();
    void differences();
};

// Checks the fixed example against hand-written values. A round trip alone could not do this,
// since reading and writing might share the same wrong scale.
void TestSettingsFile::readsTheExample()
{
    const SettingsFile::ReadResult result = SettingsFile::parse(Example);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.data.image, exampleImage());
    QCOMPARE(result.data, exampleData());
}

// Each row must be a block that a version-1 file may hold, because roundTrip() first asks
// problem() for objections.
void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<SettingsFileData>("data");
    QTest::newRow("example") << exampleData();

    // Every end of every range, and the layout without currents.
    SettingsFileData low = exampleData();
    // The lowest values are not all zero: the frequency starts at 1 and the currents at 4.0 A,
    // 0.60 A and 0.35 A.
    low.image.fields = { { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 1 }, { 7, 0 }, { 8, 0 }, { 22, 0 },
        { 35, 0 }, { 36, 40 }, { 37, 60 }, { 38, 35 } };
    // The serial key must be present, but its text may be empty. Qt treats a null and an empty
    // string as equal, so the comparison after reading still holds.
    low.serial.clear();
    QTest::newRow("lowest") << low;

    SettingsFileData high = exampleData();
    // The top values have to agree with each other. Offset 7 holds the S.O.S. flag in bit 7 and
    // the activation below it; with the flag set, activation 6 is not offered, hence 5. Options
    // stop at 14 because 15 would set both position-lamp bits, 1 and 2.
    high.image.fields = { { 3, 255 }, { 4, 127 }, { 5, 31 }, { 6, 3 }, { 7, 128 + 5 }, { 8, 65535 },
        { 22, 4294967295u }, { 35, 15 - 1 }, { 36, 65 }, { 37, 130 }, { 38, 70 } };
    // Quotes, a backslash and letters outside ASCII check that escaping and UTF-8 encoding undo
    // each other.
    high.serial = QStringLiteral("ÄÖÜ \"quoted\" \\ /");
    QTest::newRow("highest") << high;

    SettingsFileData tail2 = exampleData();
    // Bit 2 of the options is what puts activation 2 on the list. With the example's options of 0,
    // the next line would make the block invalid.
    tail2.image.set(35, 2);
    tail2.image.set(7, 2); // single flashes + position lamp
    tail2.image.set(8, 123); // 12.3 V: no exact double
    tail2.image.set(37, 65); // 0.65 A
    QTest::newRow("additional function") << tail2;

    SettingsFileData layout1 = exampleData();
    // The layout number and the fields must change together: a layout-1 file may not hold
    // currents, and a layout-2 file must hold all three.
    layout1.image.layout = 1;
    layout1.image.fields.remove(36);
    layout1.image.fields.remove(37);
    layout1.image.fields.remove(38);
    QTest::newRow("layout 1") << layout1;
}

// Writes the data to JSON, reads it back and expects the same data.
void TestSettingsFile::roundTrip()
{
    QFETCH(SettingsFileData, data);
    // An empty text means no objection. Asking first makes an invalid row fail with the reason,
    // before any reading.
    QCOMPARE(SettingsFile::problem(data), QString());
    const SettingsFile::ReadResult result = SettingsFile::parse(SettingsFile::toJson(data));
    QVERIFY2(result.ok, qPrintable(result.error));
    // The image is compared on its own first, so a failure shows whether the block or the data
    // around it differs.
    QCOMPARE(result.data.image, data.image);
    QCOMPARE(result.data, data);
}

// Each row gives the bytes, the full English message and the key at fault. Most rows change a
// single thing in the valid example, so nothing else in the file can cause the refusal.
void TestSettingsFile::badFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("key");

    // The first placeholder takes the JSON parser's own error text and the second its byte offset.
    // These rows therefore depend on the wording of Qt's parser.
    const QString notJson = QStringLiteral("The file is not JSON text (%1 at byte %2).");
    // The key stays empty for errors that concern the file as a whole.
    const auto row
        = [](const char *name, const QByteArray &bytes, const QString &message,
              const QString &key = {}) { QTest::newRow(name) << bytes << message << key; };

    // The whole file.
    row("empty", QByteArray(), QStringLiteral("The file is empty."));
    row("blanks only", "  \r\n\t ", QStringLiteral("The file is empty."));
    QByteArray junk;
    // As 37 is odd, the 512 bytes run through all 256 values twice. The fifth byte is already 4 *
    // 37 + 11 = 159 (0x9F), a continuation byte with no lead byte, which UTF-8 forbids.
    for (int i = 0; i < 512; ++i)
        junk += char((i * 37 + 11) & 0xFF);
    row("binary junk", junk,
        QStringLiteral("The file is not UTF-8 text: it is not a settings file."));
    // The byte is patched in after serializing, because toJson() itself writes valid UTF-8. A lone
    // 0xE9 announces a three-byte sequence, but a quote follows it.
    row("latin-1 text",
        withTop(QStringLiteral("serial"), QStringLiteral("X")).replace("\"X\"", "\"\xE9\""),
        QStringLiteral("The file is not UTF-8 text: it is not a settings file."));
    // Leading blanks are legal JSON, so without the size limit this would read as a good file.
    row("10 MB", QByteArray(10 * 1024 * 1024, ' ') + Example,
        QStringLiteral("The file is larger than 1048576 bytes: it is not a settings file."));
    // 200000 bytes stay below the size limit, so the text does reach the parser, which gives up at
    // the 1025th open bracket.
    row("deep nesting", QByteArray(200000, '['),
        notJson.arg(QStringLiteral("too deeply nested document")).arg(1025));
    row("not an object", "[1, 2, 3]",
        QStringLiteral("The file does not hold a JSON object: it is not a settings file."));
    // The cut must fall inside a string for this message, and the offset is then the end of the
    // data. Changing the length of Example can move the cut and so the expected error.
    row("cut short", Example.left(Example.size() / 2),
        notJson.arg(QStringLiteral("unterminated string")).arg(Example.size() / 2));
    // The offset is searched for in the patched text, so the row does not depend on the order in
    // which the keys are written.
    const QByteArray nan = json(exampleObject()).replace("\"options\":0", "\"options\":NaN");
    row("NaN", nan, notJson.arg(QStringLiteral("illegal number")).arg(nan.indexOf("NaN")));
    // This file also has an unknown key and a version that is text. The expected message shows
    // that the format is judged before either.
    row("other JSON", R"({"name": "package", "version": "1.0"})",
        QStringLiteral(
            "The file is not a Quellin settings file (\"format\" is not \"quellin-settings\")."),
        QStringLiteral("format"));
    row("format other", withTop(QStringLiteral("format"), QStringLiteral("quellin-setting")),
        QStringLiteral(
            "The file is not a Quellin settings file (\"format\" is not \"quellin-settings\")."),
        QStringLiteral("format"));

    // A key given twice: the parser alone would keep the last one.
    const QString twice
        = QStringLiteral("The key \"%1\" is given twice: a settings file names each key once.");
    // Both voltages are valid, so only the repetition can be refused. The copy is needed because
    // replace() changes the array in place and Example is const.
    row("a setting twice",
        QByteArray(Example).replace("\"auto_off_voltage\": 12.5,",
            "\"auto_off_voltage\": 25.6, \"auto_off_voltage\": 12.5,"),
        twice.arg(QStringLiteral("auto_off_voltage")), QStringLiteral("auto_off_voltage"));
    row("a setting twice, once escaped",
        QByteArray(Example).replace("\"options\": 0,", "\"options\": 0, \"opti\\u006fns\": 12,"),
        twice.arg(QStringLiteral("options")), QStringLiteral("options"));
    row("a top-level key twice",
        QByteArray(Example).replace("\"layout\": 2,", "\"layout\": 1, \"layout\": 2,"),
        twice.arg(QStringLiteral("layout")), QStringLiteral("layout"));

    // Top-level keys.
    row("version 3", withTop(QStringLiteral("version"), 3),
        QStringLiteral("The file has version 3; this program reads versions 1 and 2 only."),
        QStringLiteral("version"));
    // A version-2 file must carry "exact"; toJson() writes the two together.
    row("version 2 without exact", withTop(QStringLiteral("version"), 2),
        QStringLiteral("The key \"exact\" is missing."), QStringLiteral("exact"));
    row("version text", withTop(QStringLiteral("version"), QStringLiteral("1")),
        QStringLiteral("\"version\": \"1\" is not a number."), QStringLiteral("version"));
    row("layout 3", withTop(QStringLiteral("layout"), 3),
        QStringLiteral("\"layout\": 3 is out of range (one of 1, 2)."), QStringLiteral("layout"));
    row("layout missing", withTop(QStringLiteral("layout"), QJsonValue::Undefined),
        QStringLiteral("The key \"layout\" is missing."), QStringLiteral("layout"));
    row("model 2", withTop(QStringLiteral("model"), 2),
        QStringLiteral("The file is for controller model 2; this program serves model 1 "
                       "(Quellin Configurator LX-710 v1.1)."),
        QStringLiteral("model"));
    row("serial missing", withTop(QStringLiteral("serial"), QJsonValue::Undefined),
        QStringLiteral("The key \"serial\" is missing."), QStringLiteral("serial"));
    row("serial a number", withTop(QStringLiteral("serial"), 12),
        QStringLiteral("\"serial\": 12 is not text."), QStringLiteral("serial"));
    // One character over the limit. The message leaves out the value, unlike the other messages
    // about a single key.
    row("serial too long", withTop(QStringLiteral("serial"), QString(65, QLatin1Char('A'))),
        QStringLiteral("\"serial\" is longer than 64 characters."), QStringLiteral("serial"));
    row("saved not a time", withTop(QStringLiteral("saved"), QStringLiteral("yesterday")),
        QStringLiteral(
            "\"saved\": \"yesterday\" is not a date and time such as 2026-12-16T10:30:00Z."),
        QStringLiteral("saved"));
    // Valid ISO 8601, but without a zone the same text would mean a different moment on each
    // computer.
    row("saved without zone",
        withTop(QStringLiteral("saved"), QStringLiteral("2026-12-16T10:30:00")),
        QStringLiteral("\"saved\": \"2026-12-16T10:30:00\" is not a date and time such as "
                       "2026-12-16T10:30:00Z."),
        QStringLiteral("saved"));
    row("working time negative", withTop(QStringLiteral("working_time_minutes"), -1),
        QStringLiteral("\"working_time_minutes\": -1 is out of range (0..4294967295)."),
        QStringLiteral("working_time_minutes"));
    // One more than 32 bits can hold. It is written as a double, and the message must still show
    // it in full, without an exponent.
    row("working time 2^32", withTop(QStringLiteral("working_time_minutes"), 4294967296.0),
        QStringLiteral("\"working_time_minutes\": 4294967296 is out of range (0..4294967295)."),
        QStringLiteral("working_time_minutes"));
    // Unknown keys are refused, not skipped, so a misspelt name cannot pass unnoticed.
    row("unknown top key", withTop(QStringLiteral("comment"), QStringLiteral("mine")),
        QStringLiteral("The key \"comment\" is not one of a settings file."),
        QStringLiteral("comment"));
    // Arrays appear shortened in the message, as brackets around an ellipsis.
    row("settings an array", withTop(QStringLiteral("settings"), QJsonArray { 1, 2 }),
        QStringLiteral("\"settings\": [\u2026] is not an object."), QStringLiteral("settings"));

    // Settings keys.
    row("setting missing", withSetting(QStringLiteral("options"), QJsonValue::Undefined),
        QStringLiteral("The key \"options\" is missing."), QStringLiteral("options"));
    row("current missing", withSetting(QStringLiteral("flash_current"), QJsonValue::Undefined),
        QStringLiteral("The key \"flash_current\" is missing."), QStringLiteral("flash_current"));
    row("unknown setting", withSetting(QStringLiteral("brightness"), 3),
        QStringLiteral("The key \"brightness\" is not one of a settings file."),
        QStringLiteral("brightness"));
    row("current in layout 1", withSetting(QStringLiteral("flash_current"), 5.5, 1),
        QStringLiteral("The key \"flash_current\" does not belong to a layout-1 file: layout 1 "
                       "has no currents."),
        QStringLiteral("flash_current"));
    row("string for a number",
        withSetting(QStringLiteral("accelerometer_threshold"), QStringLiteral("64")),
        QStringLiteral("\"accelerometer_threshold\": \"64\" is not a number."),
        QStringLiteral("accelerometer_threshold"));
    row("number for a flag", withSetting(QStringLiteral("sos_disabled"), 1),
        QStringLiteral("\"sos_disabled\": 1 is not true or false."),
        QStringLiteral("sos_disabled"));
    // A null counts as present with the wrong type, so the message differs from that for a missing
    // key.
    row("null", withSetting(QStringLiteral("activation"), QJsonValue::Null),
        QStringLiteral("\"activation\": null is not a number."), QStringLiteral("activation"));
    // Converting a double that does not fit into an integer is undefined in C++, so the range has
    // to be checked before any conversion.
    row("1e308", withSetting(QStringLiteral("accelerometer_threshold"), 1e308),
        QStringLiteral("\"accelerometer_threshold\": 1e+308 is out of range (%1).").arg(Threshold),
        QStringLiteral("accelerometer_threshold"));
    row("mode 7", withSetting(QStringLiteral("accelerometer_mode"), 7),
        QStringLiteral("\"accelerometer_mode\": 7 is out of range (one of 0, 1, 2, 3, 255)."),
        QStringLiteral("accelerometer_mode"));
    // 63 lies between the steps 58 and 64. Reading refuses it; only normalized() moves a value to
    // the nearest step.
    row("threshold between steps", withSetting(QStringLiteral("accelerometer_threshold"), 63),
        QStringLiteral("\"accelerometer_threshold\": 63 is out of range (%1).").arg(Threshold),
        QStringLiteral("accelerometer_threshold"));
    row("threshold 128", withSetting(QStringLiteral("accelerometer_threshold"), 128),
        QStringLiteral("\"accelerometer_threshold\": 128 is out of range (%1).").arg(Threshold),
        QStringLiteral("accelerometer_threshold"));
    row("filter 32", withSetting(QStringLiteral("accelerometer_filter"), 32),
        QStringLiteral("\"accelerometer_filter\": 32 is out of range (0..31)."),
        QStringLiteral("accelerometer_filter"));
    row("filter 2.5", withSetting(QStringLiteral("accelerometer_filter"), 2.5),
        QStringLiteral("\"accelerometer_filter\": 2.5 is out of range (0..31)."),
        QStringLiteral("accelerometer_filter"));
    row("frequency 0", withSetting(QStringLiteral("function1_frequency"), 0),
        QStringLiteral("\"function1_frequency\": 0 is out of range (1..3)."),
        QStringLiteral("function1_frequency"));
    row("frequency 4", withSetting(QStringLiteral("function1_frequency"), 4),
        QStringLiteral("\"function1_frequency\": 4 is out of range (1..3)."),
        QStringLiteral("function1_frequency"));
    // 7, "Only navigation lights", is an item only with option bit 3.
    row("activation 7 without navigation lights", withSetting(QStringLiteral("activation"), 7),
        QStringLiteral("\"activation\": 7 is not in the activation list with these options and "
                       "this SOS choice (the list offers 0, 1, 3, 4, 5, 6)."),
        QStringLiteral("activation"));
    // 8 fails the plain range 0..7 and gets the range message. The 7 above is within the range but
    // not on offer, so it gets the list.
    row("activation 8", withSetting(QStringLiteral("activation"), 8),
        QStringLiteral("\"activation\": 8 is out of range (0..7)."), QStringLiteral("activation"));
    row("activation -1", withSetting(QStringLiteral("activation"), -1),
        QStringLiteral("\"activation\": -1 is out of range (0..7)."), QStringLiteral("activation"));
    // Only sos_disabled changes here, yet the error names activation: the example's 6 leaves the
    // list once S.O.S. is deactivated.
    row("S.O.S. deactivated", withSetting(QStringLiteral("sos_disabled"), true),
        QStringLiteral("\"activation\": 6 is not in the activation list with these options and "
                       "this SOS choice (the list offers 0, 1, 3, 4, 5)."),
        QStringLiteral("activation"));
    row("additional function off", withSetting(QStringLiteral("activation"), 2),
        QStringLiteral("\"activation\": 2 is not in the activation list with these options and "
                       "this SOS choice (the list offers 0, 1, 3, 4, 5, 6)."),
        QStringLiteral("activation"));
    // 12.55 V would be 125.5 tenths. It is refused, not rounded to a neighbour.
    row("voltage between tenths", withSetting(QStringLiteral("auto_off_voltage"), 12.55),
        QStringLiteral(
            "\"auto_off_voltage\": 12.55 is out of range (0..6553.5 V in steps of 0.1)."),
        QStringLiteral("auto_off_voltage"));
    row("voltage negative", withSetting(QStringLiteral("auto_off_voltage"), -0.1),
        QStringLiteral("\"auto_off_voltage\": -0.1 is out of range (0..6553.5 V in steps of 0.1)."),
        QStringLiteral("auto_off_voltage"));
    // 65536 tenths, one more than the 16-bit maximum of 65535.
    row("voltage 6553.6", withSetting(QStringLiteral("auto_off_voltage"), 6553.6),
        QStringLiteral(
            "\"auto_off_voltage\": 6553.6 is out of range (0..6553.5 V in steps of 0.1)."),
        QStringLiteral("auto_off_voltage"));
    row("voltage 1e308", withSetting(QStringLiteral("auto_off_voltage"), 1e308),
        QStringLiteral(
            "\"auto_off_voltage\": 1e+308 is out of range (0..6553.5 V in steps of 0.1)."),
        QStringLiteral("auto_off_voltage"));
    row("options 16", withSetting(QStringLiteral("options"), 16),
        QStringLiteral("\"options\": 16 is out of range (0..15)."), QStringLiteral("options"));
    // 3 is within 0..15, so this rule needs a check and a message of its own.
    row("both position lamps", withSetting(QStringLiteral("options"), 3),
        QStringLiteral("\"options\": 3 sets both position-lamp bits (1 and 2), which exclude each "
                       "other."),
        QStringLiteral("options"));
    row("flash 6.6 A", withSetting(QStringLiteral("flash_current"), 6.6),
        QStringLiteral("\"flash_current\": 6.6 is out of range (4..6.5 A in steps of 0.1)."),
        QStringLiteral("flash_current"));
    // A raw 0 is what normalized() replaces with the default of 5.0 A. A version-1 file has to
    // name the current itself.
    row("flash 0 (default)", withSetting(QStringLiteral("flash_current"), 0),
        QStringLiteral("\"flash_current\": 0 is out of range (4..6.5 A in steps of 0.1)."),
        QStringLiteral("flash_current"));
    row("flashlight between steps", withSetting(QStringLiteral("flashlight_current"), 0.62),
        QStringLiteral(
            "\"flashlight_current\": 0.62 is out of range (0.6..1.3 A in steps of 0.05)."),
        QStringLiteral("flashlight_current"));
    row("position lamp 0.3", withSetting(QStringLiteral("position_lamp_current"), 0.3),
        QStringLiteral(
            "\"position_lamp_current\": 0.3 is out of range (0.35..0.7 A in steps of 0.05)."),
        QStringLiteral("position_lamp_current"));
    row("position lamp 1e308", withSetting(QStringLiteral("position_lamp_current"), 1e308),
        QStringLiteral("\"position_lamp_current\": 1e+308 is out of range (0.35..0.7 A in steps of "
                       "0.05)."),
        QStringLiteral("position_lamp_current"));
}

// Compares the whole message and the key, so a file refused for the wrong reason fails the test as
// well.
void TestSettingsFile::badFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, key);
    const SettingsFile::ReadResult result = SettingsFile::parse(bytes);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, message);
    QCOMPARE(result.key, key);
    // A refused file must hand over no half-read block that a caller could go on to use.
    QVERIFY(result.data.image.isEmpty());
}

// Unusual but valid spellings. Each row names an offset and the raw value expected there; 4 and 64
// are the example's own threshold, used where the change lies outside the settings.
void TestSettingsFile::acceptedVariants_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("stored");

    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + Example << 4 << 64u;
    QTest::newRow("CRLF") << QByteArray(Example).replace("\n", "\r\n") << 4 << 64u;
    QTest::newRow("3.0 for 3") << withSetting(QStringLiteral("accelerometer_mode"), 3.0) << 3 << 3u;
    QTest::newRow("volts without decimal")
        << withSetting(QStringLiteral("auto_off_voltage"), 30) << 8 << 300u;
    // 0.35 has no exact double, yet it must arrive as 35 hundredths, the lowest allowed step.
    QTest::newRow("0.35 A") << withSetting(QStringLiteral("position_lamp_current"), 0.35) << 38
                            << 35u;
    QTest::newRow("6553.5 V") << withSetting(QStringLiteral("auto_off_voltage"), 6553.5) << 8
                              << 65535u;
    // Negative zero equals zero in floating point, so it passes the lower limit that -0.1 fails.
    QTest::newRow("-0 V") << withSetting(QStringLiteral("auto_off_voltage"), -0.0) << 8 << 0u;
    // Two keys share offset 7: 128 for the deactivated S.O.S. plus activation 5 gives 133. Both
    // must change, since the example's 6 would be refused.
    QTest::newRow("S.O.S. deactivated, flashlight") << withSettings(
        { { QStringLiteral("sos_disabled"), true }, { QStringLiteral("activation"), 5 } })
                                                    << 7 << 133u;
    QTest::newRow("additional function")
        << withSettings({ { QStringLiteral("options"), 2 }, { QStringLiteral("activation"), 2 } })
        << 7 << 2u;
    QTest::newRow("saved with an offset")
        << withTop(QStringLiteral("saved"), QStringLiteral("2026-12-16T11:30:00+01:00")) << 4
        << 64u;
    QTest::newRow("layout 1") << withSetting(QStringLiteral("options"), 12, 1) << 35 << 12u;
    QTest::newRow("only navigation lights")
        << withSettings({ { QStringLiteral("options"), 8 }, { QStringLiteral("activation"), 7 } })
        << 7 << 7u;
    // Key names as values are no keys given twice.
    QTest::newRow("a key's name as a value")
        << withTop(QStringLiteral("serial"), QStringLiteral("\"layout\": 2, \"settings\"")) << 4
        << 64u;
}

void TestSettingsFile::acceptedVariants()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(quint32, stored);
    const SettingsFile::ReadResult result = SettingsFile::parse(bytes);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.data.image.value(offset), stored);
    // Checked for every row. QDateTime compares moments, so 11:30+01:00 equals the example's
    // 10:30Z.
    QCOMPARE(result.data.saved, exampleData().saved);
}

// Reads the same bad file in each language. init() has set English, so the first message serves as
// the reference.
void TestSettingsFile::messagesFollowTheLanguage()
{
    const QByteArray bad = withSetting(QStringLiteral("function1_frequency"), 4);
    const QString english = SettingsFile::parse(bad).error;
    for (const char *code : { "de", "fr", "pl", "es" }) {
        QVERIFY(FeatureTexts::setLanguage(QLatin1String(code)));
        const QString translated = SettingsFile::parse(bad).error;
        QVERIFY2(translated != english, code);
        // Key, value and range stay as the file has them.
        QVERIFY2(translated.contains(QStringLiteral("\"function1_frequency\"")), code);
        // 4 is one above the frequency's range, so the untranslated part has to show 1..3.
        QVERIFY2(translated.contains(QStringLiteral("1..3")), code);
    }
}

void TestSettingsFile::readsFromDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Example);
    // Closing flushes the buffered bytes; read() opens the file by its path and might otherwise
    // find it incomplete.
    file.close();
    SettingsFile::ReadResult result = SettingsFile::read(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.data, exampleData());

    // A 10 MB file is refused without being loaded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Opening for writing has emptied the file, and resize() extends it without real content.
    // Getting the size message, and not one about the text, shows that the size is judged first.
    QVERIFY(file.resize(10 * 1024 * 1024));
    file.close();
    result = SettingsFile::read(path);
    QVERIFY(!result.ok);
    QCOMPARE(result.error,
        QStringLiteral("The file is larger than 1048576 bytes: it is not a settings file."));

    result = SettingsFile::read(dir.filePath(QStringLiteral("missing.json")));
    QVERIFY(!result.ok);
    QVERIFY2(
        result.error.startsWith(QStringLiteral("Cannot read the file ")), qPrintable(result.error));
}

// The first write puts a good file in place. The later ones must fail and leave that file readable
// and unchanged.
void TestSettingsFile::writeIsAtomicAndRefusesBadData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QString error;
    QVERIFY2(SettingsFile::write(path, exampleData(), &error), qPrintable(error));
    SettingsFile::ReadResult result = SettingsFile::read(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.data, exampleData());
    // Exactly the keys of the format, values as a person reads them.
    const QJsonObject root = QJsonDocument::fromJson(SettingsFile::toJson(exampleData())).object();
    // Comparing objects ignores key order and spacing, so this checks names and values, not the
    // look of the text.
    QCOMPARE(root, exampleObject());

    // What reading would refuse is not written, and the file stays as it was.
    SettingsFileData bad = exampleData();
    bad.image.set(4, 63);
    QVERIFY(!SettingsFile::write(path, bad, &error));
    QCOMPARE(error,
        QStringLiteral("\"accelerometer_threshold\": 63 is out of range (%1).").arg(Threshold));
    bad = exampleData();
    // With offset 35 gone, the message names the setting as the file would, "options", not the
    // offset.
    bad.image.fields.remove(35);
    QVERIFY(!SettingsFile::write(path, bad, &error));
    QCOMPARE(error, QStringLiteral("The key \"options\" is missing."));
    bad = exampleData();
    // A null date and time could not be read back as "saved", so writing has to refuse it too.
    bad.saved = QDateTime();
    QVERIFY(!SettingsFile::write(path, bad, &error));
    QVERIFY(SettingsFile::read(path).ok);
    QCOMPARE(SettingsFile::read(path).data, exampleData());
    // A temporary file left behind by a write, successful or refused, would show up in this list.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("settings.json") });

    // A folder that does not exist.
    QVERIFY(!SettingsFile::write(
        dir.filePath(QStringLiteral("none/settings.json")), exampleData(), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot write the file ")), qPrintable(error));
}

// Each row gives an offset, a raw value as a controller might hold it, and the value expected
// after normalizing.
void TestSettingsFile::normalized_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("read");
    QTest::addColumn<quint32>("stored");

    QTest::newRow("mode 7 -> non-standard") << 3 << 7u << 255u;
    QTest::newRow("threshold 63 -> 64") << 4 << 63u << 64u;
    // Limited to the top value, not masked: keeping the low seven bits of 200 would give 72.
    QTest::newRow("threshold 200 -> 127") << 4 << 200u << 127u;
    // Only the low five bits count: 0xF4 & 0x1F is 0x14, or 20.
    QTest::newRow("filter bits 5..7 dropped") << 5 << 0xF4u << 0x14u;
    QTest::newRow("frequency 0 -> 1") << 6 << 0u << 1u;
    // An invalid frequency falls back to 1. It is not limited to the nearest end, which would be
    // 3.
    QTest::newRow("frequency 4 -> 1") << 6 << 4u << 1u;
    // As the window: the single flashes, the item the additional lamp's code falls to.
    QTest::newRow("additional function without its option -> single flashes") << 7 << 2u << 1u;
    // 134 is 128 + 6. The flag in bit 7 stays, but activation 6 is not offered with it and becomes
    // 0, leaving 128.
    QTest::newRow("S.O.S. deactivated and chosen -> do not activate") << 7 << 134u << 128u;
    QTest::newRow("activation 100 -> do not activate") << 7 << 100u << 0u;
    // 3 sets bits 1 and 2, which exclude each other; bit 2 is kept.
    QTest::newRow("both position lamps -> the additional function") << 35 << 3u << 2u;
    QTest::newRow("option bits 4..7 dropped") << 35 << 0xF4u << 4u;
    // Zero is a special case for the flash current and gives 50. Merely limiting it to the range
    // would give 40. The flashlight's 0 below does go to its lower end.
    QTest::newRow("flash 0 -> default 5.0 A") << 36 << 0u << 50u;
    QTest::newRow("flash 200 -> 6.5 A") << 36 << 200u << 65u;
    QTest::newRow("flashlight 0 -> 0.60 A") << 37 << 0u << 60u;
    // 62 lies between the steps 60 and 65 and goes to the nearer one.
    QTest::newRow("flashlight 62 -> 0.60 A") << 37 << 62u << 60u;
    QTest::newRow("position lamp 255 -> 0.70 A") << 38 << 255u << 70u;
}

void TestSettingsFile::normalized()
{
    QFETCH(int, offset);
    QFETCH(quint32, read);
    QFETCH(quint32, stored);
    SettingsImage image = exampleImage();
    // Fixes the options at 0, which the activation rows rely on. It must come before the row's own
    // value, because some rows set offset 35 themselves.
    image.set(35, 0);
    image.set(offset, read);
    const SettingsImage result = SettingsFile::normalized(image);
    QCOMPARE(result.value(offset), stored);
    // The rest stays, and a file holds the result.
    SettingsImage expected = image;
    expected.set(offset, stored);
    QCOMPARE(result, expected);
    SettingsFileData data = exampleData();
    data.image = result;
    // Ties the two functions together: whatever normalized() returns must be acceptable for a
    // version-1 file.
    QCOMPARE(SettingsFile::problem(data), QString());
    // Nothing changes what a file can already hold.
    QCOMPARE(SettingsFile::normalized(exampleImage()), exampleImage());
}

// The last column tells whether a version-1 file may hold the value too. Only the final row is an
// allowed value; the others exist only as bytes read from a controller.
void TestSettingsFile::exactFiles_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<bool>("windowCanStore");
    QTest::newRow("threshold between steps") << 4 << 63u << false;
    QTest::newRow("filter bits 5..7") << 5 << 0xF4u << false;
    // 0x89 is 128 + 9: S.O.S. deactivated and an activation beyond the highest item, 7.
    QTest::newRow("activation without an item, SOS off") << 7 << 0x89u << false;
    QTest::newRow("option bits 4..7") << 35 << 0xF2u << false;
    QTest::newRow("flash current 0") << 36 << 0u << false;
    QTest::newRow("what the window stores") << 4 << 64u << true;
}

void TestSettingsFile::exactFiles()
{
    QFETCH(int, offset);
    QFETCH(quint32, stored);
    QFETCH(bool, windowCanStore);
    // A controller's bytes as read: version 2 with "exact", byte for byte
    // back, whatever the window could show.
    SettingsFileData data = exampleData();
    data.image.set(offset, stored);
    data.exact = true;
    const QByteArray bytes = SettingsFile::toJson(data);
    // toJson() picks the version from the exact flag. The space after the colon is part of its
    // output, unlike that of json() above.
    QVERIFY(bytes.contains("\"version\": 2"));
    const SettingsFile::ReadResult exact = SettingsFile::parse(bytes);
    QVERIFY2(exact.ok, qPrintable(exact.error));
    QCOMPARE(exact.data, data);

    // The same settings without "exact" are a version-1 file, which holds only
    // what the window stores.
    data.exact = false;
    const QByteArray plain = SettingsFile::toJson(data);
    QVERIFY(plain.contains("\"version\": 1"));
    QVERIFY(!plain.contains("exact"));
    // toJson() writes the invalid value without complaint and parse() then refuses it. The guard
    // against storing such a file is in write().
    QCOMPARE(SettingsFile::parse(plain).ok, windowCanStore);

    // Even exact, a value must fit the setting's bits.
    QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QJsonObject settings = root.value(QStringLiteral("settings")).toObject();
    // 256 needs nine bits. An exact file widens the range of the options from 0..15 to a full
    // byte, 0..255, and no further.
    settings.insert(QStringLiteral("options"), 256);
    root.insert(QStringLiteral("settings"), settings);
    const SettingsFile::ReadResult tooWide = SettingsFile::parse(json(root));
    QVERIFY(!tooWide.ok);
    QCOMPARE(tooWide.error, QStringLiteral("\"options\": 256 is out of range (0..255)."));
}

void TestSettingsFile::differences()
{
    SettingsImage left = exampleImage();
    SettingsImage right = exampleImage();
    QVERIFY(SettingsFile::differences(left, right).isEmpty());
    // One changed byte gives two differences, as 6 becomes 133: the flag goes from false to true
    // and the activation from 6 to 5.
    right.set(7, 128 + 5); // S.O.S. deactivated, flashlight
    right.set(8, 105);
    right.set(22, 999); // informative: not a setting
    right.set(37, 65);
    const QList<SettingsFile::Difference> found = SettingsFile::differences(left, right);
    QCOMPARE(found.size(), 4);
    // A failing QCOMPARE in here returns only from the lambda. The failure is recorded, and the
    // checks that follow still run.
    const auto check = [&](int i, const char *key, const char *a, const char *b) {
        QCOMPARE(found.at(i).key, QLatin1String(key));
        QCOMPARE(found.at(i).left, QLatin1String(a));
        QCOMPARE(found.at(i).right, QLatin1String(b));
    };
    check(0, "sos_disabled", "false", "true");
    check(1, "activation", "6", "5");
    check(2, "auto_off_voltage", "12.5", "10.5");
    // Values appear in the file's units without trailing zeros: 100 is shown as 1 and 65 as 0.65.
    check(3, "flashlight_current", "1", "0.65");

    // A layout-1 image has no currents: each one counts.
    right = exampleImage();
    right.layout = 1;
    right.fields.remove(36);
    right.fields.remove(37);
    right.fields.remove(38);
    const QList<SettingsFile::Difference> layouts = SettingsFile::differences(left, right);
    QCOMPARE(layouts.size(), 3);
    QCOMPARE(layouts.at(0).key, QStringLiteral("flash_current"));
    QCOMPARE(layouts.at(0).left, QStringLiteral("5.5"));
    // A setting that one side lacks is reported with an empty text on that side.
    QCOMPARE(layouts.at(0).right, QString());

    // Offsets and keys are not one to one: the activation leads to offset 7, but offset 7 leads
    // back to two keys, the flag first.
    QCOMPARE(SettingsFile::offsetOfKey(QStringLiteral("activation")), 7);
    QCOMPARE(SettingsFile::keysAtOffset(7),
        QStringList({ QStringLiteral("sos_disabled"), QStringLiteral("activation") }));
    // Layout 1 has eight keys, although the flag and the activation share a byte. Layout 2 adds
    // the three currents, making eleven.
    QCOMPARE(SettingsFile::settingKeys(1).size(), 8);
    QCOMPARE(SettingsFile::settingKeys(2).size(), 11);
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
