// A socket as the platform's wait and the socket layer both know it.
#pragma once

#include <cstdint>

namespace sock {

// A socket handle, wide enough for a Winsock SOCKET and a POSIX descriptor.
using Handle = std::uintptr_t;
constexpr Handle INVALID_HANDLE = ~Handle{0};

}  // namespace sock
