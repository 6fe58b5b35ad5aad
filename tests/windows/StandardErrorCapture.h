/*
 * Points descriptor 2 at a temporary file while the object lives, so that whatever writes to
 * standard error in this process lands there, then restores the descriptor and writes the content
 * on. text() can be read at any time in between, and logLines() picks out of it the lines carrying
 * this process's id.
 */
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace nakazy::test {

// Standard error, written to a file while the tests run; what it held is passed on at the end.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        char name[] = "/tmp/nakazy-stderr-XXXXXX";
        file_ = mkstemp(name);
        // The open descriptor keeps the file usable without its name, and nothing stays in /tmp
        // even after a crash.
        unlink(name);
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
    std::string text() const
    {
        std::string all;
        char buffer[4096];
        for (off_t at = 0;;) {
            // pread leaves the file offset alone; descriptor 2 shares it, and moving it would make
            // later output overwrite earlier text.
            const ssize_t n = pread(file_, buffer, sizeof buffer, at);
            if (n <= 0)
                return all;
            all.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }
    // The program's log lines (logFailure), in order.
    QStringList logLines() const
    {
        static const QRegularExpression logLine(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\S+\\[%1\\]: ")
                .arg(getpid()));
        QStringList lines;
        for (const QString& line : QString::fromStdString(text()).split(u'\n'))
            if (logLine.match(line).hasMatch())
                lines << line;
        return lines;
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

} // namespace nakazy::test
