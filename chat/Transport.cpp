#include "Transport.h"

#include "MessageDisplay.h"
#include "PlainTransport.h"
#include "SecureTcpClient.h"
#include "SecureTcpHost.h"
#include "SecureUdpClient.h"
#include "SecureUdpHost.h"

void Transport::News::Message(std::string_view text)
{
    for (std::string& line : VisibleLines(text))
        shown.push_back({LineKind::Received, std::move(line)});
}

std::unique_ptr<Transport> MakeTransport(LoopEndpoint& endpoint, const ChatSetup& setup)
{
    if (setup.secret) {
        secure::Bytes prs = setup.secret->View();
        bool client = endpoint.Role() == NetRole::Client;
        if (setup.protocol == Protocol::Udp) {
            if (client)
                return std::make_unique<SecureUdpClient>(endpoint, prs);
            return std::make_unique<SecureUdpHost>(endpoint, prs);
        }
        if (client)
            return std::make_unique<SecureTcpClient>(endpoint, prs);
        return std::make_unique<SecureTcpHost>(endpoint, prs);
    }
    return std::make_unique<PlainTransport>(endpoint, setup.protocol);
}
