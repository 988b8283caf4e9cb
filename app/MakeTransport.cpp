#include "MakeTransport.h"

#include "PlainTransport.h"
#include "SecureTcpClient.h"
#include "SecureTcpHost.h"
#include "SecureUdpClient.h"
#include "SecureUdpHost.h"

std::unique_ptr<Transport> MakeTransport(LoopEndpoint& endpoint, NewcomerEndpoint& newcomers,
                                         const ChatSetup& setup)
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
        return std::make_unique<SecureTcpHost>(endpoint, newcomers, prs);
    }
    return std::make_unique<PlainTransport>(endpoint, setup.protocol);
}
