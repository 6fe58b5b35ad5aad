#include "PreparedTls.h"

#include <sys/stat.h>

namespace nakazy::remote {

namespace {

bool sameTime(const timespec& one, const timespec& other)
{
    return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

} // namespace

bool PreparedTls::FileMark::operator==(const FileMark& other) const
{
    return present == other.present && device == other.device && inode == other.inode &&
           size == other.size && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed) && mode == other.mode;
}

PreparedTls::PreparedTls(TlsFiles files) : files_(std::move(files)) {}

PreparedTls::Marks PreparedTls::marksNow() const
{
    Marks marks{};
    const std::array<const std::string*, 3> paths{&files_.ca, &files_.certificate, &files_.key};
    for (std::size_t index = 0; index < paths.size(); ++index) {
        struct stat status
        {
        };
        if (stat(paths[index]->c_str(), &status) != 0)
            continue;
        marks[index] = {
            status.st_dev,  status.st_ino, status.st_size, status.st_mtim, status.st_ctim,
            status.st_mode, true};
    }
    return marks;
}

const TlsSetup& PreparedTls::current()
{
    const Marks now = marksNow();
    if (kept_ && now == marks_)
        return setup_;
    setup_ = tlsConfiguration(files_);
    kept_ = setup_.problem.kind == TlsProblem::Kind::None;
    if (kept_)
        // Qt's look at the system's certificate folders (which it makes once a process, even
        // where the authorities are given) is made here too, with the backend's other start.
        QSslConfiguration::defaultConfiguration();
    marks_ = now;
    return setup_;
}

} // namespace nakazy::remote
