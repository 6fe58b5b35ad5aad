#include "SettingsFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

namespace nakazy::remote {

namespace {

constexpr const char* kBlanks = " \t\r";

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool isName(const std::string& text)
{
    return !text.empty() && text.front() != '-' &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") == std::string::npos;
}

std::string whyUnreadable(int error)
{
    switch (error) {
    case ENOENT:
        return "такого файлу немає";
    case EACCES:
        return "немає дозволу на читання";
    case EISDIR:
        return "це тека";
    default:
        return "не вдається прочитати";
    }
}

} // namespace

std::string placeOf(const std::string& file, int line)
{
    return file + ":" + std::to_string(line);
}

SettingsFileContents readSettingsFile(const std::string& file)
{
    // A folder opens as a file whose reads fail.
    if (std::error_code error; std::filesystem::is_directory(file, error))
        return SettingsFileError{file + ": " + whyUnreadable(EISDIR)};
    errno = 0;
    std::ifstream in(file);
    if (!in)
        return SettingsFileError{file + ": " + whyUnreadable(errno)};
    std::vector<Setting> settings;
    std::map<std::string, int> lineOf;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const std::string content = trimmed(text);
        if (content.empty() || content.front() == '#')
            continue;
        const auto equals = content.find('=');
        const std::string name =
            equals == std::string::npos ? content : trimmed(content.substr(0, equals));
        if (equals == std::string::npos || !isName(name))
            return SettingsFileError{placeOf(file, line) +
                                     ": рядок не має вигляду «назва = значення»."};
        if (const auto earlier = lineOf.find(name); earlier != lineOf.end())
            return SettingsFileError{placeOf(file, line) + ": «" + name + "» уже задано в рядку " +
                                     std::to_string(earlier->second) + "."};
        lineOf[name] = line;
        settings.push_back({name, trimmed(content.substr(equals + 1)), line});
    }
    if (in.bad())
        return SettingsFileError{file + ": " + whyUnreadable(EIO)};
    return settings;
}

} // namespace nakazy::remote
