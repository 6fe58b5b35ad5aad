#pragma once

#include <string>

// Where the link's namespace "USER" lives and how a register is made for it.
namespace nakazy {

inline constexpr const char* kNamespace = "USER";
inline constexpr const char* kGlobalDirectoryName = "nakazy.gld";

// $XDG_DATA_HOME/nakazy/USER, else ~/.local/share/nakazy/USER.
std::string defaultNamespaceFolder();

// Makes sure `folder` holds a register: global directory, database whose records hold 1 MiB,
// before-image journal. Creates what is missing (also the folder) and leaves what exists
// alone, an existing database above all; safe when several processes start at once.
// Returns "" or a report of what failed.
std::string ensureRegister(const std::string& folder);

// The global directory file of a register made by ensureRegister.
std::string globalDirectoryIn(const std::string& folder);

// The GT.M environment of this process (gtm_dist, UTF-8 mode, call-in table, routines,
// global directory) set before the engine starts; children inherit it. Honours gtmgbldir
// and gtmroutines when they are set. Returns "" or a report of what is wrong.
std::string prepareGtmEnvironment();

} // namespace nakazy
