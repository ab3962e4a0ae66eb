// The search thread's judgement of a probe reply and the texts it composes
// about it. Pure functions, so the rules can be checked without a port.
#pragma once

#include <QByteArray>
#include <QString>

namespace ProbeJudge
{

// Whether `reply` (zero bytes already removed) comes from a controller of
// model `expectedKind`: at least four bytes, the letter V, then a digit that
// suits the model (0, 1, 2: "1"; 3, 5: "1" or "2"; 4: "2"; others: none).
bool Accepts(const QByteArray &reply, int expectedKind);

// `bytes` without any zero byte; `removed` receives how many there were.
QByteArray WithoutZeros(const QByteArray &bytes, int *removed = nullptr);

// The reply as the window shows it: every line feed removed, carriage
// returns kept.
QString VersionText(const QByteArray &reply);

// The first 50 bytes of `bytes` as text, one character per byte.
QString Head(const QByteArray &bytes);

// Status after a delivery of data: "SZU: ()" for an empty buffer, otherwise
// "SZU: (" length "/" zeros removed ") " first byte in hex " " head.
QString DeliveryStatus(const QByteArray &buffer, int zerosRemoved);

} // namespace ProbeJudge
