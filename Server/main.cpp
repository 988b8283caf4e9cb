// Console chat host: asks for a transport and a port, then shows what its
// peer sends and sends what the operator types.
#include <cstdint>
#include <iostream>

#include "ChatLoop.h"
#include "Console.h"
#include "Dialogue.h"
#include "Net.h"

int main()
{
    PrepareConsole();
    Net endpoint;

    int protocolChoice = PROTOCOL_UDP;
    std::uint16_t port = DEFAULT_PORT;
    if (!AskProtocol(std::cin, std::cout, protocolChoice) || !AskPort(std::cin, std::cout, port)) {
        std::cout << "\nInput ended before the server was set up." << std::endl;
        return 1;
    }

    NetStatus status = endpoint.Open(port, protocolChoice);
    if (status == 0)
        status = endpoint.BindHost();
    if (status != 0) {
        std::cout << DescribeError(status) << std::endl;
        WaitForKeyPress();
        endpoint.Close();
        return 1;
    }

    char serverText[ADDRESS_TEXT_SIZE] = "(unknown)";
    GetHostAddress(serverText);
    std::cout << "Server IP is: " << serverText << std::endl;
    std::cout << "Server port is: " << port << std::endl;

    return RunChat(endpoint, port, protocolChoice);
}
