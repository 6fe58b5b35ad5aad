/*
 * Works out where a register's GT.M files lie in its folder, runs tools on them and picks answers
 * out of the text they leave. runOn adds the instance file to the environment and hands the rest
 * to runGtmToolFor. Server logs are scanned for errors, and database numbers are parsed from a
 * header dump. Nothing is cached, so each number asked for costs one run of mupip.
 */
#include "Mupip.h"

#include "register/Layout.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nakazy::replication {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Named for every tool: mupip's rollback and instance commands do not read the global
// directory's name of it.
std::string instanceVariable(const std::string& folder)
{
    return "gtm_repl_instance=" + (fs::path(folder) / kInstanceFileName).string();
}

} // namespace

std::string mupip()
{
    return gtmTool("mupip");
}

std::string globalDirectoryOf(const std::string& folder)
{
    return (fs::path(folder) / kGlobalDirectoryName).string();
}

GtmToolRun runOn(const std::string& folder, const std::vector<std::string>& argv,
                 std::vector<std::string> environment, const std::string& input)
{
    environment.push_back(instanceVariable(folder));
    return runGtmToolFor(argv, input, globalDirectoryOf(folder), {folder, -1, environment});
}

std::string logFileOf(const std::string& folder, const char* server)
{
    return (fs::path(folder) / ("replication-" + std::string(server) + ".log")).string();
}

std::string logOption(const std::string& folder, const char* server)
{
    return "-log=" + logFileOf(folder, server);
}

// Reads on from `from` to the end and keeps the latest match, so a log that cannot be opened or
// has nothing new gives "". In "x %GTM-E-ABC" the "-E-" is at 6 and the "%" at 2, so the result
// starts at "%GTM"; a "-E-" without that "%" four places before is passed over.
std::string lastGtmErrorIn(const std::string& log, std::uintmax_t from)
{
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(from));
    // A message's facility is "%" and three letters, then its severity: E (error), F (fatal).
    constexpr std::size_t kFacility = 4;
    std::string last;
    for (std::string line; std::getline(in, line);)
        for (const char* severity : {"-E-", "-F-"})
            if (const auto at = line.find(severity);
                at != std::string::npos && at >= kFacility && line[at - kFacility] == '%')
                last = line.substr(at - kFacility);
    return last;
}

long long headerNumber(const std::string& folder, const std::string& field)
{
    const GtmToolRun header =
        runGtmToolFor({mupip(), "dumpfhead", "-file", (fs::path(folder) / kDatabaseName).string()},
                      "", globalDirectoryOf(folder));
    // The value follows the label's opening quote and is read as hexadecimal, up to the closing
    // quote: 1F gives 31.
    const std::string label = "record(\"" + field + "\")=\"";
    const auto at = header.output.find(label);
    if (!header.succeeded() || at == std::string::npos)
        return -1;
    return std::strtoll(header.output.c_str() + at + label.size(), nullptr, 16);
}

long long nextSequenceNumber(const std::string& folder)
{
    return headerNumber(folder, "sgmnt_data.reg_seqno");
}

} // namespace nakazy::replication
