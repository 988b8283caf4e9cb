#include "Session.h"

namespace secure {

bool Session::Start(const SplitKeys& keys, bool initiator)
{
    const Key& mine = initiator ? keys.initiatorToResponder : keys.responderToInitiator;
    const Key& theirs = initiator ? keys.responderToInitiator : keys.initiatorToResponder;
    return send.SetKey(mine) && receive.SetKey(theirs);
}

bool Session::Encrypt(std::uint64_t nonce, Bytes plain, std::span<std::uint8_t> out, Bytes ad)
{
    return nonce <= NONCE_MAX && send.Seal(nonce, ad, plain, out);
}

bool Session::Decrypt(std::uint64_t nonce, Bytes sealed, std::span<std::uint8_t> out, Bytes ad)
{
    return nonce <= NONCE_MAX && receive.Open(nonce, ad, sealed, out);
}

}  // namespace secure
