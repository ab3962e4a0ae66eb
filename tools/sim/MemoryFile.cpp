/*
 * Turns the text of a memory file into blocks, one for each line that holds more than a comment.
 * Each line is split into tokens first, then read as memory name, address with its colon, and
 * bytes. Reading from disk and parsing are separate, so text from elsewhere can be parsed too, its
 * origin serving only as the prefix of error messages. Blocks collect in a local list that
 * replaces the member after the last line has passed, so a failure leaves the earlier blocks as
 * they were.
 */
#include "MemoryFile.h"

#include <QFile>

namespace
{

// Decimal, or hexadecimal after "0x"; -1 when it is neither.
int parseNumber(const QByteArray &token)
{
    // Stays false when neither branch converts, and toInt clears it on overflow, so "99999999999"
    // ends as -1 too.
    bool ok = false;
    int value = -1;
    if (token.startsWith("0x") || token.startsWith("0X")) {
        // A sign is refused by hand because toInt would take one: "0x-5" must not pass as a
        // number.
        const QByteArray digits = token.mid(2);
        value = digits.isEmpty() || digits.startsWith('+') || digits.startsWith('-')
            ? -1
            : digits.toInt(&ok, 16);
    } else if (!token.isEmpty() && token.at(0) >= '0' && token.at(0) <= '9') {
        // Base 10 is fixed so that a leading zero doesn't mean octal: "010" is 10.
        value = token.toInt(&ok, 10);
    }
    return ok && value >= 0 ? value : -1;
}

} // namespace

bool ControllerMemoryFile::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return parse(file.readAll(), path, error);
}

bool ControllerMemoryFile::parse(const QByteArray &text, const QString &origin, QString *error)
{
    QList<Block> parsed;
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Returns false so that a caller can report and leave in one statement; `error` may be
        // null.
        auto fail = [&](const QString &reason) {
            if (error)
                *error = origin + QLatin1Char(':') + QString::number(n + 1) + QStringLiteral(": ")
                    + reason;
            return false;
        };

        // Cut the comment (a '#' outside quotes) and split into tokens.
        const QByteArray &line = lines.at(n);
        QList<QByteArray> tokens;
        QByteArray token;
        bool quoted = false;
        bool inToken = false;
        int i = 0;
        for (; i < line.size(); ++i) {
            const char c = line.at(i);
            if (quoted) {
                // The token keeps both its quotes. The opening one later tells text from numbers:
                // "12" in quotes is two characters, a bare 12 is one byte.
                token.append(c);
                quoted = c != '"';
                continue;
            }
            if (c == '#')
                break;
            // Counting '\r' as a separator lets files with CRLF line ends parse.
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                if (inToken)
                    tokens.append(token);
                token.clear();
                inToken = false;
                continue;
            }
            // A quote starts a new token even without a separator before it, so 0:"AB" gives 0:
            // and "AB".
            if (c == '"') {
                if (inToken)
                    tokens.append(token);
                token = "\"";
                inToken = true;
                quoted = true;
                continue;
            }
            if (inToken && token.startsWith('"')) { // text glued to the closing quote
                tokens.append(token);
                token.clear();
            }
            token.append(c);
            inToken = true;
        }
        if (quoted)
            return fail(QStringLiteral("unterminated quoted text"));
        if (inToken)
            tokens.append(token);
        if (tokens.isEmpty())
            continue;

        Block block;
        if (tokens.at(0) == "settings")
            block.memory = Settings;
        else if (tokens.at(0) == "id")
            block.memory = Id;
        else
            return fail(QStringLiteral("unknown memory \"%1\" (settings or id)")
                            .arg(QString::fromLatin1(tokens.at(0))));

        // The colon may stand on its own, after the address or between the
        // address and the first byte.
        if (tokens.size() < 2)
            return fail(QStringLiteral("address missing"));
        QByteArray address = tokens.at(1);
        int first = 2;
        // "0:170" is split here and 170 inserted as the first byte token; "0:" inserts nothing. In
        // "0 : 170" the colon is a token of its own, so the bytes start at index 3.
        const int colon = address.indexOf(':');
        if (colon >= 0) {
            if (colon + 1 < address.size())
                tokens.insert(2, address.mid(colon + 1));
            address.truncate(colon);
        } else if (tokens.size() > 2 && tokens.at(2) == ":") {
            first = 3;
        } else {
            return fail(QStringLiteral("':' missing after the address"));
        }
        block.address = parseNumber(address);
        if (block.address < 0 || block.address >= MemorySize)
            return fail(
                QStringLiteral("bad address \"%1\" (0 to 1023)").arg(QString::fromLatin1(address)));

        for (int t = first; t < tokens.size(); ++t) {
            const QByteArray &item = tokens.at(t);
            if (item.startsWith('"')) {
                // Drops the two quotes. Empty quoted text adds nothing, so a line with no other
                // bytes is refused below.
                block.bytes.append(item.mid(1, item.size() - 2));
                continue;
            }
            const int value = parseNumber(item);
            if (value < 0 || value > 255)
                return fail(
                    QStringLiteral("bad byte \"%1\" (0 to 255)").arg(QString::fromLatin1(item)));
            block.bytes.append(char(value));
        }
        if (block.bytes.isEmpty())
            return fail(QStringLiteral("no bytes"));
        // The sum is one past the last byte: 1022 with two bytes gives 1024 and fits, with three
        // it is refused.
        if (block.address + block.bytes.size() > MemorySize)
            return fail(QStringLiteral("bytes run past address 1023"));
        parsed.append(block);
    }
    blocks = parsed;
    return true;
}
