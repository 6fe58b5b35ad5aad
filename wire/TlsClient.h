#pragma once

#include "ClientTls.h"
#include "base/UniqueFd.h"

#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using SSL = struct ssl_st;

// A workstation's TLS connection to a register server, on OpenSSL itself and with no event
// loop: a run is one write of its request, one wait and, for an answer that fits the read
// buffer, one read. The settings are those of the remote link (Tls.h): TLS 1.3 only, the
// office authority as the only trust, the server's name checked against its certificate,
// this workstation's certificate offered. What fails is told in Qt's own (translated) words,
// as Qt's socket told it.
//
// The connection is made without blocking: the name's look-up, the TCP connection and the
// handshake each go on as far as they can whenever `proceed` is called, so that a caller can
// wait on several connections at once and stop waiting between its polls (finishFirst).
namespace nakazy::remote {

class TlsClient
{
public:
    // `tls` must outlive the connection.
    explicit TlsClient(const ClientTls& tls);
    ~TlsClient();

    enum class Connected
    {
        Yes,
        InProgress,       // under way: wait for pollFd() to be ready, then proceed
        NoConnection,     // no TCP connection (refused, unreachable, no such host)
        TimedOut,         // the deadline passed first
        ServerNotTrusted, // the server's certificate was not accepted: untrustedBecause()
        AlertReceived,    // the server ended the handshake with a fatal alert: see onFatalAlert
        Broken,           // anything else: errorText()
    };
    // Begins a connection to `host` (a name or an address): a name is looked up in a thread of
    // its own, the addresses are tried in turn.
    void begin(const std::string& host, std::uint16_t port);
    // Begins the handshake on a TCP connection to `host` made already.
    void begin(UniqueFd connected, const std::string& host);
    // Goes on as far as it can without waiting; `ready`: the events poll saw on pollFd() (0
    // for none seen). InProgress until the connection is made or has failed.
    Connected proceed(short ready);
    // What to wait for before proceeding.
    pollfd polled() const;
    // What the last proceed came to.
    Connected outcome() const { return outcome_; }

    // begin, then waits until the connection is made or has failed, by `deadline`.
    Connected connect(const std::string& host, std::uint16_t port, const QDeadlineTimer& deadline);
    // Waits on a connection begun until it is made or has failed (TimedOut at the deadline).
    Connected finish(const QDeadlineTimer& deadline);

    // Called with OpenSSL's description of a fatal alert the server sends (as QSslSocket's
    // alertReceived had it): with TLS 1.3 a refused certificate comes so, at the first read.
    void onFatalAlert(std::function<void(const QString&)> told) { toldAlert_ = std::move(told); }

    enum class Io
    {
        Done,
        TimedOut,
        Closed, // the server closed the connection, or it broke: errorText()
    };
    // Hands all of `bytes` to the system.
    Io write(std::string_view bytes, const QDeadlineTimer& deadline);
    // Reads exactly `size` bytes; nothing past them is taken from the connection's TLS records.
    Io read(char* into, std::size_t size, const QDeadlineTimer& deadline);

    // Whether the connection is up, as far as this side has seen.
    bool up() const;
    // Whether it is up and nothing has come on it since the last read: a server that closed it
    // meanwhile (its idle time-out, a restart) is seen here, since the close waits to be read.
    // Costs a call into the system.
    bool quiet();
    // When the last read was done.
    std::chrono::steady_clock::time_point lastReadAt() const { return lastRead_; }

    // Why it failed or broke, in Qt's words; and why the server was not trusted.
    const QString& errorText() const { return error_; }
    const QString& untrustedBecause() const { return untrusted_; }

    // Closes the connection at once, without TLS's goodbye.
    void abort();

    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

private:
    struct Lookup;
    enum class Phase
    {
        Idle,
        LookingUp,
        Connecting,
        Handshaking,
        Done,
    };
    enum class Wait
    {
        Ready,
        TimedOut,
        Failed,
    };
    Wait waitFor(short events, const QDeadlineTimer& deadline);
    bool beginAnew(const std::string& host);
    Connected ended(Connected how);
    Connected tryNextAddress();
    Connected afterTcp();
    Connected startHandshake();
    Connected handshakeStep();
    Connected handshakeFailed(int result);
    // After an OpenSSL call that did not succeed: what to wait for to go on, or Closed.
    Io afterFailedCall(int result, const QDeadlineTimer& deadline);
    void noteClosed(int sslError);
    static void infoCallback(const SSL* ssl, int where, int value);

    const ClientTls& tls_;
    Phase phase_ = Phase::Idle;
    Connected outcome_ = Connected::InProgress;
    std::string host_;
    std::shared_ptr<Lookup> lookup_;
    std::vector<std::vector<unsigned char>> addresses_; // those not yet tried (sockaddr)
    int tcpFailure_ = 0;                                // the last address's failure
    short wanted_ = 0; // the events proceed waits for; 0: go on at once
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool closed_ = true;
    bool alerted_ = false; // a fatal alert came during the handshake
    QString error_;
    QString untrusted_;
    std::function<void(const QString&)> toldAlert_;
    std::chrono::steady_clock::time_point lastRead_{};
};

// Proceeds with each of `connections` (each begun), waiting on them all at once, until one of
// them is made or has failed: its index. Nothing once `deadline` has passed or `stopped` says so
// (asked before each wait, which lasts `step` at most); the connections are then still under
// way, to be waited on again.
std::optional<std::size_t> finishFirst(std::span<TlsClient* const> connections,
                                       const QDeadlineTimer& deadline,
                                       const std::function<bool()>& stopped = {},
                                       std::chrono::milliseconds step = std::chrono::hours(1));

} // namespace nakazy::remote
