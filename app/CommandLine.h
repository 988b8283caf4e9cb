// The command line of both programs: what it sets, and what to print and
// which status to end with when it asks for help or the version or is wrong.
// No I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Protocol.h"

enum class Program { Server, Client };

struct Options {
    // Unset when the dialogue is to ask.
    std::optional<Protocol> protocol;
    // Host byte order; unset when the dialogue is to ask. The server's
    // "--port 0" arrives here as DEFAULT_PORT, as the dialogue's 0 does.
    std::optional<std::uint16_t> port;
    // The client's HOST as typed: an IPv4 or IPv6 address, or a name.
    std::string host;
    // -4 or -6: the one address family to use.
    Families families = Families::Both;
    // The client was started without a host or a protocol: the dialogue
    // asks for the address, the protocol and the port.
    bool ask = false;
    // --timestamps: each line shown begins with the local time.
    bool timestamps = false;
    // --log FILE: the transcript's file, as given.
    std::optional<std::string> log;
    // --secure: the chat is encrypted and authenticated with a shared
    // secret, which never comes from the command line.
    bool secure = false;
    // The host's --public: it asks its router to forward its port from
    // the internet to it for this run.
    bool publicPort = false;

    bool operator==(const Options&) const = default;
};

struct Parsed {
    Options options;
    // Set when the program is to print `out` to standard output and `err` to
    // standard error and end with this status instead of running: 0 after
    // --help or --version, 2 for a bad command line.
    std::optional<int> exitStatus;
    std::string out;
    std::string err;
};

// argv[0] is skipped; the messages name the program by its fixed name.
// version is what --version prints after the name: the mains pass
// CHAT_VERSION, the project's version, which the build defines.
Parsed ParseCommandLine(Program program, int argc, const char* const argv[],
                        std::string_view version);

// What --help prints.
std::string Usage(Program program);
