/*
 * The pair's settings and role are kept as plain NAME=VALUE text, while whether the register is
 * replicated is asked of the database header through mupip. Writing replaces the whole record, so
 * a caller changing one value must pass the others too, as readPairRecord returns them.
 */
#include "PairRecord.h"

#include "Layout.h"
#include "base/ReplaceFile.h"
#include "gtm/Tools.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace nakazy {

std::map<std::string, std::string> readPairRecord(const std::string& folder)
{
    std::map<std::string, std::string> values;
    std::ifstream in(fs::path(folder) / kPairRecordName);
    // The first '=' splits the line, so a value may contain more of them. Lines without one, such
    // as the heading, are skipped, and a repeated name keeps its last value.
    for (std::string line; std::getline(in, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

Status writePairRecord(const std::string& folder, const std::map<std::string, std::string>& values)
{
    std::string text = "# nakazy-server's replication settings and the register's role (nakazy-cli "
                       "promote)\n";
    // Nothing is escaped: a name must not contain '=', and neither part a line break, or it reads
    // back differently.
    for (const auto& [name, value] : values)
        text += name + '=' + value + '\n';
    return replaceFile(fs::path(folder) / kPairRecordName, text, 0600);
}

bool isReplicated(const std::string& folder)
{
    using namespace detail;
    const fs::path database = fs::path(folder) / kDatabaseName;
    const GtmToolRun header =
        runGtmToolFor({gtmTool("mupip"), "dumpfhead", "-file", database.string()}, "",
                      (fs::path(folder) / kGlobalDirectoryName).string());
    // False also when mupip fails, so it does not prove that replication is off.
    return header.succeeded() && toolSaid(header, "record(\"sgmnt_data.repl_state\")=1\n");
}

std::optional<ReplicationRole> recordedRole(const std::string& folder)
{
    const std::map<std::string, std::string> record = readPairRecord(folder);
    const auto role = record.find("role");
    if (role == record.end())
        return std::nullopt;
    // Any value but "primary", even an empty one, counts as standby.
    return role->second == "primary" ? ReplicationRole::Primary : ReplicationRole::Standby;
}

} // namespace nakazy
