/*
 * Reads a settings file line by line into Settings that keep their line number and section. Each
 * line is trimmed, then tested as blank, comment, section and setting in that order, so the later
 * tests can count on content that is not empty. The first fault gives up the whole file: a caller
 * gets either all the settings or one SettingsFileError.
 */
#include "SettingsFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

namespace nakazy::remote {

namespace {

// With \r among the blanks, a file with Windows line ends reads the same.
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

SettingsFileError unreadable(const std::string& file, int error)
{
    const std::string why = whyUnreadable(error);
    return {SettingsFileError::Kind::Unreadable, 0, 0, {}, why, file + ": " + why};
}

bool isComment(const std::string& content, SettingsShape shape)
{
    return content.front() == '#' || (shape == SettingsShape::Sections && content.front() == ';');
}

bool isSectionLine(const std::string& content, SettingsShape shape)
{
    // A lone "[" fails the last test, so a section line has at least two characters and size() - 2
    // in readSettingsFile cannot wrap round.
    return shape == SettingsShape::Sections && content.front() == '[' && content.back() == ']';
}

} // namespace

std::string placeOf(const std::string& file, int line)
{
    return file + ":" + std::to_string(line);
}

SettingsFileContents readSettingsFile(const std::string& file, SettingsShape shape)
{
    // A folder opens as a file whose reads fail.
    if (std::error_code error; std::filesystem::is_directory(file, error))
        return unreadable(file, EISDIR);
    // Cleared so that an error left by an earlier call is not taken for the reason this file did
    // not open.
    errno = 0;
    std::ifstream in(file);
    if (!in)
        return unreadable(file, errno);
    std::vector<Setting> settings;
    std::map<std::pair<std::string, std::string>, int> lineOf; // by section and name
    std::string section;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const std::string content = trimmed(text);
        if (content.empty() || isComment(content, shape))
            continue;
        if (isSectionLine(content, shape)) {
            section = trimmed(content.substr(1, content.size() - 2));
            continue;
        }
        // The first "=" splits the line: "key = a=b" is key with the value "a=b".
        const auto equals = content.find('=');
        const std::string name =
            equals == std::string::npos ? content : trimmed(content.substr(0, equals));
        if (equals == std::string::npos || !isName(name)) {
            const std::string what = "рядок не має вигляду «назва = значення».";
            return SettingsFileError{SettingsFileError::Kind::NotASetting, line, 0, {}, what,
                                     placeOf(file, line) + ": " + what};
        }
        // Every reader of a value takes it as a C string: a NUL would cut it without a word.
        if (content.find('\0', equals) != std::string::npos) {
            const std::string what = "значення «" + name +
                                     "» містить нульовий байт (NUL), який непомітно обрізав би "
                                     "його.";
            return SettingsFileError{SettingsFileError::Kind::NotASetting, line, 0, name, what,
                                     placeOf(file, line) + ": " + what};
        }
        // emplace leaves an existing entry alone, so earlier->second is the line that gave the
        // name first. The section is part of the key, so another section may use the name again.
        const auto [earlier, fresh] = lineOf.emplace(std::pair{section, name}, line);
        if (!fresh) {
            const std::string what =
                "«" + name + "» уже задано в рядку " + std::to_string(earlier->second) + ".";
            return SettingsFileError{
                SettingsFileError::Kind::GivenTwice, line, earlier->second, name, what,
                placeOf(file, line) + ": " + what};
        }
        // An empty value is kept here; whether it will do is for the caller to judge.
        settings.push_back({name, trimmed(content.substr(equals + 1)), line, section});
    }
    // getline ends the loop at the end of the file and on a failed read alike. bad() tells the
    // failure, and the settings read so far are dropped.
    if (in.bad())
        return unreadable(file, EIO);
    return settings;
}

} // namespace nakazy::remote
