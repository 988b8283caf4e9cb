// Secure mode's costs at start, timed in this process on the programs' own
// code: Argon2id, once per start, and the handshake, once per session.
#pragma once

namespace bench {

struct SecureFigures {
    bool measured = false;
    double argon2Ms = -1;           // the PSK from a secret
    double handshakeMedianUs = -1;  // both ends' work: four messages' worth
    double handshakeP99Us = -1;
    int handshakes = 0;
};

// False in measured when the library did not start or a handshake failed.
SecureFigures MeasureSecure(int handshakes);

}  // namespace bench
