#pragma once

#include "Layout.h"
#include "base/Status.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// How the parts of a register folder are made, for the folder's start and its maintenance
// (restore).
namespace nakazy::detail {

// Gives `path` the register's mode and, for a shared register, its group.
Status setMode(const std::filesystem::path& path, mode_t mode, std::optional<gid_t> group);

// Makes the folders of `folder` that are missing: the register's own with the register's
// mode, those above it for the owner (and, for a shared register, its group to pass through).
Status makeFolders(const std::filesystem::path& folder, const RegisterModes& modes,
                   std::optional<gid_t> group);

// Whether the folder holds the register's journal or any of its older generations.
bool anyJournal(const std::filesystem::path& folder);

// Makes the parts of a register that are missing, under the folder's lock. An existing
// database is never made anew: it holds the orders, and a lost journal or global directory is
// no reason to drop them; a lost database is no reason to start an empty one either.
Status completeRegister(const std::filesystem::path& folder, const RegisterModes& modes,
                        std::optional<gid_t> group);

// The folder of a global directory gtmgbldir names, when it is one of this program's
// registers (nakazy.gld in its folder); "" otherwise.
std::string folderOfNamed(const std::string& globalDirectory);

// The group of a folder shared by a group (see modesOf), nothing for an owner's folder.
std::optional<gid_t> groupOfShared(const std::filesystem::path& folder);

} // namespace nakazy::detail
