// Console chat client: the other end of a chat with chat-server. Talks to
// one host, over UDP or TCP, given on the command line or asked for.
#include "RunChat.h"
#include "Console.h"
#include "SecureStart.h"
#include "Startup.h"

int main(int argc, char* argv[])
{
    Options options;
    if (std::optional<int> status = ReadCommandLine(Program::Client, argc, argv, options))
        return *status;
    bool logFailed = false;
    std::unique_ptr<Transcript> log = OpenLog(Program::Client, options, logFailed);
    if (logFailed)
        return 1;
    std::optional<ChatSetup> setup = AskSetup(Program::Client, options);
    if (!setup)
        return 1;

    // Before the connect: the host's time limit for the handshake starts
    // with the connection, and the secret may be typed.
    secure::SecretStore secret;
    if (options.secure) {
        if (!StartSecure(Program::Client, secret))
            return 1;
        setup->secret = &secret;
    }

    Net endpoint;
    if (NetStatus status = OpenClient(endpoint, *setup, options.host)) {
        ShowOpenFailure(status);
        return 1;
    }

    Console console(options.timestamps);
    return RunChat(endpoint, console, *setup, log.get());
}
