/*
 * Drives one TLS connection as a state machine: `proceed` takes it from the look-up through TCP to
 * the handshake, while `wanted_` and `polled` tell the caller's poll what would let it go on. A
 * failure that ends the attempt passes through `ended`, which frees the socket and the SSL object
 * but keeps the outcome and the texts. `finishFirst` is the waiting loop around this, for one
 * connection or several. Once connected, `write` and `read` do their own waiting on the same
 * non-blocking socket, until `closed_` shuts them off.
 */
#include "TlsClient.h"

#include "TlsTexts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

bool isAddress(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

using Addresses = std::vector<std::vector<unsigned char>>;

// The host's addresses as the system's resolver orders them; nothing when it has none.
std::optional<Addresses> resolve(const std::string& host, std::uint16_t port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is in digits, so no service name is looked up. With AI_NUMERICHOST added no name
    // server is asked either, and `begin` can call this without a thread.
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return std::nullopt;
    Addresses addresses;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        // Copied, since the list and its addresses are gone after freeaddrinfo.
        const auto* bytes = reinterpret_cast<const unsigned char*>(each->ai_addr);
        addresses.emplace_back(bytes, bytes + each->ai_addrlen);
    }
    freeaddrinfo(found);
    return addresses;
}

// As Qt's sockets do: a write to a connection the server has closed fails rather than ending
// the process.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, nullptr);
    });
}

} // namespace

// A name looked up in a thread of its own, which says it is done on an eventfd that the
// connection's wait watches with the rest; a resolver that does not answer costs no more than
// the wait, and the thread finishes on its own after it.
struct TlsClient::Lookup
{
    std::mutex mutex;
    bool finished = false;
    std::optional<Addresses> addresses;
    UniqueFd done{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    static std::shared_ptr<Lookup> start(const std::string& host, std::uint16_t port)
    {
        auto lookup = std::make_shared<Lookup>();
        // The thread holds its own reference to the Lookup and copies of the arguments, so `abort`
        // may drop `lookup_`, or the client be destroyed, while getaddrinfo still runs.
        std::thread([lookup, host, port] {
            std::optional<Addresses> found = resolve(host, port, 0);
            {
                const std::lock_guard lock(lookup->mutex);
                lookup->addresses = std::move(found);
                lookup->finished = true;
            }
            // Written only after `finished` is set and the lock released, so that whoever the
            // eventfd wakes finds the result.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(lookup->done.get(), &one, sizeof one);
        }).detach();
        return lookup;
    }
};

TlsClient::TlsClient(const ClientTls& tls) : tls_(tls) {}

TlsClient::~TlsClient()
{
    abort();
}

// Serves also as the reset before a new connection and the clean-up after a failure, so it must
// work in every phase and when called twice. `error_`, `untrusted_` and `outcome_` are left for
// the caller to read.
void TlsClient::abort()
{
    // SSL_free does not close a descriptor given by SSL_set_fd, hence the separate close.
    if (ssl_)
        SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    closed_ = true;
    lookup_.reset();
    addresses_.clear();
    wanted_ = 0;
    phase_ = Phase::Idle;
}

bool TlsClient::up() const
{
    // A failed connection is in phase Done too, but without `ssl_`; one that broke later keeps its
    // `ssl_` but has `closed_` set.
    return ssl_ && !closed_ && phase_ == Phase::Done;
}

// A connection that failed keeps only its words for why.
TlsClient::Connected TlsClient::ended(Connected how)
{
    if (how != Connected::Yes)
        abort();
    // Set after `abort`, which puts the phase back to Idle.
    phase_ = Phase::Done;
    outcome_ = how;
    wanted_ = 0;
    return how;
}

// What every connection begins with; false when the TLS settings cannot be used.
bool TlsClient::beginAnew(const std::string& host)
{
    abort();
    error_.clear();
    untrusted_.clear();
    alerted_ = false;
    outcome_ = Connected::InProgress;
    host_ = host;
    // The failure told when there was no address to try at all.
    tcpFailure_ = ECONNREFUSED;
    ignoreBrokenPipes();
    if (tls_.context() && tls_.setupError().isEmpty())
        return true;
    error_ = tls_.context() ? tls_.setupError() : detail::openSslErrors();
    ended(Connected::Broken);
    return false;
}

void TlsClient::begin(const std::string& host, std::uint16_t port)
{
    if (!beginAnew(host))
        return;
    if (!isAddress(host)) {
        lookup_ = Lookup::start(host, port);
        phase_ = Phase::LookingUp;
        wanted_ = POLLIN;
        return;
    }
    // Digits need no name server, so the caller is not held up. A failure leaves the list empty,
    // and the first `proceed` then reports NoConnection; it does not wait for an event, as
    // `wanted_` is still 0.
    addresses_ = resolve(host, port, AI_NUMERICHOST).value_or(Addresses{});
    phase_ = Phase::Connecting;
}

void TlsClient::begin(UniqueFd connected, const std::string& host)
{
    if (!beginAnew(host))
        return;
    fd_ = connected.release();
    // On a blocking descriptor SSL_connect and the reads would wait inside the call, past the
    // deadline. The other flags are kept.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    phase_ = Phase::Connecting; // made already: its handshake begins at once
}

pollfd TlsClient::polled() const
{
    const int fd = phase_ == Phase::LookingUp && lookup_ ? lookup_->done.get() : fd_;
    return {fd, wanted_, 0};
}

TlsClient::Connected TlsClient::proceed(short ready)
{
    if (phase_ == Phase::Done || phase_ == Phase::Idle)
        return outcome_;
    // Errors and hang-ups count though not asked for: a refused connection shows as POLLERR, and
    // the next step finds out why. With `wanted_` 0 the step is taken whatever `ready` says.
    if (wanted_ != 0 && (ready & (wanted_ | POLLERR | POLLHUP | POLLNVAL)) == 0)
        return Connected::InProgress;
    switch (phase_) {
    case Phase::LookingUp: {
        std::unique_lock lock(lookup_->mutex);
        if (!lookup_->finished)
            return Connected::InProgress;
        std::optional<Addresses> found = std::move(lookup_->addresses);
        // The mutex is part of the Lookup, which reset destroys if the thread has already let go
        // of it, so it must be unlocked first.
        lock.unlock();
        lookup_.reset();
        if (!found) {
            error_ = detail::qtText("QHostInfoAgent", "Host not found");
            return ended(Connected::NoConnection);
        }
        addresses_ = std::move(*found);
        phase_ = Phase::Connecting;
        return tryNextAddress();
    }
    case Phase::Connecting:
        return fd_ < 0 ? tryNextAddress() : afterTcp();
    case Phase::Handshaking:
        return handshakeStep();
    case Phase::Idle:
    case Phase::Done:
        break;
    }
    return outcome_;
}

// Each address of the host in turn, as Qt's socket tries them; the last one's failure is told.
TlsClient::Connected TlsClient::tryNextAddress()
{
    // Goes round only for failures that show at once. A connect under way leaves with POLLOUT
    // wanted, and if it fails later `afterTcp` comes back for the rest of the list. With a first
    // address refused and a second unreachable, the second's text is told.
    while (!addresses_.empty()) {
        const std::vector<unsigned char> address = std::move(addresses_.front());
        addresses_.erase(addresses_.begin());
        const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.data());
        fd_ = socket(socketAddress->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            tcpFailure_ = errno;
            continue;
        }
        if (::connect(fd_, socketAddress, static_cast<socklen_t>(address.size())) == 0)
            return afterTcp();
        if (errno == EINPROGRESS) {
            wanted_ = POLLOUT;
            return Connected::InProgress;
        }
        tcpFailure_ = errno;
        close(fd_);
        fd_ = -1;
    }
    if (error_.isEmpty())
        error_ = detail::socketErrorText(tcpFailure_);
    return ended(Connected::NoConnection);
}

TlsClient::Connected TlsClient::afterTcp()
{
    // A socket turns writable whether its background connect succeeded or failed; SO_ERROR tells
    // which, as 0 or the errno.
    int failure = 0;
    socklen_t size = sizeof failure;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
        failure = errno;
    if (failure != 0) {
        tcpFailure_ = failure;
        close(fd_);
        fd_ = -1;
        return tryNextAddress();
    }
    const int noDelay = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return startHandshake();
}

TlsClient::Connected TlsClient::connect(const std::string& host, std::uint16_t port,
                                        const QDeadlineTimer& deadline)
{
    begin(host, port);
    return finish(deadline);
}

TlsClient::Connected TlsClient::finish(const QDeadlineTimer& deadline)
{
    TlsClient* const self = this;
    // Unlike `finishFirst` itself, which leaves connections under way to be resumed, this tears
    // the connection down.
    if (!finishFirst(std::span(&self, 1), deadline))
        return ended(Connected::TimedOut);
    return outcome_;
}

// Each round calls `proceed` before waiting: the first, with zeroed events, starts what needs no
// wait, and a connection completed just at the deadline still counts. The lowest index wins when
// several have ended. One that ended earlier is returned again at once, so a caller waiting for
// the others must take it out of `connections`.
std::optional<std::size_t> finishFirst(std::span<TlsClient* const> connections,
                                       const QDeadlineTimer& deadline,
                                       const std::function<bool()>& stopped,
                                       std::chrono::milliseconds step)
{
    std::vector<pollfd> polled(connections.size());
    for (;;) {
        for (std::size_t k = 0; k < connections.size(); ++k)
            if (connections[k]->proceed(polled[k].revents) != TlsClient::Connected::InProgress)
                return k;
        if (stopped && stopped())
            return std::nullopt;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return std::nullopt;
        // remainingTime is negative for a deadline that never passes. With 250 ms left and a
        // `step` of 1000 the wait is 250; without a deadline it is 1000.
        const qint64 wait = left < 0 ? step.count() : std::min<qint64>(left, step.count());
        for (std::size_t k = 0; k < connections.size(); ++k)
            polled[k] = connections[k]->polled();
        if (poll(polled.data(), polled.size(), static_cast<int>(wait)) < 0) {
            if (errno != EINTR)
                return std::nullopt;
            for (pollfd& each : polled)
                each.revents = 0;
        }
    }
}

TlsClient::Wait TlsClient::waitFor(short events, const QDeadlineTimer& deadline)
{
    pollfd watched{fd_, events, 0};
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return Wait::TimedOut;
        const int ready = poll(&watched, 1, left < 0 ? -1 : static_cast<int>(left));
        // POLLERR and POLLHUP count as Ready too: the OpenSSL call that follows meets the error
        // and gives its reason.
        if (ready > 0)
            return (watched.revents & POLLNVAL) != 0 ? Wait::Failed : Wait::Ready;
        if (ready == 0)
            return Wait::TimedOut;
        if (errno != EINTR)
            return Wait::Failed;
    }
}

// OpenSSL calls this for handshake progress as well as alerts. SSL_CB_READ_ALERT is two bits, one
// shared with sent alerts, hence the comparison with the whole mask. `value` has the level in its
// high byte: 0x0228 is level 2 (fatal), alert 40 (handshake failure), while a close_notify,
// 0x0100, is a warning and is passed over.
void TlsClient::infoCallback(const SSL* ssl, int where, int value)
{
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value >> 8) != SSL3_AL_FATAL)
        return;
    auto* client = static_cast<TlsClient*>(SSL_get_app_data(ssl));
    if (!client)
        return;
    client->alerted_ = true;
    if (client->toldAlert_) {
        const char* description = SSL_alert_desc_string_long(value);
        client->toldAlert_(description && *description ? QString::fromLatin1(description)
                                                       : QStringLiteral("no description provided"));
    }
}

TlsClient::Connected TlsClient::startHandshake()
{
    phase_ = Phase::Handshaking;
    wanted_ = 0;
    ssl_ = SSL_new(tls_.context());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        error_ = detail::openSslErrors();
        return ended(Connected::Broken);
    }
    // The static `infoCallback` finds its client by this pointer, so the object must stay in place
    // while `ssl_` lives.
    SSL_set_app_data(ssl_, this);
    SSL_set_info_callback(ssl_, &TlsClient::infoCallback);
    // The server's name (or address) must be the certificate's; a name goes out as SNI too.
    if (isAddress(host_)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host_.c_str());
        SSL_set1_host(ssl_, host_.c_str());
    }
    return handshakeStep();
}

TlsClient::Connected TlsClient::handshakeStep()
{
    // Called again after each wait, it resumes where it stopped; either direction may be what it
    // needs next.
    const int result = SSL_connect(ssl_);
    if (result == 1) {
        closed_ = false;
        lastRead_ = Clock::now();
        return ended(Connected::Yes);
    }
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        wanted_ = POLLIN;
        return Connected::InProgress;
    case SSL_ERROR_WANT_WRITE:
        wanted_ = POLLOUT;
        return Connected::InProgress;
    default:
        return handshakeFailed(result);
    }
}

// Goes from the most exact reason to the least: a failed verification, then an alert noted by
// `infoCallback`, then whatever `noteClosed` can tell. All is read before `ended` frees `ssl_`.
// Each path empties the error queue, which belongs to the thread: leftovers would mislead a later
// SSL_get_error.
TlsClient::Connected TlsClient::handshakeFailed(int result)
{
    if (const long verified = SSL_get_verify_result(ssl_); verified != X509_V_OK) {
        ERR_clear_error();
        untrusted_ = detail::untrustedText(verified);
        return ended(Connected::ServerNotTrusted);
    }
    if (alerted_) {
        ERR_clear_error();
        return ended(Connected::AlertReceived);
    }
    noteClosed(SSL_get_error(ssl_, result));
    // Only OpenSSL's own strings begin so and get Qt's sentence around them; a system error's text
    // stays as it is.
    if (error_.startsWith(QLatin1String("error:")))
        error_ = detail::qtText("QSslSocket", "Error during SSL handshake: %1").arg(error_);
    return ended(Connected::Broken);
}

void TlsClient::noteClosed(int sslError)
{
    // Saved first, as the calls below may change errno.
    const int systemError = errno;
    closed_ = true;
    switch (sslError) {
    case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        error_ = detail::qtText("QSslSocket", "The TLS/SSL connection has been closed");
        break;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        error_ = detail::socketErrorText(systemError);
        break;
    default: {
        const QString errors = detail::openSslErrors();
        error_ = errors.isEmpty() ? detail::socketErrorText(systemError) : errors;
    }
    }
}

// Io::Done means here only that the socket is ready and the same OpenSSL call is to be tried
// again.
TlsClient::Io TlsClient::afterFailedCall(int result, const QDeadlineTimer& deadline)
{
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        const Wait waited = waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
        if (waited == Wait::Ready)
            return Io::Done;
        if (waited == Wait::TimedOut)
            return Io::TimedOut;
        closed_ = true;
        error_ = detail::socketErrorText(errno);
        return Io::Closed;
    }
    noteClosed(error);
    return Io::Closed;
}

TlsClient::Io TlsClient::write(std::string_view bytes, const QDeadlineTimer& deadline)
{
    if (!up())
        return Io::Closed;
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t written = 0;
        // After a wait `done` has not moved, so the retry passes the same pointer and length, as
        // OpenSSL requires by default. Empty `bytes` never get here.
        const int result = SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &written);
        if (result == 1) {
            done += written;
            continue;
        }
        if (const Io next = afterFailedCall(result, deadline); next != Io::Done)
            return next;
    }
    return Io::Done;
}

// A wait before each read that the records at hand cannot serve: no read is tried in vain.
TlsClient::Io TlsClient::read(char* into, std::size_t size, const QDeadlineTimer& deadline)
{
    if (!up())
        return Io::Closed;
    std::size_t have = 0;
    // Poll cannot see bytes OpenSSL has already taken off the socket; waiting for them could last
    // until the deadline with the answer at hand.
    bool mustWait = SSL_has_pending(ssl_) == 0;
    while (have < size) {
        if (mustWait) {
            const Wait waited = waitFor(POLLIN, deadline);
            if (waited == Wait::TimedOut)
                return Io::TimedOut;
            if (waited == Wait::Failed) {
                closed_ = true;
                error_ = detail::socketErrorText(errno);
                return Io::Closed;
            }
        }
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl_, into + have, size - have, &got);
        if (result == 1) {
            have += got;
            mustWait = SSL_has_pending(ssl_) == 0;
            continue;
        }
        const int error = SSL_get_error(ssl_, result);
        // What came held no application data, such as a session ticket, or only part of a record.
        if (error == SSL_ERROR_WANT_READ) {
            mustWait = true;
            continue;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            if (const Io next = afterFailedCall(result, deadline); next != Io::Done)
                return next;
            mustWait = false;
            continue;
        }
        noteClosed(error);
        return Io::Closed;
    }
    lastRead_ = Clock::now();
    return Io::Done;
}

bool TlsClient::quiet()
{
    if (!up())
        return false;
    char next = 0;
    // Looks without taking anything. EAGAIN means nothing has arrived, the usual idle case, which
    // ends here without SSL_peek; 0 means the server closed its side, and SSL_peek below finds the
    // reason.
    const ssize_t waiting = recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && SSL_has_pending(ssl_) == 0)
        return true;
    // Something came, or the connection ended: records that carry no answer (the server's
    // session tickets) leave it quiet, a close or an answer nobody asked for does not.
    const int result = SSL_peek(ssl_, &next, 1);
    if (result > 0)
        return false;
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ)
        return true;
    noteClosed(error);
    return false;
}

} // namespace nakazy::remote
