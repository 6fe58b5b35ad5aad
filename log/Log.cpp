#include "Log.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace nakazy {

void logLines(std::string_view text)
{
    const std::string prefix = std::string(program_invocation_short_name) + ": ";
    std::string entry;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        entry += prefix;
        entry.append(text.substr(start, end - start));
        entry += '\n';
        start = end + 1;
    }
    std::fputs(entry.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace nakazy
