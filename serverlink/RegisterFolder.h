#pragma once

#include <string>

// Where a register lives on this machine and how one is made: a folder that holds a global
// directory, a database whose records hold 1 MiB, and a before-image journal.
namespace nakazy {

// The register's namespace, the last part of its default folder.
inline constexpr const char* kNamespace = "USER";

// $XDG_DATA_HOME/nakazy/USER, else ~/.local/share/nakazy/USER.
std::string defaultRegisterFolder();

// The global directory file of the register in `folder`.
std::string globalDirectoryIn(const std::string& folder);

// Makes sure `folder` holds a register. Creates what is missing (also the folder) and leaves
// what exists alone, an existing database above all; safe when several processes start at
// once. Returns "" or a report of what failed.
std::string ensureRegister(const std::string& folder);

// The register a program on this machine works on.
struct LocalRegister
{
    std::string globalDirectory; // what gtmgbldir names for GT.M
    std::string report;          // "" or why the register cannot be had
};

// The register gtmgbldir names when it is set (nothing is made then), else the one in
// defaultRegisterFolder(), made on first use.
LocalRegister openLocalRegister();

} // namespace nakazy
