/*
 * Checks how a network status number is turned into a sentence. A status packs two values: the low
 * 16 bits choose the leading text and the high 16 bits an error number that chooses the detail
 * after it. The first test mixes both halves, including values that have no text; the other two
 * hold one half fixed and go through the texts of the other.
 */
#include <gtest/gtest.h>

#include "NetStatus.h"

namespace {

// The code is a complete status in the first test, but in the last only an error number, which is
// packed there with a kind.
struct Case {
    NetStatus code;
    const char* text;
};

TEST(DescribeError, BuildsLeadingTextAndDetail)
{
    // For example, 0x27750001 splits into 0x2775, which is 10101, and kind 1, giving the general
    // text and "Remote has disconnected". Kind 12 has no text of its own and reads as unknown, yet
    // its detail is still shown. An error number without a text, such as 10035, leaves the line
    // ending after the colon. The last case is negative as a signed number, so its high half must
    // not disturb the kind.
    const Case cases[] = {
        {0, "No errors reported"},
        {2, "Network init failed: "},
        {MakeStatus(10048, NetErrorKind::Bind), "Bind failed: Address is already in use"},
        {0x27750001, "General network error: Remote has disconnected"},
        {(10061 << 16) + 12, "Unknown network error: Connection refused by target"},
        {static_cast<NetStatus>(0x0000FFFF), "Unknown network error: "},
        {MakeStatus(10035, NetErrorKind::General), "General network error: "},
        {MakeStatus(0, NetErrorKind::InvalidSocket), "Invalid socket: "},
        {MakeStatus(11001, NetErrorKind::General), "General network error: Host not found"},
        {MakeStatus(11004, NetErrorKind::DomainNotFound),
         "Domain not found: Valid name, no data record of requested type"},
        {static_cast<NetStatus>(0xFFFF0001u), "General network error: "},
    };
    // The code is printed in hex on failure, where the two halves can be read apart.
    for (const Case& c : cases)
        EXPECT_EQ(DescribeError(c.code), c.text) << "code 0x" << std::hex << c.code;
}

TEST(DescribeError, EveryKindHasItsLeadingText)
{
    const char* kinds[] = {
        "No errors reported",      "General network error: ",   "Network init failed: ",
        "Invalid socket: ",        "Get host by name failed: ", "Bind failed: ",
        "Connect failed: ",        "Port already in use: ",     "Domain not found: ",
        "Unknown network error: ",
    };
    // A bare kind is a status whose error number is 0, so only the leading text appears. The
    // array's order is therefore the numbering of the kinds, from 0 to 9, and a new kind needs
    // both a row in its place and a higher bound here.
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_EQ(DescribeError(kind), kinds[kind]) << "kind " << kind;
}

TEST(DescribeError, EveryErrorNumberHasItsDetailText)
{
    const Case rows[] = {
        {10004, "A blocking operation was interrupted"},
        {10013, "Socket access permission violation"},
        {10022, "Invalid argument"},
        {10024, "Too many open sockets"},
        {10037, "Operation in progress"},
        {10038, "Operation on non-socket"},
        {10039, "Address missing"},
        {10040, "Message bigger than buffer"},
        {10047, "Address incompatible with protocol"},
        {10048, "Address is already in use"},
        {10049, "Address not valid in current context"},
        {10050, "Network is down"},
        {10051, "Network unreachable"},
        {10052, "Connection broken during operation"},
        {10053, "Connection aborted by host software"},
        {10054, "Connection reset by remote host"},
        {10055, "Insufficient buffer space"},
        {10056, "Connect request on already connected socket"},
        {10057, "Socket not connected or address not specified"},
        {10058, "Socket already shut down"},
        {10060, "Operation timed out"},
        {10061, "Connection refused by target"},
        {10062, "Cannot translate name"},
        {10063, "Name too long"},
        {10064, "Destination host down"},
        {10065, "Host unreachable"},
        {10091, "Network cannot initialize, system unavailable"},
        {10093, "Network has not been initialized"},
        {10101, "Remote has disconnected"},
        {11001, "Host not found"},
        {11002, "Nonauthoritative host not found"},
        {11003, "This is a nonrecoverable error"},
        {11004, "Valid name, no data record of requested type"},
    };
    // The kind stays Connect throughout, so a mismatch points to the detail text of the number
    // printed with it.
    for (const Case& row : rows) {
        EXPECT_EQ(DescribeError(MakeStatus(row.code, NetErrorKind::Connect)),
                  std::string("Connect failed: ") + row.text)
            << "error " << row.code;
    }
}

}  // namespace
