#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "Protocol.h"

// Shows Options in failure messages.
void PrintTo(const Options& options, std::ostream* out)
{
    *out << "{protocol " << (options.protocol ? ProtocolName(*options.protocol) : "unset")
         << ", port " << (options.port ? std::to_string(*options.port) : std::string("unset"))
         << ", host '" << options.host << "', ask " << options.ask << ", secure " << options.secure
         << ", public " << options.publicPort << ", families " << static_cast<int>(options.families)
         << "}";
}

namespace {

// The name expected in messages and version output. It follows from the Program value alone, not
// from argv[0].
const char* Name(Program program)
{
    return program == Program::Server ? "chat-server" : "chat-client";
}

// The arguments after the program's name.
Parsed Parse(Program program, const std::vector<std::string>& args,
             std::string_view version = CHAT_VERSION)
{
    // This is the name of neither program, so a parser that took its name from argv[0] would fail
    // the comparisons of messages and version text.
    std::vector<const char*> argv{"/usr/bin/some-other-name"};
    // The loop must go by reference: argv keeps pointers into the strings of args, and a copy made
    // for each turn would be gone before the parser reads it.
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // Ends the array with a null pointer, as main's argv ends. The count passed below includes the
    // program's name but not this null: {"--port", "5"} gives a count of 3 and an array of 4
    // pointers.
    argv.push_back(nullptr);
    return ParseCommandLine(program, static_cast<int>(args.size() + 1), argv.data(), version);
}

// Quotes each argument so that empty ones and blanks can be seen in the trace: {"--port", ""}
// becomes " '--port' ''".
std::string Show(const std::vector<std::string>& args)
{
    std::string shown;
    for (const std::string& arg : args)
        shown += " '" + arg + "'";
    return shown;
}

// Builds expected options from the fields that vary most in the tables. Fields not set here keep
// the defaults of Options, so a row also fails when the parser changes one of those without being
// told to. An empty protocol or port stands for a value the command line did not give.
Options Set(std::optional<Protocol> protocol, std::optional<std::uint16_t> port,
            std::string host = "", bool secure = false)
{
    Options options;
    options.protocol = protocol;
    options.port = port;
    options.host = std::move(host);
    options.secure = secure;
    return options;
}

// Takes the options by value and returns the changed copy, so a shared expectation such as
// dialogue can be wrapped in one row and still be used unchanged in another.
Options Only(Families families, Options options)
{
    options.families = families;
    return options;
}

struct Valid {
    Program program;
    std::vector<std::string> args;
    Options options;
};

TEST(CommandLine, ValidFormsGiveTheirOptions)
{
    const std::optional<Protocol> ask;
    const std::optional<std::uint16_t> askPort;
    Options dialogue;
    dialogue.ask = true;
    Options logged = Set(Protocol::Tcp, DEFAULT_PORT, "localhost");
    logged.log = "chat.log";
    Options stamped = dialogue;
    stamped.timestamps = true;
    stamped.log = "--udp";
    Options serverLog = Set(Protocol::Udp, askPort);
    serverLog.log = "a b.log";
    serverLog.timestamps = true;
    Options secureDialogue = dialogue;
    secureDialogue.secure = true;
    Options publicHost = Set(Protocol::Tcp, askPort, "", true);
    publicHost.publicPort = true;
    const Valid cases[] = {
        // What the server is not told, its dialogue asks.
        {Program::Server, {}, Set(ask, askPort)},
        {Program::Server, {"--udp"}, Set(Protocol::Udp, askPort)},
        {Program::Server, {"--tcp"}, Set(Protocol::Tcp, askPort)},
        {Program::Server, {"--port", "5000"}, Set(ask, 5000)},
        {Program::Server, {"--port=5000"}, Set(ask, 5000)},
        {Program::Server, {"--port", "0"}, Set(ask, DEFAULT_PORT)},
        {Program::Server, {"--port", "65535"}, Set(ask, 65535)},
        {Program::Server, {"--port", "010"}, Set(ask, 10)},  // decimal, as the dialogue reads it
        {Program::Server, {"--udp", "--port", "7"}, Set(Protocol::Udp, 7)},
        {Program::Server, {"--port", "7", "--tcp"}, Set(Protocol::Tcp, 7)},
        {Program::Server, {"--port", "1", "--port", "2"}, Set(ask, 2)},  // the last one counts
        {Program::Server, {"--udp", "--udp"}, Set(Protocol::Udp, askPort)},
        // The client without arguments asks for everything; with HOST it
        // asks nothing, and takes TCP and the default port.
        {Program::Client, {}, dialogue},
        {Program::Client, {"localhost"}, Set(Protocol::Tcp, DEFAULT_PORT, "localhost")},
        {Program::Client, {"192.0.2.1", "5000"}, Set(Protocol::Tcp, 5000, "192.0.2.1")},
        {Program::Client, {"--udp", "localhost", "5000"}, Set(Protocol::Udp, 5000, "localhost")},
        {Program::Client, {"localhost", "5000", "--udp"}, Set(Protocol::Udp, 5000, "localhost")},
        {Program::Client,
         {"--tcp", "host.example"},
         Set(Protocol::Tcp, DEFAULT_PORT, "host.example")},
        {Program::Client, {"--", "-odd-name"}, Set(Protocol::Tcp, DEFAULT_PORT, "-odd-name")},
        // Only the last --port is judged.
        {Program::Server, {"--port", "x", "--port", "5"}, Set(ask, 5)},
        {Program::Server, {"--"}, Set(ask, askPort)},
        {Program::Server, {"--port", "5", "--"}, Set(ask, 5)},
        // After "--" nothing is an option, not even help.
        {Program::Client, {"--", "--udp"}, Set(Protocol::Tcp, DEFAULT_PORT, "--udp")},
        {Program::Client, {"--", "-h"}, Set(Protocol::Tcp, DEFAULT_PORT, "-h")},
        {Program::Client, {"localhost", "--", "5"}, Set(Protocol::Tcp, 5, "localhost")},
        {Program::Client, {"localhost", "5", "--"}, Set(Protocol::Tcp, 5, "localhost")},
        {Program::Client, {"localhost", "--udp", "5"}, Set(Protocol::Udp, 5, "localhost")},
        {Program::Client,
         {"-"},
         Set(Protocol::Tcp, DEFAULT_PORT, "-")},  // a lone dash is no option
        // --log takes the next argument as its file, whatever it looks like;
        // a client told only these still asks for the rest.
        {Program::Client, {"--log", "chat.log", "localhost"}, logged},
        {Program::Client, {"localhost", "--log=chat.log"}, logged},
        {Program::Client, {"--timestamps", "--log", "--udp"}, stamped},
        {Program::Server, {"--udp", "--log", "a b.log", "--timestamps"}, serverLog},
        // --secure anywhere; a client given nothing else still asks.
        {Program::Server, {"--secure", "--udp"}, Set(Protocol::Udp, askPort, "", true)},
        {Program::Server, {"--port", "5", "--secure"}, Set(ask, 5, "", true)},
        {Program::Client, {"--secure"}, secureDialogue},
        {Program::Client, {"--secure", "--secure"}, secureDialogue},
        {Program::Client,
         {"localhost", "--secure"},
         Set(Protocol::Tcp, DEFAULT_PORT, "localhost", true)},
        {Program::Client, {"--", "--secure"}, Set(Protocol::Tcp, DEFAULT_PORT, "--secure")},
        // --public is the host's, with either transport and either mode.
        {Program::Server, {"--public", "--secure", "--tcp"}, publicHost},
        {Program::Server, {"--tcp", "--secure", "--public", "--public"}, publicHost},
        // -4 and -6 are options; any other dash before a digit is an operand.
        {Program::Server, {"-4"}, Only(Families::IPv4, Set(ask, askPort))},
        {Program::Server, {"--udp", "-6"}, Only(Families::IPv6, Set(Protocol::Udp, askPort))},
        {Program::Server, {"-6", "-6"}, Only(Families::IPv6, Set(ask, askPort))},
        {Program::Client,
         {"-6", "::1"},
         Only(Families::IPv6, Set(Protocol::Tcp, DEFAULT_PORT, "::1"))},
        {Program::Client,
         {"localhost", "5000", "-4"},
         Only(Families::IPv4, Set(Protocol::Tcp, 5000, "localhost"))},
        {Program::Client, {"-6"}, Only(Families::IPv6, dialogue)},
        {Program::Client, {"--", "-6"}, Set(Protocol::Tcp, DEFAULT_PORT, "-6")},
        // IPv6 addresses as typed, for the resolver.
        {Program::Client, {"[::1]", "5000"}, Set(Protocol::Tcp, 5000, "[::1]")},
        {Program::Client, {"fe80::1%eth0"}, Set(Protocol::Tcp, DEFAULT_PORT, "fe80::1%eth0")},
    };
    for (const Valid& c : cases) {
        SCOPED_TRACE(std::string(Name(c.program)) + Show(c.args));
        Parsed parsed = Parse(c.program, c.args);
        EXPECT_FALSE(parsed.exitStatus.has_value());
        EXPECT_EQ(parsed.options, c.options);
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, "");
    }
}

// The message is only the middle part of the expected error text; the test puts the program's name
// before it and the usage after it.
struct Bad {
    Program program;
    std::vector<std::string> args;
    const char* message;
};

TEST(CommandLine, BadFormsEndWithStatusTwoAMessageAndWhereTheUsageIs)
{
    const Bad cases[] = {
        {Program::Server, {"--bogus"}, "unknown option '--bogus'"},
        {Program::Server, {"-x"}, "unknown option '-x'"},
        {Program::Server, {"--ud"}, "unknown option '--ud'"},  // no guessing from a prefix
        {Program::Server, {"--udp", "--tcp"}, "--udp and --tcp cannot be used together"},
        {Program::Server, {"--port", "x"}, "--port: 'x' is not a number from 0 to 65535"},
        {Program::Server, {"--port", "65536"}, "--port: '65536' is not a number from 0 to 65535"},
        {Program::Server, {"--port", "-1"}, "--port: '-1' is not a number from 0 to 65535"},
        {Program::Server, {"--port", "0x10"}, "--port: '0x10' is not a number from 0 to 65535"},
        {Program::Server, {"--port", " 5"}, "--port: ' 5' is not a number from 0 to 65535"},
        {Program::Server, {"--port="}, "--port needs a number"},
        {Program::Server,
         {"--port", "18446744073709551617"},
         "--port: '18446744073709551617' is not a number from 0 to 65535"},
        {Program::Server, {"--port"}, "--port needs a number"},
        {Program::Server, {"--udp", "--port"}, "--port needs a number"},
        {Program::Server, {"--port", "5", "extra"}, "unexpected argument 'extra'"},
        {Program::Server, {"localhost"}, "unexpected argument 'localhost'"},
        {Program::Server, {"--udp=1"}, "--udp takes no value"},
        {Program::Client, {"--udp"}, "HOST is missing"},
        {Program::Client, {"--tcp"}, "HOST is missing"},
        {Program::Client, {"--"}, "HOST is missing"},
        {Program::Client, {""}, "HOST is empty"},
        {Program::Client, {"--bogus", "localhost"}, "unknown option '--bogus'"},
        {Program::Client, {"--port", "5", "localhost"}, "unknown option '--port'"},
        {Program::Client,
         {"--udp", "--tcp", "localhost"},
         "--udp and --tcp cannot be used together"},
        {Program::Client, {"localhost", "0"}, "PORT: '0' is not a number from 1 to 65535"},
        {Program::Client, {"localhost", "65536"}, "PORT: '65536' is not a number from 1 to 65535"},
        {Program::Client, {"localhost", "-1"}, "PORT: '-1' is not a number from 1 to 65535"},
        {Program::Client, {"localhost", "x"}, "PORT: 'x' is not a number from 1 to 65535"},
        {Program::Client, {"localhost", "1", "extra"}, "unexpected argument 'extra'"},
        {Program::Client, {"--tcp=yes", "localhost"}, "--tcp takes no value"},
        // A flag takes no value at all, not even an empty one or "true".
        {Program::Server, {"--udp="}, "--udp takes no value"},
        {Program::Server, {"--tcp=true"}, "--tcp takes no value"},
        // --port takes the next argument whatever it looks like.
        {Program::Server, {"--port", "--udp"}, "--port: '--udp' is not a number from 0 to 65535"},
        {Program::Server, {"--port", ""}, "--port: '' is not a number from 0 to 65535"},
        {Program::Server, {"--port", "5", "--port"}, "--port needs a number"},
        {Program::Server, {""}, "unexpected argument ''"},
        {Program::Server, {"-"}, "unexpected argument '-'"},
        {Program::Server, {"--bogus=1"}, "unknown option '--bogus=1'"},
        {Program::Client, {"--port=5", "localhost"}, "unknown option '--port=5'"},
        {Program::Client, {"localhost", ""}, "PORT: '' is not a number from 1 to 65535"},
        // The order of the checks: the first stray argument, then a value
        // given to a flag, then both protocols, then the numbers.
        {Program::Client, {"a", "b", "c", "--bogus"}, "unexpected argument 'c'"},
        {Program::Client, {"a", "--bogus", "b", "c"}, "unknown option '--bogus'"},
        {Program::Server, {"--udp", "--tcp", "--bogus"}, "unknown option '--bogus'"},
        {Program::Server, {"--udp", "--tcp=1", "--udp=1"}, "--udp takes no value"},
        {Program::Server, {"--tcp=1", "--udp", "--tcp"}, "--tcp takes no value"},
        {Program::Server,
         {"--port", "x", "--udp", "--tcp"},
         "--udp and --tcp cannot be used together"},
        {Program::Client, {"--udp=1", "localhost", "0"}, "--udp takes no value"},
        {Program::Server, {"--log"}, "--log needs a file name"},
        {Program::Client, {"--log="}, "--log needs a file name"},
        {Program::Server, {"--timestamps=1"}, "--timestamps takes no value"},
        // The secret never comes from the command line.
        {Program::Server,
         {"--secure=hunter2"},
         "--secure takes no value: the secret comes from CHAT_SECRET or is asked for"},
        {Program::Client,
         {"--secure=", "localhost"},
         "--secure takes no value: the secret comes from CHAT_SECRET or is asked for"},
        {Program::Client, {"--secure", "--udp"}, "HOST is missing"},
        // The client dials out and needs no forwarding.
        {Program::Client, {"--public", "localhost"}, "unknown option '--public'"},
        {Program::Server, {"--public=yes"}, "--public takes no value"},
        {Program::Server, {"-4", "-6"}, "-4 and -6 cannot be used together"},
        {Program::Client, {"-6", "::1", "-4"}, "-4 and -6 cannot be used together"},
        {Program::Client, {"localhost", "-46"}, "PORT: '-46' is not a number from 1 to 65535"},
        {Program::Client, {"localhost", "-5"}, "PORT: '-5' is not a number from 1 to 65535"},
        {Program::Server, {"-5"}, "unknown option '-5'"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::string(Name(c.program)) + Show(c.args));
        Parsed parsed = Parse(c.program, c.args);
        EXPECT_EQ(parsed.exitStatus, 2);
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, std::string(Name(c.program)) + ": " + c.message + "\nTry '" +
                                  Name(c.program) + " --help' for more.\n");
    }
}

TEST(CommandLine, HelpPrintsTheUsageWhateverElseIsGiven)
{
    // Help must win wherever it stands, over mistakes before it as well as after it. In {"--port",
    // "x", "--udp=1", "-h"} two errors come first, and still the result is the usage with status
    // 0. So the parser cannot return at the first mistake without having looked for help. Beside
    // --version, given after it in the row here, help wins too.
    const struct {
        Program program;
        std::vector<std::string> args;
    } cases[] = {
        {Program::Server, {"--help"}},
        {Program::Server, {"-h"}},
        {Program::Server, {"--udp", "--tcp", "--help"}},
        {Program::Server, {"--help", "--bogus"}},
        {Program::Server, {"--help", "--version"}},
        {Program::Client, {"--help"}},  // no HOST needed
        {Program::Client, {"--udp", "-h"}},
        {Program::Client, {"localhost", "0", "--help"}},
        {Program::Server, {"--port", "x", "--udp=1", "-h"}},
        {Program::Server, {"-hx"}},  // -h with letters after it
        {Program::Client, {"a", "b", "c", "--bogus", "--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.program)) + Show(c.args));
        Parsed parsed = Parse(c.program, c.args);
        EXPECT_EQ(parsed.exitStatus, 0);
        // The usage was asked for, so it belongs in out; after a mistake the same text goes to
        // err.
        EXPECT_EQ(parsed.out, Usage(c.program));
        EXPECT_EQ(parsed.err, "");
    }
}

TEST(CommandLine, UsageNamesItsOwnProgram)
{
    const std::string server = Usage(Program::Server);
    const std::string client = Usage(Program::Client);
    EXPECT_EQ(server.rfind("Usage: chat-server [--udp | --tcp] [-4 | -6] [--port N] [--secure]\n"
                           "                   [--public] [--timestamps] [--log FILE]\n",
                           0),
              0u)
        << server;
    EXPECT_EQ(
        client.rfind("Usage: chat-client [--udp | --tcp] [-4 | -6] [--secure] [--timestamps]\n"
                     "                   [--log FILE] HOST [PORT]\n",
                     0),
        0u)
        << client;
    EXPECT_EQ(server.find("chat-client"), std::string::npos);
    EXPECT_EQ(client.find("chat-server"), std::string::npos);
    EXPECT_EQ(client.find("--port"), std::string::npos);
}

// regex_match must cover the whole string, so the build's version has to be two or three numbers
// joined by dots: "1.2" and "1.2.3" pass, but a suffix such as "-rc1" does not.
TEST(CommandLine, VersionPrintsTheNameAndTheBuildsVersion)
{
    // The mains pass CHAT_VERSION, which the build defines from the CMake
    // project's version.
    EXPECT_TRUE(std::regex_match(CHAT_VERSION, std::regex("[0-9]+\\.[0-9]+(\\.[0-9]+)?")))
        << CHAT_VERSION;
    for (Program program : {Program::Server, Program::Client}) {
        // The second and third lists hold mistakes that would give status 2 by themselves: an
        // unknown option, a value given to a flag, and too many operands. Beside --version they
        // must have no effect, whether they stand before or after it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--version"},
              {"--udp", "--version", "--bogus"},
              {"--version", "--udp=1", "--tcp", "a", "b", "c"}}) {
            SCOPED_TRACE(std::string(Name(program)) + Show(args));
            Parsed parsed = Parse(program, args);
            EXPECT_EQ(parsed.exitStatus, 0);
            // CHAT_VERSION is joined to the literals around it at compile time, so the build has
            // to define it as a string literal. The server's expected line is "chat-server ", the
            // version and a newline.
            EXPECT_EQ(parsed.out, std::string(Name(program)) + " " CHAT_VERSION "\n");
            EXPECT_EQ(parsed.err, "");
        }
        // Passes a version other than the build's, which shows that the text printed is the
        // argument of ParseCommandLine and not a constant compiled into the parser. The suffix
        // also shows that the parser prints the string as given, without demanding the numeric
        // form checked above.
        EXPECT_EQ(Parse(program, {"--version"}, "7.8.9-rc1").out,
                  std::string(Name(program)) + " 7.8.9-rc1\n");
    }
}

}  // namespace
