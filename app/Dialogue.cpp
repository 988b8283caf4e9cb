#include "Dialogue.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Protocol.h"

namespace {

enum class Reply { Number, NotNumber, End };

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

// The next line that is not blank, without the spaces around it.
bool ReadLine(LineInput& in, std::string& line)
{
    do {
        if (!in.ReadLine(line))
            return false;
    } while (IsBlank(line));
    const char* spaces = " \t\r\f\v";
    line.erase(line.find_last_not_of(spaces) + 1);
    line.erase(0, line.find_first_not_of(spaces));
    return true;
}

// Reads the next non-blank line as a whole decimal number. Each answer takes
// its whole line, so nothing the operator typed after it is left behind to
// become a chat message.
Reply ReadNumber(LineInput& in, long long& value)
{
    std::string line;
    if (!ReadLine(in, line))
        return Reply::End;

    const char* start = line.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || !IsBlank(end))
        return Reply::NotNumber;
    return Reply::Number;
}

// Shows the prompt until the answer is a number from lowest to highest;
// false when the input ends first.
bool AskNumber(LineInput& in, TextOutput& out, const std::string& prompt, long long& value,
               long long lowest, long long highest)
{
    for (;;) {
        out.Write(prompt);
        Reply reply = ReadNumber(in, value);
        if (reply == Reply::End)
            return false;
        if (reply == Reply::Number && value >= lowest && value <= highest)
            return true;
    }
}

}  // namespace

bool AskProtocol(LineInput& in, TextOutput& out, Protocol& protocol, std::string_view banner)
{
    const std::string menu = std::string(banner) +
                             "\nSelect Protocol\n"
                             "    0 = UDP\n"
                             "    1 = TCP\n\n"
                             "  Choice: ";
    long long value = 0;
    if (!AskNumber(in, out, menu, value, 0, 1))
        return false;
    protocol = value == 0 ? Protocol::Udp : Protocol::Tcp;
    return true;
}

bool AskPort(LineInput& in, TextOutput& out, std::uint16_t& port)
{
    const std::string prompt =
        "Enter port number (Use 0 for default " + std::to_string(DEFAULT_PORT) + "): ";
    long long value = 0;
    if (!AskNumber(in, out, prompt, value, 0, 65535))
        return false;
    port = value == 0 ? DEFAULT_PORT : static_cast<std::uint16_t>(value);
    return true;
}

bool AskAddress(LineInput& in, TextOutput& out, std::string& address)
{
    out.Write("\nServer address: ");
    return ReadLine(in, address);
}
