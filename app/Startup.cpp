#include "Startup.h"

#include <cstdio>

#include "AddressChoice.h"
#include "Arguments.h"
#include "Console.h"
#include "Dialogue.h"

namespace {

// How long a client waits for a connect before it tries the host's next
// address: long enough for a distant host, short enough that an address
// that drops the connect does not hide the one that answers.
constexpr int NEXT_ADDRESS_AFTER_MS = 3000;

}  // namespace

std::optional<int> ReadCommandLine(Program program, int argc, const char* const argv[],
                                   Options& options)
{
    // A path or a name in any characters reaches the parser as UTF-8.
    std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    Parsed parsed =
        ParseCommandLine(program, static_cast<int>(pointers.size()), pointers.data(), CHAT_VERSION);
    if (parsed.exitStatus) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exitStatus;
    }
    options = parsed.options;
    return std::nullopt;
}

std::unique_ptr<Transcript> OpenLog(Program program, const Options& options, bool& failed)
{
    failed = false;
    if (!options.log)
        return nullptr;
    std::string error;
    std::unique_ptr<Transcript> log = Transcript::Open(*options.log, error);
    if (!log) {
        failed = true;
        const char* name = program == Program::Server ? "chat-server" : "chat-client";
        std::string line = std::string(name) + ": cannot open the log file '" + *options.log +
                           "': " + error + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return log;
}

std::optional<ChatSetup> AskSetup(Program program, Options& options)
{
    PrepareConsole();
    LineInput& in = StandardInput();
    TextOutput& out = StandardOutput();
    const bool server = program == Program::Server;
    ChatSetup setup;
    setup.protocol = options.protocol.value_or(server ? Protocol::Udp : Protocol::Tcp);
    setup.port = options.port.value_or(DEFAULT_PORT);
    setup.families = options.families;
    bool answered = true;
    if (server) {
        answered = (options.protocol || AskProtocol(in, out, setup.protocol)) &&
                   (options.port || AskPort(in, out, setup.port));
    } else if (options.ask) {
        out.Write(CLIENT_BANNER);
        answered = AskAddress(in, out, options.host) && AskProtocol(in, out, setup.protocol, "") &&
                   AskPort(in, out, setup.port);
    }
    if (!answered) {
        out.Write(server ? "\nInput ended before the server was set up.\n"
                         : "\nInput ended before the client was set up.\n");
        return std::nullopt;
    }
    return setup;
}

NetStatus OpenHost(Net& endpoint, const ChatSetup& setup)
{
    NetStatus status = endpoint.Open(setup.port, setup.protocol, setup.families);
    if (status == 0)
        status = endpoint.BindHost();
    if (status != 0)
        endpoint.Close();
    return status;
}

NetStatus OpenClient(Net& endpoint, const ChatSetup& setup, const std::string& host)
{
    std::vector<sock::Address> found;
    NetStatus status = ResolveHost(host.c_str(), setup.port, setup.families, found);
    if (status != 0)
        return status;
    return ConnectFirst(endpoint, setup.protocol, ConnectOrder(found, setup.protocol));
}

NetStatus ConnectFirst(Net& endpoint, Protocol protocol, const std::vector<sock::Address>& order)
{
    // Each address but the last has a while of its own to connect in; the
    // last connects in the chat's loop, as a host of one address does, and
    // its failure is the one shown.
    NetStatus status = MakeStatus(WsaError::NoData, NetErrorKind::DomainNotFound);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const sock::Address& address = order[i];
        status = endpoint.Open(
            0, protocol, address.family == sock::Family::IPv4 ? Families::IPv4 : Families::IPv6);
        if (status == 0)
            status = endpoint.Connect(address);
        if (status == 0 && i + 1 < order.size())
            status = endpoint.AwaitConnect(NEXT_ADDRESS_AFTER_MS);
        if (status == 0)
            return 0;
        endpoint.Close();
    }
    return status;
}

std::string HostAddressLines(const std::optional<sock::Address>& ipv4,
                             const std::optional<sock::Address>& ipv6, Families takes)
{
    auto text = [](const std::optional<sock::Address>& address) {
        char shown[sock::ADDRESS_TEXT_SIZE] = "(unknown)";
        if (address)
            sock::FormatAddress(*address, shown);
        return std::string(shown);
    };
    const std::string ipv4Line = "Server IP is: " + text(ipv4) + "\n";
    const std::string ipv6Line = "Server IPv6 is: " + text(ipv6) + "\n";
    switch (takes) {
        case Families::IPv4: return ipv4Line;
        case Families::IPv6: return ipv6Line;
        case Families::Both: break;
    }
    if (!ipv6)
        return ipv4Line;
    // An IPv4 address no peer elsewhere can reach would only mislead.
    if (!ipv4 || IsLoopbackIPv4(ipv4->IPv4Bits()))
        return ipv6Line;
    return ipv4Line + ipv6Line;
}

void ShowHostAddresses(const Net& endpoint, std::uint16_t port)
{
    std::optional<sock::Address> ipv4;
    std::optional<sock::Address> ipv6;
    if (endpoint.Takes() != Families::IPv6) {
        sock::Address found;
        if (GetHostAddress(found) == 0)
            ipv4 = found;
    }
    if (endpoint.Takes() != Families::IPv4)
        ipv6 = GetHostIPv6();
    StandardOutput().Write(HostAddressLines(ipv4, ipv6, endpoint.Takes()) +
                           "Server port is: " + std::to_string(port) + "\n");
}

void ShowOpenFailure(NetStatus status)
{
    StandardOutput().Write(DescribeError(status) + "\n");
}
