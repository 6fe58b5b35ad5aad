// Stands in for the web browser: appends one line to the file named by NAKAZY_BROWSER_LOG,
// its arguments joined by a tab, so a test sees every start and what it was given.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* log = std::getenv("NAKAZY_BROWSER_LOG");
    if (!log)
        return 2;
    std::string line;
    for (int index = 1; index < argc; ++index) {
        if (index > 1)
            line += '\t';
        line += argv[index];
    }
    line += '\n';
    std::FILE* file = std::fopen(log, "a");
    if (!file)
        return 1;
    // One write of the whole line, appended, so starts running side by side do not mix.
    std::fwrite(line.data(), 1, line.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
