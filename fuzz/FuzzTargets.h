// The fuzz targets: each takes arbitrary bytes, feeds them to one reader of
// outside input and checks what the reader promises about any input. A
// broken promise ends the program with a message (FUZZ_CHECK), which
// libFuzzer and the corpus test both count as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzTargets
{

// A catalog file from the "lang" folder: raw bytes through the PO reader.
int poReader(const uint8_t *data, size_t size);
// Bytes from a device that answered the probe: zero removal, the acceptance
// rule for every model, the status texts. The first byte picks the model;
// the rest arrives in deliveries (see the target for the layout).
int probeJudge(const uint8_t *data, size_t size);
// Replies to the memory read commands collected in the receive buffer: the
// prefix check and the number cutting. The first bytes pick letter, address
// and count.
int replyParser(const uint8_t *data, size_t size);
// Text typed into the voltage edit, read under one of several regional
// settings (the first byte picks one).
int voltageText(const uint8_t *data, size_t size);
// A settings file, raw bytes through the reader; the same bytes also as a
// controller's block, kept by a backup and normalized.
int settingsFile(const uint8_t *data, size_t size);
// A block, whole or with settings left out, through the settings model:
// decoding, normalizing, validating, differences and the overlay of a write.
int settingsRules(const uint8_t *data, size_t size);
// What a network server sends to the COM port client, in pieces: the telnet
// and COM port option decoding, the answers it owes and the bounds it keeps.
int rfc2217Codec(const uint8_t *data, size_t size);

struct Target {
    const char *name; // also the folder of its corpus, fuzz/corpus/<name>
    int (*run)(const uint8_t *, size_t);
};

inline const Target targets[] = {
    { "po_reader", poReader },
    { "probe_judge", probeJudge },
    { "reply_parser", replyParser },
    { "voltage_text", voltageText },
    { "settings_file", settingsFile },
    { "settings_rules", settingsRules },
    { "rfc2217_codec", rfc2217Codec },
};

[[noreturn]] inline void broken(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

} // namespace FuzzTargets

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzTargets::broken(__FILE__, __LINE__, #condition);                                   \
    } while (false)
