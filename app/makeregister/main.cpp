// nakazy-makeregister [--group GROUP] FOLDER: makes an empty register (global directory,
// database, journal) in FOLDER, as the program does on first use; prints the global
// directory's absolute path. The register is its owner's alone (folder 0700, files 0600), or with
// --group shared by the members of GROUP (folder 2770, files 660 of that group).
#include "RegisterFolder.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    nakazy::RegisterSharing sharing;
    std::size_t next = 0;
    if (arguments.size() == 3 && arguments[0] == "--group") {
        sharing.group = arguments[1];
        next = 2;
    }
    if (arguments.size() != next + 1 || (next != 0 && sharing.group.empty())) {
        std::cerr << "usage: nakazy-makeregister [--group GROUP] FOLDER\n";
        return 2;
    }
    const std::string& folder = arguments[next];
    if (const std::string report = nakazy::ensureRegister(folder, sharing); !report.empty()) {
        std::cerr << report << '\n';
        return 1;
    }
    // Absolute, as gtmgbldir must be to name the same register from any folder.
    std::cout << nakazy::globalDirectoryIn(std::filesystem::absolute(folder).lexically_normal())
              << '\n';
    return 0;
}
