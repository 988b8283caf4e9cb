#include "Handshake.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace secure {

namespace {
constexpr std::string_view PROLOGUE = "chat secure v1";

Bytes Prologue()
{
    return Bytes(reinterpret_cast<const std::uint8_t*>(PROLOGUE.data()), PROLOGUE.size());
}
}  // namespace

Handshake::Handshake(Role role, const Key& psk)
    : role(role), noise(role == Role::Initiator, Prologue(), psk)
{
}

bool Handshake::Write(HandshakeMessage& out)
{
    std::vector<std::uint8_t> message;
    if (!noise.Write(Bytes(), message) || message.size() != out.size())
        return false;
    std::copy(message.begin(), message.end(), out.begin());
    return true;
}

bool Handshake::Read(Bytes in)
{
    std::vector<std::uint8_t> payload;
    // An empty payload, and nothing else, is what a peer of ours sends.
    return in.size() == HANDSHAKE_MESSAGE_SIZE && noise.Read(in, payload);
}

bool Handshake::WriteMessage1(HandshakeMessage& out)
{
    return role == Role::Initiator && Write(out);
}

bool Handshake::ReadMessage1(Bytes in)
{
    return role == Role::Responder && Read(in);
}

bool Handshake::WriteMessage2(HandshakeMessage& out)
{
    return role == Role::Responder && Write(out);
}

bool Handshake::ReadMessage2(Bytes in)
{
    return role == Role::Initiator && Read(in);
}

bool Handshake::Finish(Session& session)
{
    SplitKeys keys;
    return noise.Split(keys) && session.Start(keys, role == Role::Initiator);
}

}  // namespace secure
