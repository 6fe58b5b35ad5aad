#include "PreparedTls.h"

#include <QtGlobal>
#include <cstring>
#include <sys/stat.h>

namespace nakazy::remote {

namespace {

bool sameTime(const timespec& one, const timespec& other)
{
    return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

// Qt's TLS backend, loaded in a process without a QCoreApplication, ties its unloading to the
// application's end by a connection to the application, which is null here; Qt says so on the
// standard error, which is the server's log. The backend stays loaded as long as the process,
// which is what is wanted here: that one warning is not let into the log while the
// configuration is made. Any other message goes on as before.
class QuietBackendLoad
{
public:
    QuietBackendLoad() { previous_ = qInstallMessageHandler(&QuietBackendLoad::filter); }
    ~QuietBackendLoad() { qInstallMessageHandler(previous_); }
    QuietBackendLoad(const QuietBackendLoad&) = delete;
    QuietBackendLoad& operator=(const QuietBackendLoad&) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && std::strcmp(context.category, "qt.core.qobject.connect") == 0)
            return;
        // Qt hands back its own default handler where none was installed: never null.
        if (previous_)
            previous_(type, context, text);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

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
        return *setup_;
    const QuietBackendLoad quiet;
    setup_ = tlsConfiguration(files_);
    kept_ = setup_->problem.kind == TlsProblem::Kind::None;
    if (kept_)
        // Qt's look at the system's certificate folders (which it makes once a process, even
        // where the authorities are given) is made here too, with the backend's other start.
        QSslConfiguration::defaultConfiguration();
    marks_ = now;
    return *setup_;
}

} // namespace nakazy::remote
