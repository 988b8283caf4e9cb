// Console chat host: asks for a transport and a port (or takes them from
// the command line), then shows what its peer sends and sends what the
// operator types.
#include <cstdint>
#include <iostream>

#include "ChatLoop.h"
#include "CommandLine.h"
#include "Console.h"
#include "Dialogue.h"
#include "Net.h"

int main(int argc, char* argv[])
{
    Parsed parsed = ParseCommandLine(Program::Server, argc, argv, CHAT_VERSION);
    if (parsed.exitStatus) {
        std::cout << parsed.out << std::flush;
        std::cerr << parsed.err << std::flush;
        return *parsed.exitStatus;
    }
    const Options& options = parsed.options;

    PrepareConsole();
    Net endpoint;

    int protocolChoice = options.protocol.value_or(PROTOCOL_UDP);
    std::uint16_t port = options.port.value_or(DEFAULT_PORT);
    if ((!options.protocol && !AskProtocol(std::cin, std::cout, protocolChoice)) ||
        (!options.port && !AskPort(std::cin, std::cout, port))) {
        std::cout << "\nInput ended before the server was set up." << std::endl;
        return 1;
    }

    NetStatus status = endpoint.Open(port, protocolChoice);
    if (status == 0)
        status = endpoint.BindHost();
    if (status != 0) {
        std::cout << DescribeError(status) << std::endl;
        // The wait keeps a console window from closing unseen; a script
        // that chose the protocol itself has no window to keep.
        if (!options.protocol)
            WaitForKeyPress();
        endpoint.Close();
        return 1;
    }

    // The chat takes the terminal over before the host says it is ready,
    // so that nothing typed from then on is echoed twice, by the terminal
    // and by the chat.
    Console console;
    char serverText[sock::ADDRESS_TEXT_SIZE] = "(unknown)";
    GetHostAddress(serverText);
    std::cout << "Server IP is: " << serverText << std::endl;
    std::cout << "Server port is: " << port << std::endl;

    return RunChat(endpoint, console, ChatSetup{protocolChoice, port});
}
