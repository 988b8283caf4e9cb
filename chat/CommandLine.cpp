#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <vector>

#include "Net.h"

namespace {

const char* Name(Program program)
{
    return program == Program::Server ? "chat-server" : "chat-client";
}

Parsed Fail(Program program, const std::string& message)
{
    Parsed parsed;
    parsed.exitStatus = 2;
    parsed.err = std::string(Name(program)) + ": " + message + "\n" + Usage(program);
    return parsed;
}

// Whole decimal numbers only: CLI11's own conversion would also take "0x10"
// and " 5", and refuse "08".
std::optional<std::uint16_t> ParsePort(const std::string& text, unsigned lowest)
{
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end || value < lowest || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A flag given a value ("--udp=1"): CLI11 keeps the value as the result,
// where a bare flag leaves "true".
bool HasValue(const CLI::Option* flag)
{
    for (const std::string& result : flag->results()) {
        if (result != "true")
            return true;
    }
    return false;
}

}  // namespace

std::string Usage(Program program)
{
    if (program == Program::Server) {
        return "Usage: chat-server [--udp | --tcp] [--port N]\n"
               "Hosts a two-party text chat over IPv4. What the options leave open is\n"
               "asked at start.\n"
               "\n"
               "  --udp        chat over UDP\n"
               "  --tcp        chat over TCP\n"
               "  --port N     listen on port N, 0 to 65535 (0 means " +
               std::to_string(DEFAULT_PORT) +
               ")\n"
               "  -h, --help   show this help and exit\n"
               "  --version    show the version and exit\n";
    }
    return "Usage: chat-client [--udp | --tcp] HOST [PORT]\n"
           "       chat-client\n"
           "Joins the two-party text chat of the host at HOST, a dotted IPv4 address\n"
           "or a name, on PORT, 1 to 65535 (" +
           std::to_string(DEFAULT_PORT) +
           " if left out). Without arguments,\n"
           "asks for the address, the protocol and the port.\n"
           "\n"
           "  --udp        chat over UDP\n"
           "  --tcp        chat over TCP (the default)\n"
           "  -h, --help   show this help and exit\n"
           "  --version    show the version and exit\n";
}

Parsed ParseCommandLine(Program program, int argc, const char* const argv[],
                        std::string_view version)
{
    const bool server = program == Program::Server;
    Parsed parsed;
    if (!server && argc <= 1) {
        parsed.options.ask = true;
        return parsed;
    }

    // The options are read as plain text and judged below, so that every
    // message is this program's own and the order of the checks is fixed.
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    CLI::Option* help = app.add_flag("-h,--help");
    CLI::Option* showVersion = app.add_flag("--version");
    CLI::Option* udp = app.add_flag("--udp");
    CLI::Option* tcp = app.add_flag("--tcp");
    CLI::Option* port = nullptr;
    CLI::Option* host = nullptr;
    if (server) {
        port = app.add_option("--port")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    } else {
        host = app.add_option("HOST");
        port = app.add_option("PORT");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& error) {
        // The one option that takes a value came last, without one.
        return Fail(program, server ? "--port needs a number" : error.what());
    } catch (const CLI::ParseError& error) {
        return Fail(program, error.what());
    }

    if (help->count() > 0) {
        parsed.exitStatus = 0;
        parsed.out = Usage(program);
        return parsed;
    }
    if (showVersion->count() > 0) {
        parsed.exitStatus = 0;
        parsed.out = std::string(Name(program)) + " " + std::string(version) + "\n";
        return parsed;
    }

    for (const std::string& extra : app.remaining()) {
        if (extra == "--")
            continue;  // the end of the options, which CLI11 leaves among the extras
        if (extra.size() > 1 && extra[0] == '-')
            return Fail(program, "unknown option '" + extra + "'");
        return Fail(program, "unexpected argument '" + extra + "'");
    }
    for (const CLI::Option* flag : {help, showVersion, udp, tcp}) {
        if (HasValue(flag))
            return Fail(program, flag->get_name() + " takes no value");
    }
    if (udp->count() > 0 && tcp->count() > 0)
        return Fail(program, "--udp and --tcp cannot be used together");
    if (udp->count() > 0)
        parsed.options.protocol = PROTOCOL_UDP;
    else if (tcp->count() > 0 || !server)
        parsed.options.protocol = PROTOCOL_TCP;

    if (server) {
        if (port->count() > 0) {
            const std::string text = port->results().back();
            std::optional<std::uint16_t> number = ParsePort(text, 0);
            if (!number)
                return Fail(program, "--port: '" + text + "' is not a number from 0 to 65535");
            parsed.options.port = *number == 0 ? DEFAULT_PORT : *number;
        }
        return parsed;
    }

    if (host->count() == 0)
        return Fail(program, "HOST is missing");
    parsed.options.host = host->results().front();
    if (parsed.options.host.empty())
        return Fail(program, "HOST is empty");
    parsed.options.port = DEFAULT_PORT;
    if (port->count() > 0) {
        // Port 0 is no place to send to; leaving PORT out gives the default.
        const std::string text = port->results().front();
        std::optional<std::uint16_t> number = ParsePort(text, 1);
        if (!number)
            return Fail(program, "PORT: '" + text + "' is not a number from 1 to 65535");
        parsed.options.port = *number;
    }
    return parsed;
}
