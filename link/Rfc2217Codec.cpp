/*
 * Builds the telnet sequences the client sends, and runs received bytes through a state machine
 * whose position survives between calls. decode() takes one byte at a time: plain data is
 * returned, a verb with its option goes to negotiate(), and a finished subnegotiation goes to
 * subnegotiation(). Those two leave their results in `replies` and `answers` until the caller
 * takes them. The bytes of opening() belong at the start of a connection, because the Asked marks
 * it sets decide which of the server's answers need a reply.
 */
#include "Rfc2217Codec.h"

#include <algorithm>

QByteArray Rfc2217Codec::escape(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (const char c : data) {
        out.append(c);
        // A lone 255 would be read as the start of a command: 01 FF 02 goes out as 01 FF FF 02.
        if (quint8(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray Rfc2217Codec::negotiation(quint8 verb, quint8 option)
{
    QByteArray out;
    out.append(char(IAC)).append(char(verb)).append(char(option));
    return out;
}

QByteArray Rfc2217Codec::comPort(quint8 command, const QByteArray &value)
{
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(ComPort)).append(char(command));
    // A 255 inside the value must not pair up with the byte after it and break or end the
    // subnegotiation early.
    out.append(escape(value));
    out.append(char(IAC)).append(char(SE));
    return out;
}

QByteArray Rfc2217Codec::setBaudRate(quint32 baud)
{
    QByteArray value;
    // Most significant byte first: 38400 is 0x9600, so the value is 00 00 96 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        value.append(char((baud >> shift) & 0xff));
    return comPort(SetBaudRate, value);
}

QByteArray Rfc2217Codec::setDataSize(quint8 bits)
{
    return comPort(SetDataSize, QByteArray(1, char(bits)));
}

QByteArray Rfc2217Codec::setParity(Parity parity)
{
    return comPort(SetParity, QByteArray(1, char(parity)));
}

QByteArray Rfc2217Codec::setStopSize(StopSize size)
{
    return comPort(SetStopSize, QByteArray(1, char(size)));
}

QByteArray Rfc2217Codec::setControl(Control control)
{
    return comPort(SetControl, QByteArray(1, char(control)));
}

QByteArray Rfc2217Codec::purgeData(Purge purge)
{
    return comPort(PurgeData, QByteArray(1, char(purge)));
}

bool Rfc2217Codec::weAccept(quint8 option)
{
    return option == Binary || option == SuppressGoAhead || option == ComPort;
}

bool Rfc2217Codec::serverMayUse(quint8 option)
{
    return option == Binary || option == SuppressGoAhead;
}

bool Rfc2217Codec::ourOption(quint8 option) const
{
    // Asked does not count as on: the server has yet to agree.
    return ours[option] == State::Yes;
}

bool Rfc2217Codec::serverOption(quint8 option) const
{
    return theirs[option] == State::Yes;
}

QByteArray Rfc2217Codec::opening()
{
    QByteArray out;
    for (const quint8 option : { Binary, SuppressGoAhead, ComPort }) {
        // With this mark the server's DO is taken as the answer to our WILL; left at No, it would
        // draw a second WILL.
        ours[option] = State::Asked;
        out += negotiation(WILL, option);
    }
    for (const quint8 option : { Binary, SuppressGoAhead }) {
        theirs[option] = State::Asked;
        out += negotiation(DO, option);
    }
    return out;
}

void Rfc2217Codec::negotiate(quint8 verb, quint8 option)
{
    // An answer to our own request is not answered again, and an option
    // already in the state asked for is not confirmed again: no loops.
    switch (verb) {
    case DO:
        if (!weAccept(option)) {
            replies += negotiation(WONT, option);
        } else if (ours[option] != State::Yes) {
            // From Asked the DO answers our own offer and nothing is owed; from No it is the
            // server's request and needs a WILL.
            if (ours[option] == State::No)
                replies += negotiation(WILL, option);
            ours[option] = State::Yes;
        }
        break;
    case DONT:
        // A DONT while still Asked is a plain refusal; only an option that was on has its end
        // confirmed.
        if (ours[option] == State::Yes)
            replies += negotiation(WONT, option);
        // Must look at the old state before it is set to No below: a DONT counts as declining only
        // after we offered the option or had it on.
        if (option == ComPort && ours[option] != State::No)
            comPortDeclined = true;
        ours[option] = State::No;
        break;
    case WILL:
        if (!serverMayUse(option)) {
            replies += negotiation(DONT, option);
        } else if (theirs[option] != State::Yes) {
            if (theirs[option] == State::No)
                replies += negotiation(DO, option);
            theirs[option] = State::Yes;
        }
        break;
    case WONT:
        if (theirs[option] == State::Yes)
            replies += negotiation(DONT, option);
        theirs[option] = State::No;
        break;
    default:
        break;
    }
}

void Rfc2217Codec::subnegotiation()
{
    // The option byte and a command are required, the value may be empty; anything else is dropped
    // unanswered.
    if (sub.size() >= 2 && quint8(sub.at(0)) == ComPort) {
        const Answer answer { quint8(sub.at(1)), sub.mid(2) };
        // A server that repeats an answer without end leaves one of it.
        answers.erase(std::remove_if(answers.begin(), answers.end(),
                          [&](const Answer &a) { return a.command == answer.command; }),
            answers.end());
        // Added at the end, so a repeated answer also moves: 101, 102, 101 leaves 102, 101.
        answers.append(answer);
    }
    sub.clear();
}

bool Rfc2217Codec::takeSubByte(char c)
{
    // Checked before appending: 64 bytes fit, the 65th sets the overrun. A doubled 255 counts
    // once, as decode() has already joined the pair.
    if (sub.size() >= MaxSubnegotiation) {
        subnegotiationOverrun = true;
        sub.clear();
        return false;
    }
    sub.append(c);
    return true;
}

QByteArray Rfc2217Codec::decode(const QByteArray &bytes)
{
    QByteArray data;
    for (const char c : bytes) {
        // Tested for each byte, so the rest of the same delivery is dropped too; data decoded
        // before the overrun is still returned.
        if (subnegotiationOverrun)
            break;
        const auto b = quint8(c);
        switch (parse) {
        case Parse::Data:
            if (b == IAC)
                parse = Parse::Iac;
            else
                data.append(c);
            break;
        case Parse::Iac:
            if (b == IAC) {
                data.append(c);
                parse = Parse::Data;
            } else if (b >= WILL && b <= DONT) {
                // Kept in a member because the option byte may only come with the next call.
                verb = b;
                parse = Parse::Verb;
            } else if (b == SB) {
                sub.clear();
                parse = Parse::Sub;
            } else {
                // NOP, GA, a stray SE and the like carry nothing here.
                parse = Parse::Data;
            }
            break;
        case Parse::Verb:
            negotiate(verb, b);
            parse = Parse::Data;
            break;
        case Parse::Sub:
            if (b == IAC)
                parse = Parse::SubIac;
            else
                takeSubByte(c);
            break;
        case Parse::SubIac:
            if (b == IAC) {
                takeSubByte(c);
                parse = Parse::Sub;
            } else if (b == SE) {
                subnegotiation();
                parse = Parse::Data;
            } else {
                // A broken subnegotiation: dropped, the command read anew.
                sub.clear();
                // Set before the nested call, which then treats this byte as the one after an IAC.
                // A WILL here leaves `parse` at Verb, so it must not be set again afterwards.
                // Starting from Iac, a single byte cannot nest any deeper.
                parse = Parse::Iac;
                const QByteArray rest = decode(QByteArray(1, c));
                data.append(rest);
            }
            break;
        }
    }
    return data;
}

QByteArray Rfc2217Codec::takeReplies()
{
    QByteArray out;
    // The swap empties the member, so each reply is handed out once.
    out.swap(replies);
    return out;
}

QList<Rfc2217Codec::Answer> Rfc2217Codec::takeAnswers()
{
    QList<Answer> out;
    out.swap(answers);
    return out;
}
