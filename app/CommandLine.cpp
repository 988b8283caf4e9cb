#include "CommandLine.h"

#include <charconv>
#include <string>

#include "Protocol.h"

namespace {

const char* Name(Program program)
{
    return program == Program::Server ? "chat-server" : "chat-client";
}

// The line after a mistake: where the usage is.
std::string TryHelp(Program program)
{
    return std::string("Try '") + Name(program) + " --help' for more.\n";
}

Parsed Fail(Program program, const std::string& message)
{
    Parsed parsed;
    parsed.exitStatus = 2;
    // The one line that matters, and where the rest is: the whole usage
    // would scroll it off a small terminal.
    parsed.err = std::string(Name(program)) + ": " + message + "\n" + TryHelp(program);
    return parsed;
}

// Whole decimal numbers only: no sign, no spaces, no "0x"; "08" is 8.
std::optional<std::uint16_t> ParsePort(std::string_view text, unsigned lowest)
{
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end || value < lowest || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// -4 and -6, which name an address family.
bool IsFamilyOption(std::string_view arg)
{
    return arg == "-4" || arg == "-6";
}

// An argument that starts with a dash is an option, except "-" alone and a
// dash before any other digit: "-1" is a negative number, which PORT
// refuses with its own message. "--" is handled before this.
bool IsOption(std::string_view arg)
{
    return IsFamilyOption(arg) ||
           (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'));
}

// The options both programs take, after their own.
std::string CommonOptions()
{
    return "  --timestamps begin each line shown with the local time, HH:MM:SS\n"
           "  --log FILE   append a transcript of the chat to FILE, each line with its\n"
           "               date and time\n"
           "  -h, --help   show this help and exit\n"
           "  --version    show the version and exit\n";
}

// Secure mode, with how the secret is given.
std::string SecureOption(Program program)
{
    if (program == Program::Server) {
        return "  --secure     encrypt the chat; only a client with the same secret can\n"
               "               join. The secret is CHAT_SECRET, or asked for; Enter alone\n"
               "               makes a new one, shown once, for the other person to type\n";
    }
    return "  --secure     encrypt the chat with the host's secret: CHAT_SECRET, or\n"
           "               asked for on the terminal\n";
}

}  // namespace

std::string Usage(Program program)
{
    if (program == Program::Server) {
        return "Usage: chat-server [--udp | --tcp] [-4 | -6] [--port N] [--secure]\n"
               "                   [--public] [--timestamps] [--log FILE]\n"
               "Hosts a two-party text chat over IPv4 and IPv6, on one port for both.\n"
               "What the options leave open is asked at start.\n"
               "\n"
               "  --udp        chat over UDP\n"
               "  --tcp        chat over TCP\n"
               "  -4           take peers over IPv4 only\n"
               "  -6           take peers over IPv6 only\n"
               "  --port N     listen on port N, 0 to 65535 (0 means " +
               std::to_string(DEFAULT_PORT) + ")\n" + SecureOption(Program::Server) +
               "  --public     ask the router (NAT-PMP or UPnP) to forward the port from the\n"
               "               internet to this host for this run, and show the public\n"
               "               address to give the other person\n" +
               CommonOptions() +
               "\n"
               "Examples:\n"
               "  chat-server                          ask for the protocol and the port\n"
               "  chat-server --udp                    host over UDP, ask for the port\n"
               "  chat-server --tcp --port 5000        host over TCP on port 5000 at once\n"
               "  chat-server --udp --timestamps       show the time before each line\n"
               "  chat-server --tcp --log chat.log     keep a transcript in chat.log\n"
               "  chat-server --tcp -4                 host over TCP for IPv4 peers only\n"
               "  chat-server --tcp --secure           host a secure chat; Enter at \"Secret\"\n"
               "                                       makes a code to give the other person\n"
               "  chat-server --tcp --secure --public  host a secure chat across the internet\n"
               "  chat-server -h                       show this help\n"
               "  chat-server --version                show the version\n";
    }
    return "Usage: chat-client [--udp | --tcp] [-4 | -6] [--secure] [--timestamps]\n"
           "                   [--log FILE] HOST [PORT]\n"
           "       chat-client [-4 | -6] [--secure] [--timestamps] [--log FILE]\n"
           "Joins the two-party text chat of the host at HOST, on PORT, 1 to 65535\n"
           "(" +
           std::to_string(DEFAULT_PORT) +
           " if left out). HOST is a dotted IPv4 address, an IPv6 address (bare,\n"
           "in brackets, or with %ZONE after a link-local one) or a name. Without\n"
           "HOST, --udp or --tcp, asks for the address, the protocol and the port.\n"
           "\n"
           "  --udp        chat over UDP\n"
           "  --tcp        chat over TCP (the default)\n"
           "  -4           reach the host over IPv4 only\n"
           "  -6           reach the host over IPv6 only\n" +
           SecureOption(Program::Client) + CommonOptions() +
           "\n"
           "Examples:\n"
           "  chat-client 192.0.2.2                    join over TCP on port " +
           std::to_string(DEFAULT_PORT) +
           "\n"
           "  chat-client --udp chat.example.org 5000  join over UDP on port 5000\n"
           "  chat-client --tcp 192.0.2.2 5000         join over TCP on port 5000\n"
           "  chat-client 2001:db8::2 5000             join over TCP and IPv6 on port 5000\n"
           "  chat-client -6 chat.example.org          join over TCP, by the name's IPv6\n"
           "                                           address\n"
           "  chat-client --timestamps 192.0.2.2       show the time before each line\n"
           "  chat-client --log chat.log 192.0.2.2     keep a transcript in chat.log\n"
           "  chat-client                              ask for the host, the protocol\n"
           "                                           and the port\n"
           "  CHAT_SECRET=4821-7730 chat-client --secure 192.0.2.2\n"
           "                                           join a secure chat with the code\n"
           "                                           the host made\n"
           "  chat-client -h                           show this help\n"
           "  chat-client --version                    show the version\n";
}

Parsed ParseCommandLine(Program program, int argc, const char* const argv[],
                        std::string_view version)
{
    const bool server = program == Program::Server;
    Parsed parsed;

    // One pass gathers what was given and the checks after it judge it in a
    // fixed order, so that --help and --version win over every mistake but
    // the one the pass cannot get past: --port at the end, without a number.
    bool help = false;
    bool showVersion = false;
    bool udp = false;
    bool tcp = false;
    bool udpValue = false;  // "--udp=..." was given
    bool tcpValue = false;
    bool timestampsValue = false;
    bool secureValue = false;
    bool publicValue = false;
    bool ipv4 = false;                     // -4
    bool ipv6 = false;                     // -6
    std::optional<std::string_view> port;  // the server's last --port
    std::optional<std::string_view> host;  // the client's operands
    std::optional<std::string_view> clientPort;
    std::optional<std::string_view> stray;  // the first argument that fits nowhere
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !IsOption(arg)) {
            // An operand beyond HOST and PORT is one too many, except a
            // further "--", which is passed over like the first.
            if (!server && !host)
                host = arg;
            else if (!server && !clientPort)
                clientPort = arg;
            else if (arg != "--" && !stray)
                stray = arg;
            continue;
        }
        if (IsFamilyOption(arg)) {
            (arg[1] == '4' ? ipv4 : ipv6) = true;
            continue;
        }
        if (arg[1] != '-') {
            // -h is the one short option with a letter. Letters after it
            // ("-hv") could only be more short options, all unknown, and
            // help wins over those.
            if (arg[1] == 'h')
                help = true;
            else if (!stray)
                stray = arg;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
        const bool hasValue = equals != arg.npos;
        if (name == "help") {
            help = true;
        } else if (name == "version") {
            showVersion = true;
        } else if (name == "udp") {
            udp = true;
            udpValue = udpValue || hasValue;
        } else if (name == "tcp") {
            tcp = true;
            tcpValue = tcpValue || hasValue;
        } else if (name == "timestamps") {
            parsed.options.timestamps = true;
            timestampsValue = timestampsValue || hasValue;
        } else if (name == "log") {
            std::string_view file = hasValue ? arg.substr(equals + 1) : std::string_view();
            if (!hasValue) {
                if (i + 1 == argc)
                    return Fail(program, "--log needs a file name");
                file = argv[++i];
            }
            if (file.empty())
                return Fail(program, "--log needs a file name");
            parsed.options.log = std::string(file);
        } else if (name == "secure") {
            // A value here could only be the secret, which must not be
            // where other users of the machine can read it.
            parsed.options.secure = true;
            secureValue = secureValue || hasValue;
        } else if (server && name == "public") {
            parsed.options.publicPort = true;
            publicValue = publicValue || hasValue;
        } else if (server && name == "port") {
            std::string_view text = hasValue ? arg.substr(equals + 1) : std::string_view();
            if (text.empty()) {
                // The number is the next argument, whatever it looks like:
                // "--port --udp" is a port that is not a number.
                if (i + 1 == argc)
                    return Fail(program, "--port needs a number");
                text = argv[++i];
            }
            port = text;
        } else if (!stray) {
            stray = arg;
        }
    }

    if (help) {
        parsed.exitStatus = 0;
        parsed.out = Usage(program);
        return parsed;
    }
    if (showVersion) {
        parsed.exitStatus = 0;
        parsed.out = std::string(Name(program)) + " " + std::string(version) + "\n";
        return parsed;
    }

    if (stray) {
        const std::string text(*stray);
        if (text.size() > 1 && text[0] == '-')
            return Fail(program, "unknown option '" + text + "'");
        return Fail(program, "unexpected argument '" + text + "'");
    }
    if (udpValue)
        return Fail(program, "--udp takes no value");
    if (tcpValue)
        return Fail(program, "--tcp takes no value");
    if (timestampsValue)
        return Fail(program, "--timestamps takes no value");
    if (secureValue)
        return Fail(program,
                    "--secure takes no value: the secret comes from CHAT_SECRET or is asked for");
    if (publicValue)
        return Fail(program, "--public takes no value");
    if (udp && tcp)
        return Fail(program, "--udp and --tcp cannot be used together");
    if (ipv4 && ipv6)
        return Fail(program, "-4 and -6 cannot be used together");
    if (ipv4)
        parsed.options.families = Families::IPv4;
    else if (ipv6)
        parsed.options.families = Families::IPv6;
    if (!server && !host && !udp && !tcp && !optionsEnded) {
        // Nothing says where to: the dialogue asks.
        parsed.options.ask = true;
        return parsed;
    }
    if (udp)
        parsed.options.protocol = Protocol::Udp;
    else if (tcp || !server)
        parsed.options.protocol = Protocol::Tcp;

    if (server) {
        if (port) {
            std::optional<std::uint16_t> number = ParsePort(*port, 0);
            if (!number)
                return Fail(program,
                            "--port: '" + std::string(*port) + "' is not a number from 0 to 65535");
            parsed.options.port = *number == 0 ? DEFAULT_PORT : *number;
        }
        return parsed;
    }

    if (!host)
        return Fail(program, "HOST is missing");
    if (host->empty())
        return Fail(program, "HOST is empty");
    parsed.options.host = std::string(*host);
    parsed.options.port = DEFAULT_PORT;
    if (clientPort) {
        // Port 0 is no place to send to; leaving PORT out gives the default.
        std::optional<std::uint16_t> number = ParsePort(*clientPort, 1);
        if (!number)
            return Fail(program,
                        "PORT: '" + std::string(*clientPort) + "' is not a number from 1 to 65535");
        parsed.options.port = *number;
    }
    return parsed;
}
