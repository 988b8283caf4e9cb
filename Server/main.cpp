// Console chat host: asks for a transport and a port (or takes them from
// the command line), then shows what its peer sends and sends what the
// operator types.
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
    Parsed parsed = ParseCommandLine(Program::Server, argc, argv, CHAT_VERSION);
    if (parsed.exitStatus) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return *parsed.exitStatus;
    }
    const Options& options = parsed.options;

    PrepareConsole();
    LineInput& in = StandardInput();
    TextOutput& out = StandardOutput();
    Net endpoint;

    Protocol protocol = options.protocol.value_or(Protocol::Udp);
    std::uint16_t port = options.port.value_or(DEFAULT_PORT);
    if ((!options.protocol && !AskProtocol(in, out, protocol)) ||
        (!options.port && !AskPort(in, out, port))) {
        out.Write("\nInput ended before the server was set up.\n");
        return 1;
    }

    NetStatus status = endpoint.Open(port, protocol);
    if (status == 0)
        status = endpoint.BindHost();
    if (status != 0) {
        out.Write(DescribeError(status) + "\n");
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
    out.Write(std::string("Server IP is: ") + serverText + "\n" +
              "Server port is: " + std::to_string(port) + "\n");

    return RunChat(endpoint, console, ChatSetup{protocol, port});
}
