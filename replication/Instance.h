#pragma once

#include "base/Status.h"

#include <string>

// GT.M's replication instance of a register: its instance file beside the global directory
// (named in it, so that every process on the register finds it), and replication on in its
// database.
namespace nakazy {

// GT.M's instance file of the register in `folder`, beside its global directory.
std::string instanceFileIn(const std::string& folder);

// Turns replication on for the register in `folder` when it is off: the instance file named
// `instance` (and named in the global directory, so that every process on the register finds
// it), replication on in the database. A register replicated already keeps its instance file;
// one of another name is refused. Needs the register closed (the start's lock).
Status makeReplicated(const std::string& folder, const std::string& instance);

} // namespace nakazy
