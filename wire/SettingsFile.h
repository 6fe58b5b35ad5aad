#pragma once

#include <string>
#include <variant>
#include <vector>

// A program's settings file, as administrators write postgresql.conf: one `name = value` a
// line, blanks around either ignored, a line whose first character other than a blank is `#`
// a comment, blank lines ignored. Nothing is quoted or escaped: the value is the rest of the
// line, so a path may hold any character but a line break and a NUL (refused). A workstation's
// server.conf has the shape of an INI file besides: `[section]` lines, and `;` comments.
namespace nakazy::remote {

struct Setting
{
    std::string name;
    std::string value;
    int line = 0;
    std::string section = {}; // "" before any `[section]` line, and in a file without them
};

struct SettingsFileError
{
    enum class Kind
    {
        Unreadable, // the file cannot be read at all
        NotASetting,
        GivenTwice,
    };
    Kind kind = Kind::Unreadable;
    int line = 0;        // where, for a line's error
    int earlier = 0;     // GivenTwice: the line that gave the setting first
    std::string name;    // GivenTwice: the setting's name
    std::string what;    // why, without the place
    std::string message; // Ukrainian, beginning with "FILE: " or "FILE:LINE: "
};

using SettingsFileContents = std::variant<std::vector<Setting>, SettingsFileError>;

enum class SettingsShape
{
    Plain,    // nakazy-server's settings
    Sections, // a workstation's server.conf: a name is once per section
};

// The file's settings in the order written. A name is letters, digits and '-' (an option's
// name without its "--"); one given twice is an error, as is any line of another shape.
SettingsFileContents readSettingsFile(const std::string& file,
                                      SettingsShape shape = SettingsShape::Plain);

// "FILE:LINE", how an error names a setting's place.
std::string placeOf(const std::string& file, int line);

} // namespace nakazy::remote
