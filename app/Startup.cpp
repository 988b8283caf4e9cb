#include "Startup.h"

#include <cstdio>

#include "Arguments.h"
#include "Console.h"
#include "Dialogue.h"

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
    NetStatus status = endpoint.Open(setup.port, setup.protocol);
    if (status == 0)
        status = endpoint.BindHost();
    if (status != 0)
        endpoint.Close();
    return status;
}

NetStatus OpenClient(Net& endpoint, const ChatSetup& setup, const std::string& host)
{
    // The name lookup needs the network library, which the open starts.
    sock::Address address;
    NetStatus status = endpoint.Open(0, setup.protocol);
    if (status == 0)
        status = ResolveHost(host.c_str(), setup.port, address);
    if (status == 0)
        status = endpoint.Connect(address);
    if (status != 0)
        endpoint.Close();
    return status;
}

void ShowOpenFailure(NetStatus status)
{
    StandardOutput().Write(DescribeError(status) + "\n");
}
