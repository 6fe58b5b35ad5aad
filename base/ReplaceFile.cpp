/*
 * Writes the text to a sibling file and renames it over the target.
 */
#include "ReplaceFile.h"

#include <fstream>
#include <sys/stat.h>

namespace nakazy {

Status replaceFile(const std::filesystem::path& file, std::string_view text, mode_t mode)
{
    const std::filesystem::path made = file.string() + ".new";
    {
        // The block closes the stream, so buffered text is out before the rename.
        std::ofstream out(made, std::ios::trunc);
        out << text;
        if (!out)
            return Status::failed("не вдалося записати " + made.string());
    }
    // Comes before the rename, so that readers do not meet the file with its creation mode.
    chmod(made.c_str(), mode);
    std::error_code error;
    std::filesystem::rename(made, file, error);
    if (error)
        return Status::failed("не вдалося записати " + file.string() + ": " + error.message());
    return Status::done();
}

} // namespace nakazy
