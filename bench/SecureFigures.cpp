#include "SecureFigures.h"

#include <time.h>

#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "Attempt.h"
#include "Cookie.h"
#include "Library.h"
#include "Percentile.h"
#include "Primitives.h"
#include "Session.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// One whole handshake, the client's part and the host's, as the programs
// run them over UDP: the cookie made and checked, M1, M2 and M3 made and
// taken, and both sessions' keys split off.
bool Handshake(secure::Bytes prs, const secure::CookieKey& cookies)
{
    const secure::Endpoint from{{127, 0, 0, 1}, 40000};
    auto client = secure::ClientAttempt::Start(prs);
    if (!client)
        return false;
    secure::Cookie cookie = cookies.Make(from, client->M1().sid, 1767000000);
    if (!cookies.Check(from, client->M1().sid, cookie, 1767000000))
        return false;
    auto host = secure::HostAttempt::Answer(prs, client->M1());
    secure::Message3 m3;
    secure::SplitKeys clientKeys, hostKeys;
    secure::Session clientSession, hostSession;
    return host &&
           client->Take(host->M2(), m3, clientKeys) == secure::ClientAttempt::Outcome::Taken &&
           host->Finish(m3, hostKeys) && clientSession.Start(clientKeys, false) &&
           hostSession.Start(hostKeys, true);
}

double ThreadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

SecureFigures MeasureSecure(int handshakes)
{
    SecureFigures figures;
    if (!secure::Start())
        return figures;
    const std::string_view prs = "48217730";
    const secure::Bytes secret(reinterpret_cast<const std::uint8_t*>(prs.data()), prs.size());
    secure::CookieKey cookies;
    // The first point the base point, u = 9.
    std::array<std::uint8_t, secure::DH_SIZE> scalar{}, point{9}, result{};
    secure::RandomBytes(scalar);
    std::vector<double> times, cpu, eights;
    for (int i = 0; i < handshakes; ++i) {
        auto begun = Clock::now();
        double cpuBegun = ThreadCpuMicros();
        if (!Handshake(secret, cookies))
            return figures;
        cpu.push_back(ThreadCpuMicros() - cpuBegun);
        times.push_back(Micros(begun, Clock::now()));
        // Right after each handshake, so that both are timed on a processor
        // as fast as the other: this machine's cores change speed from one
        // second to the next with what else runs beside them.
        cpuBegun = ThreadCpuMicros();
        for (int m = 0; m < 8; ++m) {
            // Each result the next one's point, as a DH takes the peer's key.
            if (!secure::X25519(result, scalar, point))
                return figures;
            point = result;
        }
        eights.push_back(ThreadCpuMicros() - cpuBegun);
    }
    figures.handshakes = handshakes;
    figures.handshakeMedianUs = Percentile(times, 0.5);
    figures.handshakeP99Us = Percentile(times, 0.99);
    figures.handshakeCpuMedianUs = Percentile(cpu, 0.5);
    figures.eightX25519CpuMedianUs = Percentile(eights, 0.5);
    figures.measured = true;
    return figures;
}

}  // namespace bench
