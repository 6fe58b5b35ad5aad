// Twenty workstations writing at once through one real nakazy-server, each with a process of
// its own on the server: every save answered 1 is stored, and the database is sound. Where
// the kernel allows, most of them run from two network namespaces made for the test, as
// hosts of their own addresses; on loopback otherwise.
#include "RemoteTestSupport.h"
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "register/Opening.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace nakazy {
namespace {

using test::ServerProcess;
using test::TestRegister;

// Two network namespaces on a bridge of this test's own: two workstation hosts, 10.A.B.1
// and 10.A.B.2, and the bridge's address 10.A.B.254 in this namespace for the server. The
// names and the subnet are this process's; everything goes when the object goes.
class TestNetwork
{
public:
    // nullptr, with `why`, when namespaces cannot be made here (no root, a kernel without
    // them, no iproute2).
    static std::unique_ptr<TestNetwork> make(std::string& why)
    {
        // The object owns itself before build() runs, so when a step fails halfway the early
        // return destroys it and the destructor removes whatever was already made.
        auto network = std::unique_ptr<TestNetwork>(new TestNetwork());
        if (!network->build(why))
            return nullptr;
        return network;
    }
    ~TestNetwork()
    {
        // Removing a namespace destroys its eth0 and with it the veth end on the bridge, so the
        // "-v" links need no delete of their own. Results are ignored because after a failed
        // build() some of these names may not exist.
        for (const std::string& host : hosts_)
            ip({"netns", "del", host});
        ip({"link", "del", bridge_});
    }

    const std::string& serverAddress() const { return serverAddress_; }
    const std::vector<std::string>& hosts() const { return hosts_; }
    const std::vector<std::string>& hostAddresses() const { return hostAddresses_; }

private:
    TestNetwork()
    {
        const long pid = getpid();
        // For pid 12345 this gives 10.145.123.: 100 + 45, then 123. The second number stays within
        // 100 to 199 and the third within 0 to 249, so the address is valid for any pid.
        const std::string subnet =
            "10." + std::to_string(100 + pid % 100) + "." + std::to_string(pid / 100 % 250) + ".";
        // Linux takes interface names of at most 15 characters. A seven-digit pid gives 12 here
        // and 13 for the longest veth name, "nkz", pid, letter and "-v"; longer prefixes would eat
        // up that margin.
        bridge_ = "nkzbr" + std::to_string(pid);
        serverAddress_ = subnet + "254";
        for (int k = 1; k <= 2; ++k) {
            // hosts_ and hostAddresses_ are filled in step, so one index serves both: 0 is host
            // "a" with address .1, 1 is host "b" with .2.
            hosts_.push_back("nkz" + std::to_string(pid) + static_cast<char>('a' + k - 1));
            hostAddresses_.push_back(subnet + std::to_string(k));
        }
    }

    // A non-zero exit and a thrown std::exception both become false, which lets the destructor
    // call this too. The message reads the first two arguments, so a caller that passes `why` must
    // give at least two.
    static bool ip(const std::vector<std::string>& arguments, std::string* why = nullptr)
    {
        std::vector<std::string> argv{"ip"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        try {
            const test::ProgramResult result = test::runProgram(argv);
            if (result.exitCode != 0 && why)
                *why = "ip " + arguments[0] + " " + arguments[1] + ": " + result.err;
            return result.exitCode == 0;
        } catch (const std::exception& e) {
            if (why)
                *why = e.what();
            return false;
        }
    }

    bool build(std::string& why)
    {
        // The chain stops at the first command that fails, so `why` holds the message of that one.
        if (!ip({"link", "add", bridge_, "type", "bridge"}, &why) ||
            !ip({"addr", "add", serverAddress_ + "/24", "dev", bridge_}, &why) ||
            !ip({"link", "set", bridge_, "up"}, &why))
            return false;
        for (std::size_t k = 0; k < hosts_.size(); ++k) {
            const std::string& host = hosts_[k];
            const std::string link = host + "-v";
            // The namespace has to exist before the veth pair, whose far end is created directly
            // inside it. That end can be called eth0 in both hosts, and cannot clash with an eth0
            // of this namespace.
            if (!ip({"netns", "add", host}, &why) ||
                !ip({"link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", host},
                    &why) ||
                !ip({"link", "set", link, "master", bridge_, "up"}, &why) ||
                !ip({"-n", host, "addr", "add", hostAddresses_[k] + "/24", "dev", "eth0"}, &why) ||
                !ip({"-n", host, "link", "set", "eth0", "up"}, &why) ||
                !ip({"-n", host, "link", "set", "lo", "up"}, &why))
                return false;
        }
        return true;
    }

    std::string bridge_;
    std::string serverAddress_;
    std::vector<std::string> hosts_;
    std::vector<std::string> hostAddresses_;
};

// 20 workstations with 25 orders each make 500 orders, and 2,500 fields to compare at the end.
constexpr int kWorkstations = 20;
constexpr int kOrdersEach = 25;

// Order 26, field 3 gives "Наказ 26, поле 3". The index becomes a single character, so it must be
// within 0 to 9.
std::u16string expectedField(long number, int index)
{
    return u"Наказ " + fromUtf8(std::to_string(number)) + u", поле " +
           std::u16string(1, static_cast<char16_t>(u'0' + index));
}

TEST(ManyWorkstations, twentyWritingAtOnceLoseNothing)
{
    TestRegister::start();
    TestRegister::clear();
    std::string why;
    const std::unique_ptr<TestNetwork> network = TestNetwork::make(why);
    if (!network)
        std::cout << "no network namespaces here (" << why << "): all on loopback\n";
    const std::string host = network ? network->serverAddress() : "127.0.0.1";
    const test::Certificates certificates =
        network ? test::makeCertificates({host}) : test::certificates();
    ServerProcess server({.host = host,
                          .tls = certificates.server(),
                          .arguments = {"--max-per-address", std::to_string(kWorkstations)}});

    const std::string dial = network ? host : "localhost";
    std::vector<std::string> configurations;
    for (const char* name : {"ws-01", "ws-02", "ws-03"})
        configurations.push_back(test::writeServerConf(
            {{dial, server.port()}, certificates.workstation(name)}, std::string("many-") + name));

    std::vector<pid_t> writers;
    std::vector<std::string> outputs;
    for (int k = 0; k < kWorkstations; ++k) {
        std::vector<std::string> argv;
        // Fourteen of them from the two other hosts, when there are any.
        if (network && k < 14)
            argv = {"ip", "netns", "exec", network->hosts()[k % 2]};
        argv.insert(argv.end(), {NAKAZY_REMOTE_WRITER, "2026", std::to_string(k * kOrdersEach + 1),
                                 std::to_string(kOrdersEach)});
        outputs.push_back(test::scratchFolder() + "/writer-" + std::to_string(k) + ".out");
        writers.push_back(test::startProgram(argv, outputs.back(),
                                             {{"NAKAZY_SERVER_CONF", configurations[k % 3]}}));
    }
    std::set<long> written;
    for (int k = 0; k < kWorkstations; ++k) {
        EXPECT_EQ(test::waitForProgram(writers[k]), 0) << k;
        std::ifstream in(outputs[k]);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("written ", 0) == 0)
                written.insert(std::stol(line.substr(8)));
            else
                ADD_FAILURE() << "workstation " << k << ": " << line;
        }
    }
    EXPECT_EQ(written.size(), std::size_t{kWorkstations * kOrdersEach});
    for (long number : written)
        for (int index = 0; index < 5; ++index)
            ASSERT_EQ(TestRegister::eval(
                          u"$G(^NAKAZY(\"2026\"," + fromUtf8(std::to_string(number)) + u"," +
                          std::u16string(1, static_cast<char16_t>(u'0' + index)) + u"))"),
                      expectedField(number, index))
                << number << " " << index;

    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.countInLog("з'єднання "), kWorkstations) << server.log();
    if (network) {
        for (const std::string& address : network->hostAddresses())
            EXPECT_EQ(server.countInLog("з'єднання " + address + ":"), 7) << server.log();
    }
    const std::string integ =
        detail::runGtmTool({gtmDistFolder() + "/mupip", "integ", "-region", "DEFAULT"}, "",
                           globalDirectoryIn(TestRegister::folder()))
            .why();
    EXPECT_EQ(integ, "");
}

} // namespace
} // namespace nakazy
