// Console chat client: the other end of a chat with chat-server. Talks to
// one host, over UDP or TCP, given on the command line or asked for.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ChatLoop.h"
#include "CommandLine.h"
#include "Console.h"
#include "Dialogue.h"
#include "Net.h"

int main(int argc, char* argv[])
{
    Parsed parsed = ParseCommandLine(Program::Client, argc, argv, CHAT_VERSION);
    if (parsed.exitStatus) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return *parsed.exitStatus;
    }
    Options options = parsed.options;

    PrepareConsole();
    LineInput& in = StandardInput();
    TextOutput& out = StandardOutput();
    Protocol protocol = options.protocol.value_or(Protocol::Tcp);
    std::uint16_t port = options.port.value_or(DEFAULT_PORT);
    if (options.ask) {
        out.Write(CLIENT_BANNER);
        if (!AskAddress(in, out, options.host) || !AskProtocol(in, out, protocol, "") ||
            !AskPort(in, out, port)) {
            out.Write("\nInput ended before the client was set up.\n");
            return 1;
        }
    }

    Net endpoint;
    sock::Address host;
    NetStatus status = endpoint.Open(0, protocol);
    if (status == 0)
        status = ResolveHost(options.host.c_str(), port, host);
    if (status == 0)
        status = endpoint.Connect(host);
    if (status != 0) {
        out.Write(DescribeError(status) + "\n");
        return 1;
    }

    Console console;
    return RunChat(endpoint, console, ChatSetup{protocol, port});
}
