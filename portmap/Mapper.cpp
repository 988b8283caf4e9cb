/*
 * Runs one router job on a worker thread that shares a single locked state with the host. The job
 * asks by NAT-PMP, falls back to UPnP, may add an IPv6 pinhole, then sleeps between renewals until
 * told to stop, and last removes what it holds. Its lines gather in the shared state, where a ring
 * announces them and the host takes them. Stop sets a flag, wakes the worker and waits a bounded
 * time for its end.
 */
#include "Mapper.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Ask.h"

namespace portmap {

// What the thread and the host share. The thread holds it too, so that a
// thread left busy at Stop never touches freed memory.
struct Mapper::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Line> lines;
    std::function<void()> ring;  // emptied by Stop
    bool stopping = false;
    bool ended = false;

    // The ring runs with the mutex held, so it must not call TakeLines or Stop, which lock the
    // same mutex. In return, Stop can empty it under the lock and know that no ring is under way.
    void Post(std::vector<Line> more)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.insert(lines.end(), more.begin(), more.end());
        if (ring)
            ring();
    }
    // Waits until at, or until stopping; true when stopping.
    bool WaitUntil(std::optional<Clock::time_point> at)
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto stop = [this] { return stopping; };
        // The condition is tested before sleeping, so a stop set earlier is not missed. Without a
        // time, only stopping ends the wait.
        if (at)
            return changed.wait_until(lock, *at, stop);
        changed.wait(lock, stop);
        return true;
    }
    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }
};

namespace {

// The whole job, on the mapper's thread.
class Job {
public:
    explicit Job(const Request& request) : request(request) {}

    template <typename Shared>
    void Run(Shared& shared)
    {
        ask = {request.protocol, request.port, request.lease};
        const Clock::time_point start = Clock::now();
        Answer answer = natpmp.Map(ask, ask.port, start + NATPMP_FOR);
        if (!std::holds_alternative<Mapping>(answer) && !shared.Stopping()) {
            // Copied because UPnP's answer overwrites this one, and the choice of the refusal to
            // show needs both.
            const Refusal natpmpRefusal = std::get<Refusal>(answer);
            std::optional<Refusal> upnpRefusal;
            if (upnp.Discover(UPNP_SEARCH_FOR)) {
                answer = upnp.Map(ask);
                if (const Refusal* refused = std::get_if<Refusal>(&answer))
                    upnpRefusal = *refused;
            }
            if (!std::holds_alternative<Mapping>(answer))
                answer = ShownRefusal(natpmpRefusal, upnpRefusal);
        }
        std::optional<Clock::time_point> renewAt;
        if (const Mapping* mapping = std::get_if<Mapping>(&answer)) {
            held = mapping->via;
            shared.Post(MappedLines(*mapping, request.plain));
            renewAt = RenewAt(Clock::now(), mapping->lifetime);
            granted = mapping->port;
        } else {
            shared.Post({NotForwardedLine(std::get<Refusal>(answer))});
        }
        if (request.ipv6 && !shared.Stopping())
            AskPinhole(shared, renewAt);

        // A lifetime of 7200 seconds brings the first renewal after 3600; an empty time just waits
        // for the stop.
        while (!shared.WaitUntil(renewAt))
            renewAt = Renew(shared);
        Remove();
    }

private:
    template <typename Shared>
    void AskPinhole(Shared& shared, std::optional<Clock::time_point>& renewAt)
    {
        upnp.Discover(UPNP_SEARCH_FOR);
        std::optional<std::string> refused = upnp.OpenPinhole(ask, *request.ipv6);
        if (!refused) {
            pinhole = true;
            // A renewal time set by the forwarding stands, and the pinhole is renewed along with
            // it; otherwise the pinhole's lease sets the pace.
            if (!renewAt)
                renewAt = RenewAt(Clock::now(), ask.lease);
            return;
        }
        shared.Post({NoPinholeLine(refused->empty() ? std::nullopt : refused)});
    }

    // Asks again for the same forwarding; says so once when the router
    // will not, and asks no more.
    template <typename Shared>
    std::optional<Clock::time_point> Renew(Shared& shared)
    {
        if (pinhole)
            upnp.RenewPinhole(ask);
        if (!held)
            return RenewAt(Clock::now(), ask.lease);
        Answer answer = *held == Via::NatPmp ? natpmp.Map(ask, granted, Clock::now() + NATPMP_FOR)
                                             : upnp.Renew(ask);
        if (const Mapping* mapping = std::get_if<Mapping>(&answer)) {
            if (mapping->port != granted) {
                // The router moved the forwarding: the address given out
                // no longer leads here.
                granted = mapping->port;
                Mapping shown = *mapping;
                shared.Post(MappedLines(shown, false));
            }
            return RenewAt(Clock::now(), mapping->lifetime);
        }
        shared.Post({NotForwardedLine(std::get<Refusal>(answer))});
        // With this empty, Remove leaves the forwarding alone and later rounds renew only the
        // pinhole. Without a pinhole, the empty time returned ends the renewals.
        held.reset();
        return pinhole ? RenewAt(Clock::now(), ask.lease) : std::nullopt;
    }

    void Remove()
    {
        if (held == Via::NatPmp)
            natpmp.Remove(ask, Clock::now() + REMOVING_FOR);
        else if (held == Via::Upnp)
            upnp.Remove(ask);
        if (pinhole)
            upnp.ClosePinhole();
    }

    Request request;
    Ask ask;
    NatPmp natpmp;
    Upnp upnp;
    std::optional<Via> held;
    std::uint16_t granted = 0;
    bool pinhole = false;
};

}  // namespace

Mapper::Mapper(const Request& request, std::function<void()> ring)
    : shared(std::make_shared<Shared>())
{
    shared->ring = std::move(ring);
    // The thread copies the request and the shared pointer and never uses the Mapper itself, so it
    // can outlive it when detached.
    worker = std::thread([request, keep = shared] {
        Job job(request);
        job.Run(*keep);
        std::lock_guard<std::mutex> lock(keep->mutex);
        // Set only after Run has removed what it held, so a Stop that sees it knows the removal
        // was tried.
        keep->ended = true;
        keep->changed.notify_all();
    });
}

Mapper::~Mapper()
{
    Stop();
}

std::vector<Line> Mapper::TakeLines()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    std::vector<Line> taken;
    taken.swap(shared->lines);
    return taken;
}

void Mapper::Stop()
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->stopping) {
        shared->stopping = true;
        shared->changed.notify_all();
    }
    const bool ended =
        shared->changed.wait_for(lock, REMOVING_FOR, [this] { return shared->ended; });
    // Emptied even when the worker is still busy: a later Post still adds its lines but rings
    // nobody.
    shared->ring = nullptr;
    lock.unlock();
    if (!worker.joinable())
        return;
    if (ended)
        worker.join();
    else
        worker.detach();
}

}  // namespace portmap
