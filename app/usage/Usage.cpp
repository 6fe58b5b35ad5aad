/*
 * Builds the two texts as new strings; only the usage error ends in a newline, so version callers
 * add their own.
 */
#include "Usage.h"

namespace nakazy {

std::string versionLine(std::string_view program)
{
    return std::string(program) + " " + NAKAZY_VERSION;
}

std::string usageErrorText(std::string_view program, std::string_view problem,
                           std::string_view usage)
{
    return std::string(program) + ": " + std::string(problem) +
           "\nВикористання: " + std::string(usage) + "; спробуйте --help\n";
}

} // namespace nakazy
