/*
 * Opens a listening TCP socket for a host and port, and writes socket addresses as text. listenOn
 * resolves the settings with getaddrinfo, hands the list to bindFirst, then asks the bound socket
 * for its own address so that the log names the port really taken. A failure is logged and comes
 * back as an empty UniqueFd. Nothing is kept between calls.
 */
#include "Listener.h"

#include "log/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace nakazy::remote {

namespace {

constexpr int kBacklog = 128;

int portOf(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

std::string withPort(const std::string& address, int port)
{
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

void tellCannotListen(const ListenerSettings& settings, const std::string& why)
{
    logEntry("не вдалося слухати на " + withPort(settings.host, settings.port) + ": " + why);
}

// The first of the addresses found that takes a listening socket; `why` says why none did.
UniqueFd bindFirst(const addrinfo* found, std::string& why)
{
    // Stands only for an empty list: each candidate that fails overwrites it, so the caller is
    // told the last failure.
    why = "немає адреси";
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        UniqueFd fd(socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                           candidate->ai_protocol));
        if (!fd) {
            why = std::strerror(errno);
            continue;
        }
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT.
        const int on = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd.get(), candidate->ai_addr, candidate->ai_addrlen) == 0 &&
            listen(fd.get(), kBacklog) == 0)
            return fd;
        // Read before the iteration ends: fd's destructor then closes the socket, which may change
        // errno.
        why = std::strerror(errno);
    }
    return UniqueFd();
}

} // namespace

std::string numericAddress(const sockaddr* address)
{
    // The size fits the longest IPv6 text with its terminator, hence any IPv4 one; "?" stays for
    // another family.
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

std::string addressWithPort(const sockaddr* address)
{
    return withPort(numericAddress(address), portOf(address));
}

std::vector<std::string> numericAddressesOf(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        const std::string address = numericAddress(each->ai_addr);
        for (const std::string& form :
             {address, each->ai_family == AF_INET ? "::ffff:" + address : address})
            if (std::find(addresses.begin(), addresses.end(), form) == addresses.end())
                addresses.push_back(form);
    }
    freeaddrinfo(found);
    return addresses;
}

UniqueFd listenOn(const ListenerSettings& settings)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(settings.port);
    // On an error there is no list to free, so this path returns ahead of freeaddrinfo.
    if (const int error = getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &found);
        error != 0) {
        tellCannotListen(settings, gai_strerror(error));
        return UniqueFd();
    }
    std::string why;
    UniqueFd fd = bindFirst(found, why);
    freeaddrinfo(found);
    if (!fd) {
        tellCannotListen(settings, why);
        return fd;
    }
    // Large enough for either family. With port 0 the system has picked the port by now, and
    // getsockname reads it back.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    logEntry("слухає на " + addressWithPort(reinterpret_cast<const sockaddr*>(&bound)));
    return fd;
}

} // namespace nakazy::remote
