#include "Transport.h"

#include "MessageDisplay.h"

void Transport::News::Message(std::string_view text)
{
    shown.push_back({LineKind::Received, MakeVisible(text)});
}
