// Console chat client: the other end of a chat with chat-server. Talks to
// one host, over UDP or TCP, given on the command line or asked for.
#include <cstdint>
#include <iostream>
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
        std::cout << parsed.out << std::flush;
        std::cerr << parsed.err << std::flush;
        return *parsed.exitStatus;
    }
    Options options = parsed.options;

    PrepareConsole();
    int protocol = options.protocol.value_or(PROTOCOL_TCP);
    std::uint16_t port = options.port.value_or(DEFAULT_PORT);
    if (options.ask) {
        std::cout << CLIENT_BANNER;
        if (!AskAddress(std::cin, std::cout, options.host) ||
            !AskProtocol(std::cin, std::cout, protocol, "") ||
            !AskPort(std::cin, std::cout, port)) {
            std::cout << "\nInput ended before the client was set up." << std::endl;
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
        std::cout << DescribeError(status) << std::endl;
        return 1;
    }

    Console console;
    return RunChat(endpoint, console, ChatSetup{protocol, port});
}
