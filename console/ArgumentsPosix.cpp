/*
 * Copies the argc strings of argv unchanged, byte for byte.
 */
#include "Arguments.h"

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, const char* const argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
