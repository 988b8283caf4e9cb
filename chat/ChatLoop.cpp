#include "ChatLoop.h"

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "Console.h"
#include "LineQueue.h"
#include "MessageDisplay.h"

namespace {

struct Chat {
    Net& endpoint;
    std::uint16_t port;
    int protocolChoice;
    MessageDisplay display;
    LineQueue lines;
    bool keyboardOpen = true;
    // No peer yet: a datagram to this address fails cleanly until one sends.
    char peerText[ADDRESS_TEXT_SIZE] = "0.0.0.0";
    std::uint16_t peerPort = 0;
};

void ShowError(NetStatus status)
{
    std::cout << DescribeError(status) << std::endl;
}

void Show(const std::vector<std::string>& messages)
{
    for (const std::string& message : messages)
        std::cout << message << std::endl;
}

// Reopens the endpoint on the same port; false when that fails.
bool Recover(Chat& chat)
{
    chat.endpoint.Close();
    NetStatus status = chat.endpoint.Open(chat.port, chat.protocolChoice);
    if (status == 0)
        status = chat.endpoint.BindHost();
    if (status != 0) {
        ShowError(status);
        chat.endpoint.Close();
        return false;
    }
    return true;
}

void ReadTypedLine(Chat& chat)
{
    char lineBuffer[MESSAGE_BUFFER_SIZE];
    std::cin.getline(lineBuffer, sizeof lineBuffer);
    std::streamsize stored = std::cin.gcount();
    // The count includes the newline, so an empty line is queued too.
    if (stored > 0) {
        if (!chat.lines.Push(lineBuffer, std::char_traits<char>::length(lineBuffer)))
            std::cout << "Line not sent: too many lines are waiting to go out" << std::endl;
    }
    if (std::cin.eof() || std::cin.bad()) {
        // Nothing more will be typed; go on showing what arrives.
        chat.keyboardOpen = false;
    } else if (std::cin.fail()) {
        // The line was longer than a message; its first part is queued.
        std::cin.clear();
        std::cin.ignore(INT_MAX, '\n');
    }
}

void SendPending(Chat& chat)
{
    std::int32_t count = chat.lines.Size();
    NetStatus status = chat.endpoint.Send(chat.lines.Data(), count, chat.peerText, chat.peerPort);
    if (status != 0)
        ShowError(status);
    chat.lines.Sent(count);
}

}  // namespace

int RunChat(Net& endpoint, std::uint16_t port, int protocolChoice)
{
    Chat chat{endpoint, port, protocolChoice, MessageDisplay(protocolChoice == PROTOCOL_TCP), {}};
    char receiveBuffer[MESSAGE_BUFFER_SIZE];
    std::vector<std::string> shown;

    for (;;) {
        std::int32_t count = MESSAGE_BUFFER_SIZE;
        NetStatus status = endpoint.Receive(receiveBuffer, count, chat.peerText, chat.peerPort);
        shown.clear();
        if (status != 0) {
            // What the peer sent before it left is shown before the error.
            chat.display.Idle(shown);
            Show(shown);
            shown.clear();
            ShowError(status);
            if (!Recover(chat))
                return 1;
        }
        if (count > 0)
            chat.display.Feed(receiveBuffer, count, shown);
        else
            chat.display.Idle(shown);
        Show(shown);

        if (chat.keyboardOpen && KeyWaiting())
            ReadTypedLine(chat);
        if (!chat.lines.Empty())
            SendPending(chat);

        // Nobody would see what the host shows any more.
        if (!std::cout || !WaitForInput(endpoint.Handle(), chat.keyboardOpen, POLL_INTERVAL_MS))
            return 1;
    }
}
