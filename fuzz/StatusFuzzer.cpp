// Describes arbitrary status codes: the text always starts with a kind's
// leading text and, after it, holds nothing but a known detail text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NetStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(NetStatus))
        return 0;
    NetStatus code;
    std::memcpy(&code, data, sizeof code);
    std::string text = DescribeError(code);

    unsigned kind = StatusKind(code);
    std::string lead = DescribeError(static_cast<NetStatus>(kind > 8 ? 9 : kind));
    if (text.compare(0, lead.size(), lead) != 0)
        std::abort();
    std::string detail = text.substr(lead.size());
    std::string alone = DescribeError(MakeStatus(StatusErrorNumber(code), NetErrorKind::General));
    if (detail != alone.substr(std::strlen("General network error: ")))
        std::abort();
    if (code == 0 && text != "No errors reported")
        std::abort();
    return 0;
}
