// How the peer ends its lines, so that ours end the same way. A program
// that speaks chat messages ends each with a NUL and gets NULs back, byte
// for byte; one that speaks text lines (netcat and a terminal behind it)
// sends "text\n" and shows a NUL as nothing at all, so that our lines
// would run together on its screen: it gets "\n" instead.
#pragma once

#include <cstdint>

class LineEnd {
public:
    // stream: the bytes of one connection, which a NUL marks as a
    // message peer's for good, since a line of such a peer may arrive cut
    // after its "\n" with its NUL still to come. A datagram stands alone.
    explicit LineEnd(bool stream) : stream(stream) {}

    // The bytes of one receive from the current peer.
    void Heard(const char* data, std::int32_t count);
    // A new peer over a stream, whose bytes are framed from its first.
    void Reset() { *this = LineEnd(stream); }
    // What ends each message we send now: NUL, or "\n" after the peer's
    // latest message ended with one (LF or CR LF) and held no NUL.
    char End() const { return speaksLines ? '\n' : '\0'; }

private:
    bool stream;
    bool heardNul = false;
    bool speaksLines = false;
};
