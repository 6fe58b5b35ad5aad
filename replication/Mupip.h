#pragma once

#include "gtm/Tools.h"

#include <cstdint>
#include <string>
#include <vector>

// GT.M's tools run on a replicated register, as every file of the room runs them: in the
// register's folder, with its global directory and its instance file named.
namespace nakazy::replication {

std::string mupip();

// The global directory of the register in `folder`.
std::string globalDirectoryOf(const std::string& folder);

// A tool on the register in `folder`, run in that folder, with `environment` beyond this
// process's and `input` on its standard input.
detail::GtmToolRun runOn(const std::string& folder, const std::vector<std::string>& argv,
                         std::vector<std::string> environment = {}, const std::string& input = {});

// The -log= option of GT.M's replication server `server` ("source", "receiver"): its log is
// FOLDER/replication-SERVER.log (logFileOf).
std::string logOption(const std::string& folder, const char* server);
std::string logFileOf(const std::string& folder, const char* server);

// The last error GT.M wrote into the log `log` beyond its first `from` bytes (what one start
// wrote): the line's text from its message's name on (GT.M's error or fatal severity); "" when
// it wrote none.
std::string lastGtmErrorIn(const std::string& log, std::uintmax_t from);

// A number of the register's database header (mupip dumpfhead's `field`, "sgmnt_data.…"); -1
// when it cannot be read.
long long headerNumber(const std::string& folder, const std::string& field);

// The sequence number the register's next transaction gets, from its database's header
// (GT.M's reg_seqno, the same on both hosts when they are in step); -1 when it cannot be read.
long long nextSequenceNumber(const std::string& folder);

} // namespace nakazy::replication
