#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::test {

// Standard error, written to a file while the object lives; what it held is passed on at the end.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        char name[] = "/tmp/nakazy-stderr-XXXXXX";
        file_ = mkstemp(name);
        unlink(name);
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_, STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        const std::string all = text();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(file_);
        (void)!write(STDERR_FILENO, all.data(), all.size());
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::string text() const
    {
        std::string all;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(file_, buffer, sizeof buffer, at);
            if (n <= 0)
                return all;
            all.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }
    // JOURNAL_STREAM as systemd would set it for this standard error: "DEVICE:INODE".
    std::string journalStream() const
    {
        struct stat status
        {
        };
        fstat(file_, &status);
        return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

} // namespace nakazy::test
