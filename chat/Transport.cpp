#include "Transport.h"

#include "MessageDisplay.h"
#include "PlainTransport.h"
#include "SecureTransport.h"

void Transport::News::Message(std::string_view text)
{
    shown.push_back({LineKind::Received, MakeVisible(text)});
}

std::unique_ptr<Transport> MakeTransport(LoopEndpoint& endpoint, const ChatSetup& setup)
{
    if (setup.psk)
        return std::make_unique<SecureTransport>(endpoint, setup.protocol, *setup.psk);
    return std::make_unique<PlainTransport>(endpoint, setup.protocol);
}
