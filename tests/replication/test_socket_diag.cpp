// The kernel's view of a port's TCP connections, which promote reads to tell whether the old
// primary still sends: data that came on a connection at a port is seen, on IPv4 and IPv6,
// and a port with no connection, or one whose connection is another port's, shows nothing.
#include "base/UniqueFd.h"
#include "replication/SocketDiag.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy {
namespace {

using namespace std::chrono_literals;
using replication::lastReceivedOn;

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

INSTANTIATE_TEST_SUITE_P(Families, LastReceived, testing::Values(AF_INET, AF_INET6),
                         [](const testing::TestParamInfo<int>& family) {
                             return family.param == AF_INET ? std::string("IPv4")
                                                            : std::string("IPv6");
                         });

} // namespace
} // namespace nakazy
