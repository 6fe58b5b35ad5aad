// The key exchange both ends of the link choose: X25519 wherever the other end allows it (a
// P-384 exchange costs a loopback handshake about four times as much), and still a handshake
// with a peer that allows only another.
#include "RemoteTestSupport.h"
#include "tests/support/TestRegister.h"
#include "wire/ClientTls.h"
#include "wire/Tls.h"
#include "wire/TlsClient.h"

#include <QSslSocket>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nakazy {
namespace {

using test::ServerProcess;

struct SslContextFree
{
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree
{
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;
using Ssl = std::unique_ptr<SSL, SslFree>;

// An OpenSSL context of the test's own with the files and the groups given (OpenSSL's names).
SslContext contextOf(const SSL_METHOD* method, const remote::TlsFiles& files, const char* groups)
{
    SslContext context(SSL_CTX_new(method));
    EXPECT_TRUE(context);
    EXPECT_EQ(SSL_CTX_set1_groups_list(context.get(), groups), 1) << groups;
    EXPECT_EQ(SSL_CTX_load_verify_locations(context.get(), files.ca.c_str(), nullptr), 1);
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(context.get(), files.certificate.c_str()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), files.key.c_str(), SSL_FILETYPE_PEM), 1);
    return context;
}

int loopbackSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    return fd;
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The group of a workstation's handshake with the server, the workstation offering `groups`
// and sending its key share for the first of them.
int groupWithServer(const ServerProcess& server, const char* groups)
{
    const SslContext context =
        contextOf(TLS_client_method(), test::certificates().workstation(), groups);
    const int fd = loopbackSocket();
    const sockaddr_in address = loopback(server.port());
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Ssl ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), fd);
    SSL_set_verify(ssl.get(), SSL_VERIFY_PEER, nullptr);
    SSL_set1_host(ssl.get(), "localhost");
    const int group =
        SSL_connect(ssl.get()) == 1 ? static_cast<int>(SSL_get_negotiated_group(ssl.get())) : 0;
    SSL_shutdown(ssl.get());
    close(fd);
    return group;
}

TEST(TlsKeyExchange, theServerAsksForX25519WhereTheWorkstationAllowsIt)
{
    test::TestRegister::start();
    ServerProcess server;
    struct Case
    {
        const char* offered; // the first the key share's group
        int chosen;
    };
    const Case cases[] = {
        // The share for a group the server does not take: it asks again for its own first.
        {"P-521:P-384:X25519", NID_X25519},
        // A share it takes is taken, without another round trip.
        {"P-384:P-256:X25519", NID_secp384r1},
        // A workstation that allows no other exchange is still served.
        {"P-256", NID_X9_62_prime256v1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groupWithServer(server, c.offered), c.chosen) << c.offered;
}

// The group a server of the test's own agrees on with a client, the server allowing P-384
// first (as this machine's OpenSSL settings have it) but taking the share it is sent.
// `connectClient` makes the client's handshake to the port given and says whether it was made.
int groupAgreedWith(const std::function<bool(std::uint16_t)>& connectClient)
{
    const SslContext context =
        contextOf(TLS_server_method(), test::certificates().server(), "P-384:X25519");
    const int listening = loopbackSocket();
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listening, 1), 0);
    EXPECT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int group = 0;
    std::thread serverSide([&] {
        const int fd = accept(listening, nullptr, nullptr);
        if (fd < 0)
            return;
        Ssl ssl(SSL_new(context.get()));
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) == 1)
            group = static_cast<int>(SSL_get_negotiated_group(ssl.get()));
        SSL_shutdown(ssl.get());
        close(fd);
    });
    if (!connectClient(ntohs(address.sin_port))) // never connected: wake the accept
        shutdown(listening, SHUT_RDWR);
    serverSide.join();
    close(listening);
    return group;
}

// A workstation's connection (on OpenSSL itself) sends its share for X25519 first.
TEST(TlsKeyExchange, theWorkstationOffersX25519First)
{
    const remote::ClientTls tls(test::certificates().workstation());
    ASSERT_EQ(tls.problem.kind, remote::TlsProblem::Kind::None);
    const int group = groupAgreedWith([&](std::uint16_t port) {
        remote::TlsClient client(tls);
        const auto made = client.connect("localhost", port, QDeadlineTimer(20000));
        EXPECT_EQ(made, remote::TlsClient::Connected::Yes) << client.errorText().toStdString();
        return made == remote::TlsClient::Connected::Yes;
    });
    EXPECT_EQ(group, NID_X25519);
}

// So does a client on Qt's settings (the standby's link to its primary).
TEST(TlsKeyExchange, QtsClientSettingsOfferX25519First)
{
    const remote::TlsSetup setup = remote::tlsConfiguration(test::certificates().workstation());
    ASSERT_EQ(setup.problem.kind, remote::TlsProblem::Kind::None);
    const int group = groupAgreedWith([&](std::uint16_t port) {
        QSslSocket socket;
        socket.setSslConfiguration(setup.configuration);
        socket.connectToHostEncrypted(QStringLiteral("localhost"), port);
        const bool encrypted = socket.waitForEncrypted(20000);
        EXPECT_TRUE(encrypted) << socket.errorString().toStdString();
        // The handshake's last message may still wait in Qt's buffer.
        socket.flush();
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(20000);
        return encrypted;
    });
    EXPECT_EQ(group, NID_X25519);
}

} // namespace
} // namespace nakazy
