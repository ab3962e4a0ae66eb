// The fixtures of the tests on the wire: a settings memory to load into a
// simulated controller, and the host's side of a write as it crosses the
// wire, so that an expected transcript reads as the protocol it checks.
#pragma once

#include <QByteArray>
#include <QList>
#include <utility>

namespace TestSupport
{

// 64 bytes of settings memory: every byte `background(address)`, the block
// header (marker 170, `layout`) at `base`, then the given (offset, byte) pairs
// at their offsets from `base`.
template <typename Background>
QByteArray settingsMemoryOver(
    Background background, int base, int layout, const QList<std::pair<int, int>> &fields)
{
    QByteArray memory(64, '\0');
    for (int i = 0; i < memory.size(); ++i)
        memory[i] = char(background(i));
    memory[base] = char(170);
    memory[base + 1] = char(layout);
    for (const auto &[offset, byte] : fields)
        memory[base + offset] = char(byte);
    return memory;
}

// The memory over a pattern of every byte its own address plus 0x40 (which
// no field has, so that a stray write shows, and never the marker 170).
inline QByteArray settingsMemory(
    int base, int layout, const QList<std::pair<int, int>> &fields = {})
{
    return settingsMemoryOver([](int address) { return 0x40 + address; }, base, layout, fields);
}

// The memory over zeros: every field not given reads 0, as on a controller
// whose settings were never set.
inline QByteArray blankSettingsMemory(
    int base, int layout, const QList<std::pair<int, int>> &fields = {})
{
    return settingsMemoryOver([](int) { return 0; }, base, layout, fields);
}

// The decimal form of `n`, "0" in front up to four characters.
inline QByteArray pad4(int n)
{
    return QByteArray::number(n).rightJustified(4, '0');
}

// What the host sends to write the (address, byte) pairs, in order: per
// byte "D", "A", "UW" and the read-back "R".
inline QByteArray writeExchange(const QList<std::pair<int, int>> &bytes)
{
    QByteArray wire;
    for (const auto &[address, byte] : bytes)
        wire += "D" + pad4(byte) + "A" + pad4(address) + "UWR";
    return wire;
}

// A transcript as alternating turns: "> " + bytes the host sent in a row,
// "< " + bytes the controller answered in a row.
template <typename Events> QList<QByteArray> conversation(const Events &events)
{
    QList<QByteArray> turns;
    bool lastFromHost = false;
    for (const auto &e : events) {
        if (turns.isEmpty() || e.fromHost != lastFromHost)
            turns << QByteArray(e.fromHost ? "> " : "< ");
        turns.last() += e.bytes;
        lastFromHost = e.fromHost;
    }
    return turns;
}

} // namespace TestSupport
