/*
 * Derives what the rest of the program needs to know about a register folder from the folder
 * itself. The mode bits decide whether its files are the owner's or a group's, and the file names
 * alone give the age order of old journals, without opening them or reading their times. Nothing
 * is kept between calls.
 */
#include "Layout.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGenerationPrefix = "nakazy.mjl_";

bool allDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// GT.M's time stamp of a generation and its "_N", or nothing for another name.
std::optional<std::pair<std::string, long>> generationOrder(const std::string& name)
{
    if (!name.starts_with(kGenerationPrefix))
        return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(kGenerationPrefix.size());
    // substr clamps, so a short name gives a short stamp and the size check rejects it. For
    // "nakazy.mjl_2024001123045_2" the stamp is "2024001123045", the suffix "_2" and the result's
    // number 2.
    const std::string_view stamp = rest.substr(0, 13);
    if (stamp.size() != 13 || !allDigits(stamp))
        return std::nullopt;
    const std::string_view suffix = rest.substr(13);
    // -1 sorts the plain name before any "_N" of the same second.
    if (suffix.empty())
        return std::pair{std::string(stamp), -1L};
    // At most nine digits pass, so std::stol cannot overflow; a bare "_" fails because allDigits
    // rejects empty text.
    if (suffix[0] != '_' || !allDigits(suffix.substr(1)) || suffix.size() > 10)
        return std::nullopt;
    return std::pair{std::string(stamp), std::stol(std::string(suffix.substr(1)))};
}

} // namespace

std::string journalOnOption(const fs::path& journal)
{
    std::string option =
        "-journal=enable,on,before,autoswitchlimit=" + std::to_string(kJournalSwitchBlocks);
    if (!journal.empty())
        option += ",file=" + journal.string();
    return option;
}

RegisterModes modesOf(const fs::path& folder)
{
    struct stat st
    {
    };
    return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IRWXG) == S_IRWXG ? kGroupModes
                                                                               : kOwnerModes;
}

std::vector<fs::path> journalGenerations(const fs::path& folder)
{
    std::vector<std::pair<std::pair<std::string, long>, fs::path>> found;
    // A folder that cannot be opened gives an empty list, not an exception.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (auto order = generationOrder(entry.path().filename().string()))
            found.emplace_back(std::move(*order), entry.path());
    // Numbers compare as numbers, so "_10" comes after "_9".
    std::sort(found.begin(), found.end());
    std::vector<fs::path> generations;
    for (auto& [order, path] : found)
        generations.push_back(std::move(path));
    return generations;
}

} // namespace nakazy::detail
