/*
 * Resolves a host to its addresses and tells whether a socket address is among them. Comparison
 * goes through addressText, which gives an IPv4 address and its IPv4-mapped form the same text, so
 * ports play no part. comesFromHost joins the steps for a connected socket and resolves the host
 * anew at each call.
 */
#include "PeerAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace nakazy::replication {

std::vector<sockaddr_storage> addressesOf(const std::string& host)
{
    addrinfo hints{};
    // With the family left open, both IPv4 and IPv6 are found; naming one socket type keeps an
    // address from being listed once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<sockaddr_storage> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, each->ai_addr, each->ai_addrlen);
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
        return text;
    }
    if (address.ss_family != AF_INET6)
        return "?";
    const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        in_addr four{};
        // A mapped address holds the IPv4 one in the last 4 of its 16 bytes, already in network
        // order.
        std::memcpy(&four, six.s6_addr + 12, sizeof four);
        inet_ntop(AF_INET, &four, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &six, text, sizeof text);
    return text;
}

bool isOneOf(const sockaddr_storage& address, const std::vector<sockaddr_storage>& peers)
{
    const std::string text = addressText(address);
    // Addresses of other families share the text "?", so without this check any two of them would
    // match.
    if (text == "?")
        return false;
    for (const sockaddr_storage& peer : peers)
        if (addressText(peer) == text)
            return true;
    return false;
}

bool comesFromHost(int fd, const std::string& host)
{
    sockaddr_storage far{};
    socklen_t length = sizeof far;
    // A socket that is not connected counts as not the host's, as does any socket when the host
    // resolves to nothing.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&far), &length) != 0)
        return false;
    return isOneOf(far, addressesOf(host));
}

} // namespace nakazy::replication
