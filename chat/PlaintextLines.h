// Secure mode's authentic plaintexts shown as any plain message is: each
// is one whole message, decoded into the lines it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Message.h"
#include "Transport.h"

class PlaintextLines {
public:
    void Show(const std::vector<std::uint8_t>& plain, Transport::News& news)
    {
        decoder.Feed(reinterpret_cast<const char*>(plain.data()), static_cast<int>(plain.size()),
                     decoded);
        for (const std::string& line : decoded)
            news.Message(line);
        decoded.clear();
    }

private:
    MessageDecoder decoder{false};
    std::vector<std::string> decoded;
};
