#include "TcpClient.h"

namespace secure {

void TcpClient::Begin(Clock::time_point at, Output& out)
{
    connected = at;
    step = Step::AwaitM2;
    if (!attempt)
        return Fail(ClientFailure::NoSecretOrOtherVersion, out);
    AppendM1Frame(attempt->M1(), out.send);
}

void TcpClient::Fail(ClientFailure failure, Output& out)
{
    step = Step::Failed;
    attempt.reset();
    session.reset();
    out.failed = failure;
}

void TcpClient::Frame(Bytes body, Output& out)
{
    if (step == Step::AwaitConfirmation) {
        std::vector<std::uint8_t> plain(body.size() >= TAG_SIZE ? body.size() - TAG_SIZE : 0);
        // The confirmation is empty and the host's counter 0.
        if (body.size() != TAG_SIZE || !session->Decrypt(0, body, plain))
            return Fail(ClientFailure::NoSecretOrOtherVersion, out);
        step = Step::Secure;
        out.secure = true;
        return;
    }
    if (step != Step::AwaitM2)
        return;
    HostAnswer answer = ClassifyHostAnswer(body);
    switch (answer.kind) {
        case HostAnswer::Kind::NotV2: return Fail(ClientFailure::NoSecretOrOtherVersion, out);
        case HostAnswer::Kind::Refused:
            return Fail(answer.refusal == Refusal::Busy             ? ClientFailure::Busy
                        : answer.refusal == Refusal::NoMoreAttempts ? ClientFailure::NoMoreAttempts
                                                                    : ClientFailure::AnotherVersion,
                        out);
        case HostAnswer::Kind::M2: break;
    }
    Message3 m3;
    SplitKeys keys;
    if (attempt->Take(answer.m2, m3, keys) != ClientAttempt::Outcome::Taken)
        return Fail(ClientFailure::WrongSecret, out);
    attempt.reset();  // its secrets are no longer needed
    session.emplace();
    if (!session->Start(keys, false))
        return Fail(ClientFailure::WrongSecret, out);
    AppendM3Frame(m3, out.send);
    step = Step::AwaitConfirmation;
}

void TcpClient::Closed(Output& out)
{
    if (step == Step::AwaitM2)
        Fail(ClientFailure::NoSecretOrOtherVersion, out);
    else if (step == Step::AwaitConfirmation)
        Fail(ClientFailure::HostEndedHandshake, out);
}

void TcpClient::Expire(Clock::time_point now, Output& out)
{
    std::optional<Clock::time_point> due = Deadline();
    if (!due || now < *due)
        return;
    Fail(step == Step::AwaitConfirmation ? ClientFailure::HostEndedHandshake
                                         : ClientFailure::NoAnswerInTime,
         out);
}

std::optional<Clock::time_point> TcpClient::Deadline() const
{
    if (step == Step::AwaitM2)
        return connected + HANDSHAKE_TIME;
    if (step == Step::AwaitConfirmation)
        return connected + HANDSHAKE_TIME + CONFIRMATION_GRACE;
    return std::nullopt;
}

}  // namespace secure
