#pragma once

#include "wire/Tls.h"

#include <array>
#include <ctime>
#include <optional>
#include <sys/types.h>

namespace nakazy::remote {

// The server's TLS configuration, made in the supervisor before a connection's fork and kept
// while its three files stay as they were, so that each connection's process inherits Qt's TLS
// backend loaded, its look at the system's certificate folders done and the files parsed,
// rather than doing all three after its fork. A file changed on disk (replaced, rewritten,
// its mode or owner changed) is read again for the next connection, as each connection read
// them before; a configuration with a problem is never kept, so each connection meets it anew
// and the log tells it as it did. Neither Qt nor OpenSSL starts a thread for any of this: the
// supervisor forks with its one thread.
class PreparedTls
{
public:
    explicit PreparedTls(TlsFiles files);

    // The configuration as the files are now.
    const TlsSetup& current();
    // Read them again for the next connection whatever their marks say (a reload).
    void forget() { kept_ = false; }

private:
    // What says a file is the same as when it was read.
    struct FileMark
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        mode_t mode = 0;
        bool present = false;

        bool operator==(const FileMark& other) const;
    };
    using Marks = std::array<FileMark, 3>;

    Marks marksNow() const;

    TlsFiles files_;
    Marks marks_{};
    bool kept_ = false;
    std::optional<TlsSetup> setup_; // made at the first call, Qt's backend with it
};

} // namespace nakazy::remote
