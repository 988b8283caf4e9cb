#include "NoticeFlood.h"

std::string Counted(int count, const char* thing)
{
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string RefusedSummary(int held, const char* who)
{
    return "Refused " + Counted(held, who) + " in the last second";
}

std::string ConnectedSummary(int held)
{
    return Counted(held, "more client") + " connected in the last second";
}

std::string MoreSummary(int held, const std::string& line)
{
    return std::to_string(held) + " more \"" + line + "\" in the last second";
}
