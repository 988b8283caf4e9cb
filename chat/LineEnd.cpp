#include "LineEnd.h"

#include <cstring>

void LineEnd::Heard(const char* data, std::int32_t count)
{
    if (count <= 0)
        return;
    const bool nul = std::memchr(data, '\0', static_cast<std::size_t>(count)) != nullptr;
    heardNul = nul || (stream && heardNul);
    // Over a stream a read may end inside a line: only one that ends with
    // the line's end says how the peer ends them.
    const bool endsLine = data[count - 1] == '\n';
    if (!stream || endsLine || heardNul)
        speaksLines = endsLine && !heardNul;
}
