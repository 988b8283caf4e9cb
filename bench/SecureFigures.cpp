#include "SecureFigures.h"

#include <chrono>
#include <vector>

#include "Handshake.h"
#include "Library.h"
#include "Percentile.h"
#include "Secret.h"
#include "Session.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// One whole handshake, the client's part and the host's, as the programs
// run them: message 1 written and read, message 2 written and read, and
// both sessions' keys split off.
bool Handshake(const secure::Key& psk)
{
    secure::Handshake client(secure::Role::Initiator, psk);
    secure::Handshake host(secure::Role::Responder, psk);
    secure::HandshakeMessage first;
    secure::HandshakeMessage second;
    secure::Session clientSession;
    secure::Session hostSession;
    return client.WriteMessage1(first) && host.ReadMessage1(first) && host.WriteMessage2(second) &&
           host.Finish(hostSession) && client.ReadMessage2(second) && client.Finish(clientSession);
}

}  // namespace

SecureFigures MeasureSecure(int handshakes)
{
    SecureFigures figures;
    if (!secure::Start())
        return figures;
    secure::Key psk;
    auto start = Clock::now();
    bool derived = secure::DerivePsk(secure::NormaliseSecret("BENCH-SECRET-NOT-SECRET"), psk);
    figures.argon2Ms = Micros(start, Clock::now()) / 1000;
    if (!derived)
        return figures;
    std::vector<double> times;
    for (int i = 0; i < handshakes; ++i) {
        auto begun = Clock::now();
        if (!Handshake(psk))
            return figures;
        times.push_back(Micros(begun, Clock::now()));
    }
    figures.handshakes = handshakes;
    figures.handshakeMedianUs = Percentile(times, 0.5);
    figures.handshakeP99Us = Percentile(times, 0.99);
    figures.measured = true;
    return figures;
}

}  // namespace bench
