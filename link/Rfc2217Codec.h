// The bytes of a telnet connection with the COM port option (RFC 854/855,
// RFC 2217), as the client side sees them: what to send for data, option
// offers and serial-line requests, and a decoder that splits what the
// server sends into data, option negotiation and COM port answers. It also
// keeps the state of the options and tells which answers the client owes.
// Pure byte work, no socket: the network port drives it. What it keeps of a
// peer's bytes is bounded: a subnegotiation longer than any COM port answer
// stops the decoding (see overrun()), and of the answers only the last of
// each kind is kept.
#pragma once

#include <QByteArray>
#include <QList>

class Rfc2217Codec
{
public:
    // Telnet commands.
    enum Command : quint8 {
        SE = 240,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };
    // The options this client speaks.
    enum Option : quint8 {
        Binary = 0,
        SuppressGoAhead = 3,
        ComPort = 44,
    };
    // COM port commands, client to server; the server answers with +100.
    enum ComCommand : quint8 {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        PurgeData = 12,
    };
    static constexpr quint8 ServerOffset = 100;
    // The longest subnegotiation taken, option byte included: a COM port
    // answer is a command and at most four value bytes; a server's
    // signature text may be longer, but not by much.
    static constexpr int MaxSubnegotiation = 64;
    // Values of SET-CONTROL.
    enum Control : quint8 {
        NoFlowControl = 1,
        BreakOn = 5,
        BreakOff = 6,
        RtsOn = 11,
        RtsOff = 12,
    };
    enum Parity : quint8 { NoParity = 1 };
    enum StopSize : quint8 { OneStopBit = 1 };
    // Values of PURGE-DATA: the server's buffer of what the device sent.
    enum Purge : quint8 { PurgeReceived = 1 };

    // Data bytes as sent: every 255 doubled.
    static QByteArray escape(const QByteArray &data);
    // IAC `verb` `option`.
    static QByteArray negotiation(quint8 verb, quint8 option);
    // IAC SB COM-PORT `command` `value` IAC SE, the value escaped.
    static QByteArray comPort(quint8 command, const QByteArray &value);
    static QByteArray setBaudRate(quint32 baud);
    static QByteArray setDataSize(quint8 bits);
    static QByteArray setParity(Parity parity);
    static QByteArray setStopSize(StopSize size);
    static QByteArray setControl(Control control);
    static QByteArray purgeData(Purge purge);

    // A COM port answer of the server: its command (request + 100) and value.
    struct Answer {
        quint8 command = 0;
        QByteArray value;
        bool operator==(const Answer &o) const { return command == o.command && value == o.value; }
    };

    // What the client offers on connecting (both ways binary and without
    // go-ahead, the COM port option on its side), and notes them as asked.
    QByteArray opening();
    // Takes bytes from the server, in pieces of any size; returns the data
    // among them. Answers the client owes collect for takeReplies(), COM port
    // answers for takeAnswers(). Once overrun(), nothing more is decoded.
    QByteArray decode(const QByteArray &bytes);
    QByteArray takeReplies();
    // The answers since the last take, in the order they came; of several of
    // the same command only the last.
    QList<Answer> takeAnswers();
    // The server sent a subnegotiation longer than MaxSubnegotiation: not a
    // server to talk to (the rest of its bytes are ignored).
    bool overrun() const { return subnegotiationOverrun; }

    // The server agreed to the COM port option (it said DO).
    bool comPortAgreed() const { return ours[ComPort] == State::Yes; }
    // The server refused it, or turned it off.
    bool comPortRefused() const { return comPortDeclined; }
    // Whether an option is on for the client's side (WILL) or the server's (DO).
    bool ourOption(quint8 option) const;
    bool serverOption(quint8 option) const;

private:
    enum class State : quint8 { No, Asked, Yes };
    enum class Parse : quint8 { Data, Iac, Verb, Sub, SubIac };

    static bool weAccept(quint8 option);
    static bool serverMayUse(quint8 option);
    void negotiate(quint8 verb, quint8 option);
    void subnegotiation();
    // Appends a byte of a subnegotiation; false (and overrun) past the cap.
    bool takeSubByte(char c);

    State ours[256] = {};
    State theirs[256] = {};
    bool comPortDeclined = false;
    bool subnegotiationOverrun = false;
    Parse parse = Parse::Data;
    quint8 verb = 0;
    QByteArray sub;
    QByteArray replies;
    QList<Answer> answers;
};
