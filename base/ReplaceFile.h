#pragma once

#include "Status.h"

#include <filesystem>
#include <string_view>
#include <sys/types.h>

// A small file of settings or state replaced whole: written beside it, given its mode, then
// renamed over it, so that a reader finds the old text or the new one and never half of one.
namespace nakazy {

Status replaceFile(const std::filesystem::path& file, std::string_view text, mode_t mode);

} // namespace nakazy
