// What a network server sends to the client of the COM port option: any
// peer that can reach a configured address can send anything. Layout of an
// input: one byte that sets the size of the pieces the rest arrives in (TCP
// keeps no boundaries: 0 means all at once, n a piece of n bytes after the
// other), then the server's bytes. Every input is also decoded whole, and
// the two must agree.
#include "FuzzTargets.h"

#include "Rfc2217Codec.h"

#include <QByteArray>
#include <QList>

namespace
{

struct Decoded {
    QByteArray data;
    QByteArray replies;
    QList<Rfc2217Codec::Answer> answers;
    bool agreed = false;
    bool refused = false;
    bool overrun = false;
};

Decoded decode(const QByteArray &server, int piece)
{
    Rfc2217Codec codec;
    codec.opening();
    Decoded out;
    for (qsizetype at = 0; at < server.size(); at += piece) {
        const QByteArray part = server.mid(at, piece);
        const QByteArray data = codec.decode(part);
        // Data only ever shrinks: escapes and commands are taken out.
        FUZZ_CHECK(data.size() <= part.size());
        // Nothing decoded once the server overran a subnegotiation.
        if (out.overrun)
            FUZZ_CHECK(data.isEmpty());
        out.data += data;
        out.replies += codec.takeReplies();
        out.overrun = codec.overrun();
    }
    out.answers = codec.takeAnswers();
    out.agreed = codec.comPortAgreed();
    out.refused = codec.comPortRefused();
    return out;
}

} // namespace

int FuzzTargets::rfc2217Codec(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int piece = data[0] == 0 ? int(size) : int(data[0]);
    const QByteArray server(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const Decoded pieces = decode(server, qMax(1, piece));
    const Decoded whole = decode(server, qMax(1, int(server.size())));
    FUZZ_CHECK(pieces.data == whole.data);
    FUZZ_CHECK(pieces.replies == whole.replies);
    FUZZ_CHECK(pieces.answers == whole.answers);
    FUZZ_CHECK(pieces.agreed == whole.agreed && pieces.refused == whole.refused);
    FUZZ_CHECK(pieces.overrun == whole.overrun);

    // What is kept stays bounded: one answer per command, each no longer
    // than a subnegotiation may be; replies are three bytes each and owed
    // only for commands of three bytes.
    for (int i = 0; i < whole.answers.size(); ++i) {
        FUZZ_CHECK(whole.answers.at(i).value.size() <= Rfc2217Codec::MaxSubnegotiation - 2);
        for (int j = i + 1; j < whole.answers.size(); ++j)
            FUZZ_CHECK(whole.answers.at(i).command != whole.answers.at(j).command);
    }
    FUZZ_CHECK(whole.replies.size() % 3 == 0 && whole.replies.size() <= server.size());
    for (int i = 0; i < whole.replies.size(); i += 3) {
        const auto verb = quint8(whole.replies.at(i + 1));
        FUZZ_CHECK(quint8(whole.replies.at(i)) == Rfc2217Codec::IAC);
        FUZZ_CHECK(verb >= Rfc2217Codec::WILL && verb <= Rfc2217Codec::DONT);
    }
    return 0;
}
