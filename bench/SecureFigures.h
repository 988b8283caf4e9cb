// Secure mode's cost per session, timed in this process on the programs'
// own code: a whole handshake, both ends' work, in wall time and in this
// thread's processor time, which other programs' load does not stretch;
// and the library's X25519 alone, of which a handshake makes eight (each
// end its CPace share and key, its Noise ephemeral key and their DH), the
// floor under the handshake's time that no code of ours can lower.
#pragma once

namespace bench {

struct SecureFigures {
    bool measured = false;
    double handshakeMedianUs = -1;  // both ends' work: the cookie, M1, M2, M3 and Split
    double handshakeP99Us = -1;
    double handshakeCpuMedianUs = -1;
    double eightX25519CpuMedianUs = -1;  // a handshake's multiplications, timed beside it
    int handshakes = 0;
};

// False in measured when the library did not start or a handshake failed.
SecureFigures MeasureSecure(int handshakes);

}  // namespace bench
