// Reads the text file that fills the simulated controller's two memories.
//
//   # a comment runs to the end of the line
//   settings 0: 170 2 0x00 3       <- bytes from address 0 of the settings memory
//   id 14: "LQ7042" 0 1 0x2a 255   <- quoted text stands for its Latin-1 bytes
//
// A line names the memory ("settings" or "id"), the first address, a colon,
// then bytes separated by spaces or commas: decimal or 0x-hexadecimal numbers
// from 0 to 255, or quoted text without escapes. Addresses run from 0 to 1023
// and a line's bytes must fit below 1024. A file with any bad line is refused
// as a whole.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct ControllerMemoryFile {
    static constexpr int MemorySize = 1024;
    enum Memory { Settings, Id };
    struct Block {
        Memory memory;
        int address;
        QByteArray bytes;
    };

    QList<Block> blocks;

    // False with "<path>:<line>: <reason>" in `error` when the file is unreadable or malformed.
    bool load(const QString &path, QString *error);
    bool parse(const QByteArray &text, const QString &origin, QString *error);
};
