#include "PublicPort.h"

#include <chrono>
#include <cstdlib>

#include "EndingSignals.h"

portmap::Request PublicPort::RequestFor(const Net& endpoint, const ChatSetup& setup)
{
    portmap::Request request;
    request.protocol = setup.protocol;
    request.port = setup.port;
    request.plain = setup.secret == nullptr;
    if (endpoint.Takes() != Families::IPv4) {
        if (std::optional<sock::Address> ipv6 = GetHostIPv6()) {
            char text[sock::ADDRESS_TEXT_SIZE];
            sock::FormatAddress(*ipv6, text);
            request.ipv6 = text;
        }
    }
    if (const char* lease = std::getenv("CHAT_PUBLIC_LEASE")) {
        char* end = nullptr;
        unsigned long seconds = std::strtoul(lease, &end, 10);
        if (end != lease && *end == '\0' && seconds > 0 && seconds <= portmap::LEASE_SECONDS)
            request.lease = static_cast<std::uint32_t>(seconds);
    }
    return request;
}

PublicPort::~PublicPort()
{
    if (!mapper)
        return;
    mapper.reset();
    platform::ReleaseEndingSignals();
    if (int caught = platform::CaughtSignal())
        platform::EndAsSignalled(caught);
}

int PublicPort::Start(const portmap::Request& request)
{
    if (int error = wake.Open(poller))
        return error;
    platform::CatchEndingSignals(wake);
    mapper = std::make_unique<portmap::Mapper>(request, [this] { wake.Ring(); });
    return 0;
}

platform::Ready PublicPort::Wait(const platform::Waiting& waiting, LoopConsole& console)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waiting.timeoutMs);
    platform::Waiting with = waiting;
    if (!mapper || !with.sockets.Add(wake.Handle(), platform::READ))
        return poller.Wait(waiting);
    for (;;) {
        platform::Ready ready = poller.Wait(with);
        if (!ready.sockets.Has(wake.Handle(), platform::READ))
            return ready;
        wake.Drain();
        if (int caught = platform::CaughtSignal()) {
            mapper->Stop();
            platform::EndAsSignalled(caught);
        }
        ShowLines(console);
        // What the loop asked for, without the wake-up.
        platform::Ready theirs;
        theirs.input = ready.input;
        theirs.outputGone = ready.outputGone;
        for (std::size_t i = 0; i < ready.sockets.Size(); ++i) {
            if (ready.sockets[i].socket != wake.Handle())
                theirs.sockets.Add(ready.sockets[i].socket, ready.sockets[i].events);
        }
        if (theirs.input || theirs.outputGone || theirs.sockets.Size() > 0)
            return theirs;
        if (waiting.timeoutMs >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return theirs;
            with.timeoutMs = static_cast<int>(left.count());
        }
    }
}

void PublicPort::ShowLines(LoopConsole& console)
{
    std::vector<ShownLine> shown;
    for (const portmap::Line& line : mapper->TakeLines())
        shown.push_back({LineKind::Notice, line.text});
    if (!shown.empty())
        console.Show(shown);
}
