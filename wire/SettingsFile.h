#pragma once

#include <string>
#include <variant>
#include <vector>

// A program's settings file, as administrators write postgresql.conf: one `name = value` a
// line, blanks around either ignored, a line whose first character other than a blank is `#`
// a comment, blank lines ignored. Nothing is quoted or escaped: the value is the rest of the
// line, so a path may hold any character but a line break.
namespace nakazy::remote {

struct Setting
{
    std::string name;
    std::string value;
    int line = 0;
};

struct SettingsFileError
{
    std::string message; // Ukrainian, beginning with "FILE: " or "FILE:LINE: "
};

using SettingsFileContents = std::variant<std::vector<Setting>, SettingsFileError>;

// The file's settings in the order written. A name is letters, digits and '-' (an option's
// name without its "--"); one given twice is an error, as is any line of another shape.
SettingsFileContents readSettingsFile(const std::string& file);

// "FILE:LINE", how an error names a setting's place.
std::string placeOf(const std::string& file, int line);

} // namespace nakazy::remote
