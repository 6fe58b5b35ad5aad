// The kernel's view of a port's TCP connections, which promote reads to tell whether the old
// primary still sends and the receiver's care to tell its primary's connection from a
// stranger's: data that came on a connection at a port is seen, on IPv4 and IPv6, and a port
// with no connection, or one whose connection is another port's, shows nothing; each
// connection tells its far end, whether a program took it, and what it left unread.
#include "base/UniqueFd.h"
#include "replication/PeerAddress.h"
#include "replication/SocketDiag.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy {
namespace {

using namespace std::chrono_literals;
using replication::connectionsOn;
using replication::lastReceivedOn;
using replication::PortConnection;

// A connection on loopback: the listening end, the accepted end and the client's end.
struct Connection
{
    UniqueFd listening, accepted, client;
    std::uint16_t port = 0;
};

// A socket listening on loopback at a port the kernel chose; empty when the family has none.
UniqueFd listenOnLoopback(int family, std::uint16_t& port)
{
    UniqueFd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto& four = reinterpret_cast<sockaddr_in&>(address);
        four.sin_family = AF_INET;
        four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof four;
    } else {
        auto& six = reinterpret_cast<sockaddr_in6&>(address);
        six.sin6_family = AF_INET6;
        six.sin6_addr = in6addr_loopback;
        length = sizeof six;
    }
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd.get(), 1) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return UniqueFd();
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                   : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    return fd;
}

Connection connectOnLoopback(int family)
{
    Connection made;
    made.listening = listenOnLoopback(family, made.port);
    if (!made.listening)
        return made;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(made.listening.get(), reinterpret_cast<sockaddr*>(&address), &length);
    made.client.reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(made.client.get(), reinterpret_cast<sockaddr*>(&address), length) == 0)
        made.accepted.reset(accept4(made.listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return made;
}

class LastReceived : public testing::TestWithParam<int>
{
};

TEST_P(LastReceived, isSeenOnTheConnectionOfThePort)
{
    const Connection connection = connectOnLoopback(GetParam());
    if (!connection.listening)
        GTEST_SKIP() << "no loopback of this family here";
    ASSERT_TRUE(connection.accepted);
    ASSERT_EQ(write(connection.client.get(), "x", 1), 1);
    char byte = 0;
    ASSERT_EQ(read(connection.accepted.get(), &byte, 1), 1);

    const std::optional<std::chrono::milliseconds> ago = lastReceivedOn(connection.port);
    ASSERT_TRUE(ago.has_value());
    EXPECT_LT(*ago, 3s) << "promote would take a live primary for a silent one";
}

TEST_P(LastReceived, isNothingForAPortWithoutAConnection)
{
    const Connection connection = connectOnLoopback(GetParam());
    if (!connection.listening)
        GTEST_SKIP() << "no loopback of this family here";
    std::uint16_t idle = 0;
    const UniqueFd listening = listenOnLoopback(GetParam(), idle);
    ASSERT_TRUE(listening);

    EXPECT_FALSE(lastReceivedOn(idle).has_value()) << "another port's connection was counted";
}

// The local port of the connected socket `fd`.
std::uint16_t localPortOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

std::uint16_t farPortOf(const PortConnection& connection)
{
    const sockaddr_storage& far = connection.far;
    return ntohs(far.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(far).sin_port
                                          : reinterpret_cast<const sockaddr_in6&>(far).sin6_port);
}

TEST_P(LastReceived, eachConnectionTellsItsFarEndWhetherItWasTakenAndWhatItLeftUnread)
{
    Connection taken = connectOnLoopback(GetParam());
    if (!taken.listening)
        GTEST_SKIP() << "no loopback of this family here";
    ASSERT_TRUE(taken.accepted);
    // A second one the program has not taken: it waits in the listening socket's queue.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(taken.listening.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const UniqueFd waiting(socket(GetParam(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(waiting.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(write(taken.client.get(), "abc", 3), 3);

    const std::vector<PortConnection> found = connectionsOn(taken.port);
    ASSERT_EQ(found.size(), 2u);
    const auto of = [&](std::uint16_t port) {
        for (const PortConnection& connection : found)
            if (farPortOf(connection) == port)
                return connection;
        ADD_FAILURE() << "no connection from port " << port;
        return PortConnection{};
    };
    const PortConnection first = of(localPortOf(taken.client.get()));
    const PortConnection second = of(localPortOf(waiting.get()));
    EXPECT_TRUE(first.accepted);
    EXPECT_FALSE(second.accepted);
    EXPECT_EQ(first.unread, 3u);
    EXPECT_EQ(second.unread, 0u);
    EXPECT_LT(first.sinceData, 3s);
    const std::string loopback = GetParam() == AF_INET ? "127.0.0.1" : "::1";
    EXPECT_EQ(replication::addressText(first.far), loopback);
    EXPECT_EQ(replication::addressText(second.far), loopback);
}

INSTANTIATE_TEST_SUITE_P(Families, LastReceived, testing::Values(AF_INET, AF_INET6),
                         [](const testing::TestParamInfo<int>& family) {
                             return family.param == AF_INET ? std::string("IPv4")
                                                            : std::string("IPv6");
                         });

// The peer's addresses as its name gives them: an IPv4 address and its IPv4-mapped form (as
// a dual-stack listener sees a connection from it) are one; another address is not.
TEST(PeerAddresses, areComparedAsTheAddressesTheyName)
{
    const std::vector<sockaddr_storage> peer = replication::addressesOf("127.0.0.1");
    ASSERT_FALSE(peer.empty());
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"::ffff:127.0.0.1", true},
        {"127.0.0.2", false}, {"::ffff:127.0.0.2", false},
        {"::1", false},
    };
    for (const auto& [text, same] : cases) {
        const std::vector<sockaddr_storage> far = replication::addressesOf(text);
        ASSERT_EQ(far.size(), 1u) << text;
        EXPECT_EQ(replication::isOneOf(far.front(), peer), same) << text;
    }
    EXPECT_TRUE(replication::addressesOf("no-such-host.invalid").empty());
}

} // namespace
} // namespace nakazy
