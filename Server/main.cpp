// Console chat host: asks for a transport and a port (or takes them from
// the command line), then shows what its peer sends and sends what the
// operator types.
#include "RunChat.h"
#include "Console.h"
#include "SecureStart.h"
#include "Startup.h"

int main(int argc, char* argv[])
{
    Options options;
    if (std::optional<int> status = ReadCommandLine(Program::Server, argc, argv, options))
        return *status;
    bool logFailed = false;
    std::unique_ptr<Transcript> log = OpenLog(Program::Server, options, logFailed);
    if (logFailed)
        return 1;
    std::optional<ChatSetup> setup = AskSetup(Program::Server, options);
    if (!setup)
        return 1;

    Net endpoint;
    if (NetStatus status = OpenHost(endpoint, *setup)) {
        ShowOpenFailure(status);
        // The wait keeps a console window from closing unseen; a script
        // that chose the protocol itself has no window to keep.
        if (!options.protocol)
            WaitForKeyPress();
        return 1;
    }

    // The secret is asked for once the port is sure, before the host says
    // it is ready.
    secure::SecretStore secret;
    if (options.secure) {
        if (!StartSecure(Program::Server, secret))
            return 1;
        setup->secret = &secret;
    }

    // The chat takes the terminal over before the host says it is ready,
    // so that nothing typed from then on is echoed twice, by the terminal
    // and by the chat.
    Console console(options.timestamps, EndKey::Reminds);
    ShowHostAddresses(endpoint, setup->port);

    return RunChat(endpoint, console, *setup, log.get(), options.publicPort);
}
