/*
 * Scans a list from the environment, cached at the first call, for an entry equal to the whole
 * name.
 */
#include "platform/speedtricks.h"

#include <cstdlib>
#include <string>

bool SpeedTrickOn(std::string_view Name) {
    // Copied once: the environment may change later, the tricks' choice not.
    static const std::string off = [] {
        const char* v = std::getenv("ZYN_SPEED_TRICKS_OFF");
        return std::string(v ? v : "");
    }();
    std::string_view rest = off;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == Name) return false;
        if (comma == std::string_view::npos) break;
        // With "heaproom,itempools", comma is 8, so dropping 9 characters leaves "itempools".
        rest.remove_prefix(comma + 1);
    }
    return true;
}
