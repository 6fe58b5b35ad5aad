// nakazy-makeregister FOLDER: makes an empty register (global directory, database, journal)
// in FOLDER, as the program does on first use; prints the global directory's path.
#include "RegisterFolder.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: nakazy-makeregister FOLDER\n";
        return 2;
    }
    if (const std::string report = nakazy::ensureRegister(argv[1]); !report.empty()) {
        std::cerr << report << '\n';
        return 1;
    }
    std::cout << nakazy::globalDirectoryIn(argv[1]) << '\n';
    return 0;
}
