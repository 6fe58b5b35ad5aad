// Which register server a workstation reaches: where its configuration is looked for, what
// the file must say, and the TLS files it names.
#include "RemoteTestSupport.h"
#include "app/engine/OpenEngine.h"
#include "wire/ServerConfig.h"
#include "wire/Tls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nakazy::remote {
namespace {

using Environment = std::map<std::string, std::string>;

// Turns the candidate list into plain strings, so that one comparison covers the order, the paths
// and the mustExist flag together. The lookup is answered from the given map and not from the
// process's own variables, so a table row needs no setenv. A required file shows up with the
// suffix " (must exist)".
std::vector<std::string> candidateFiles(const Environment& environment)
{
    std::vector<std::string> files;
    for (const ConfigCandidate& candidate :
         serverConfigCandidates([&environment](const char* name) -> const char* {
             // An absent name gives nullptr, as getenv does, while a name set to "" gives a
             // pointer to an empty string; the table needs both. The pointers stay valid because
             // the map is held by reference and outlives the call.
             const auto found = environment.find(name);
             return found == environment.end() ? nullptr : found->second.c_str();
         }))
        files.push_back(candidate.file + (candidate.mustExist ? " (must exist)" : ""));
    return files;
}

// The file and its mustExist mark are both compared: a file named outright stands alone and is
// required, while the usual places are optional and form a list in which /etc comes last.
TEST(ServerConfig, isLookedForWhereTheEnvironmentSays)
{
    struct Case
    {
        const char* what;
        Environment environment;
        std::vector<std::string> files;
    };
    // HOME matters only when XDG_CONFIG_HOME gives nothing usable. With /x and /h both set no path
    // under /h appears, but with the relative "x" the search falls back to /h/.config. With
    // neither set, the list is just the /etc file.
    const Case cases[] = {
        {"named by NAKAZY_SERVER_CONF, then nothing else",
         {{"NAKAZY_SERVER_CONF", "/srv/a.conf"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
         {"/srv/a.conf (must exist)"}},
        {"an empty NAKAZY_SERVER_CONF counts as unset",
         {{"NAKAZY_SERVER_CONF", ""}, {"XDG_CONFIG_HOME", "/x"}},
         {"/x/nakazy/server.conf", "/etc/nakazy/server.conf"}},
        {"XDG_CONFIG_HOME, then /etc",
         {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
         {"/x/nakazy/server.conf", "/etc/nakazy/server.conf"}},
        {"a relative XDG_CONFIG_HOME is ignored",
         {{"XDG_CONFIG_HOME", "x"}, {"HOME", "/h"}},
         {"/h/.config/nakazy/server.conf", "/etc/nakazy/server.conf"}},
        {"no home at all", {}, {"/etc/nakazy/server.conf"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidateFiles(c.environment), c.files) << c.what;
}

// Creates the folders above the file and replaces whatever the file held. The stream is a
// temporary that closes at the end of its statement, so the text can be read by the time the path
// is returned.
std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = test::scratchFolder() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
}

// The choice goes by existence and not by content: second.conf holds a bare section with no
// address, and it is still the file reported.
TEST(ServerConfig, theFirstFileFoundIsTheOneUsed)
{
    const std::string second = writeFile("lookup/second.conf", "[server]\n");
    const std::string missing = test::scratchFolder() + "/lookup/none.conf";
    const auto found = findServerConfig({{missing}, {second}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, second);
    // An empty result means that no file was found at all, which is different from a found file
    // whose settings are empty.
    EXPECT_FALSE(findServerConfig({{missing}}));
}

TEST(ServerConfig, aNamedFileThatIsMissingIsAFailureNotTheLocalRegister)
{
    const std::string missing = test::scratchFolder() + "/lookup/named.conf";
    // The second member is mustExist. It turns an absent file from "try the next one" into a
    // result that has a report but no settings, so a caller can't mistake it for having no
    // configuration.
    const auto found = findServerConfig({{missing, true}});
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->settings);
    EXPECT_NE(found->report.find("NAKAZY_SERVER_CONF"), std::string::npos) << found->report;
}

// The administrator's commands ask this: any server configuration found, usable or not, means
// the register is on another machine; none means the local one.
TEST(ServerConfig, theRegisterIsRemoteWhenAConfigurationIsFound)
{
    const std::string configHome = test::scratchFolder() + "/remote-or-not";
    std::filesystem::create_directories(configHome);
    // registerIsRemote() takes no arguments, so the process's real environment has to be changed
    // to steer it. NAKAZY_SERVER_CONF is cleared as well, because it would take precedence over
    // the folder set here.
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    unsetenv("NAKAZY_SERVER_CONF");
    // The /etc file is a candidate whatever the environment says, so on a machine that has one the
    // expectation of a local register could not hold.
    if (std::filesystem::exists("/etc/nakazy/server.conf"))
        GTEST_SKIP() << "this machine itself is configured for a register server";
    EXPECT_FALSE(registerIsRemote());

    // A section without an address can't be used to connect, yet finding the file is enough for
    // the answer to be "remote".
    const std::string own = writeFile("remote-or-not/nakazy/server.conf", "[server]\n");
    EXPECT_TRUE(registerIsRemote()) << "an unusable " << own;
    const std::string named = test::scratchFolder() + "/remote-or-not/missing.conf";
    // The named file takes the place of the usual candidates, so the server.conf written just
    // above no longer counts. The answer now rests on a path at which nothing was created.
    setenv("NAKAZY_SERVER_CONF", named.c_str(), 1);
    EXPECT_TRUE(registerIsRemote()) << "a named file that is missing";
    unsetenv("NAKAZY_SERVER_CONF");
    unsetenv("XDG_CONFIG_HOME");
}

TEST(ServerConfig, readsTheServerSectionWithPathsFromTheFilesFolder)
{
    // The text mixes the accepted forms: both comment signs, an indented key, trailing spaces, and
    // "=" with and without spaces round it. The address under [other] comes first, so a reader
    // that ignored sections would meet elsewhere:1 before the right one.
    const std::string file =
        writeFile("read/office/server.conf", "; the office's register\n"
                                             "[other]\naddress = elsewhere:1\n"
                                             "[server]\n"
                                             "  address = register.office.lan:7443  \n"
                                             "ca=ca.pem\n"
                                             "# comments and blank lines\n\n"
                                             "certificate = ../keys/ws-01.pem\n"
                                             "key = /etc/nakazy/ws-01.key\n");
    const ServerConfig config = readServerConfig(file);
    ASSERT_TRUE(config.settings) << config.report;
    // This is the parent of the file's own folder. From read/office, "ca.pem" becomes
    // read/office/ca.pem and "../keys/ws-01.pem" becomes read/keys/ws-01.pem with the ".." worked
    // out, since the paths are compared as text. The absolute key path is left as written.
    const std::string folder = test::scratchFolder() + "/read";
    EXPECT_EQ(config.settings->address.host, "register.office.lan");
    EXPECT_EQ(config.settings->address.port, 7443);
    EXPECT_EQ(config.settings->tls.ca, folder + "/office/ca.pem");
    EXPECT_EQ(config.settings->tls.certificate, folder + "/keys/ws-01.pem");
    EXPECT_EQ(config.settings->tls.key, "/etc/nakazy/ws-01.key");
}

TEST(ServerConfig, aPairOfServersIsAListOfAddressesTriedInTurn)
{
    // The certificate names a, b and c match no files in the pair folder, and the settings are
    // accepted all the same: reading the configuration doesn't open the TLS files. That is left to
    // tlsConfiguration().
    const ServerConfig config = readServerConfig(writeFile(
        "pair/server.conf",
        "[server]\naddress = a.office.lan:7443, [fd00::2]:7443\nca=a\ncertificate=b\nkey=c\n"));
    ASSERT_TRUE(config.settings) << config.report;
    // The first address of the list goes to address and the rest, in order, to otherAddresses. The
    // space after the comma is dropped, and addressText() puts the brackets back round an IPv6
    // host.
    EXPECT_EQ(remote::addressText(config.settings->address), "a.office.lan:7443");
    ASSERT_EQ(config.settings->otherAddresses.size(), 1u);
    EXPECT_EQ(remote::addressText(config.settings->otherAddresses[0]), "[fd00::2]:7443");
}

TEST(ServerConfig, aFileThatCannotBeUsedSaysWhy)
{
    struct Case
    {
        const char* what;
        std::string text;
        // A fragment that the report must contain, not the whole report.
        std::string said;
    };
    const std::string rest = "ca=a\ncertificate=b\nkey=c\n";
    const Case cases[] = {
        {"no section", "address=h:1\n" + rest, "address="},
        {"no address", "[server]\n" + rest, "address="},
        {"no key", "[server]\naddress=h:1\nca=a\ncertificate=b\n", "key="},
        {"an empty value", "[server]\naddress=h:1\nca=\ncertificate=b\nkey=c\n",
         "рядок 3: ключ ca= без значення"},
        {"a key of another name", "[server]\naddress=h:1\nport=7443\n" + rest,
         "рядок 3: невідомий ключ port="},
        {"a key given twice", "[server]\naddress=h:1\n" + rest + "ca=d\n",
         "рядок 6: ключ ca= уже задано в рядку 3"},
        {"a key before any section", "address=h:1\n[server]\naddress=h:1\n" + rest,
         "рядок 1: ключ address= стоїть поза розділом [server]"},
        {"no port", "[server]\naddress=h\n" + rest, "«h»"},
        {"port 0", "[server]\naddress=h:0\n" + rest, "«h:0»"},
        {"port too big", "[server]\naddress=h:65536\n" + rest, "«h:65536»"},
        {"IPv6 without brackets", "[server]\naddress=::1:7443\n" + rest, "«::1:7443»"},
        {"a list with a bad address", "[server]\naddress=h:1, g\n" + rest,
         "рядок 2: адреса «g» не має вигляду ВУЗОЛ:ПОРТ"},
        {"a list with an empty part", "[server]\naddress=h:1,,g:2\n" + rest, "«»"},
        {"a line that is no setting", "[server]\naddress h:1\n" + rest, "рядок 2"},
        {"nakazy-server's own settings",
         "listen = 0.0.0.0:7443\nca = /etc/nakazy/ca.pem\nregister = /var/lib/nakazy/register\n",
         "налаштування самого сервера реєстру (nakazy-server), а не робочого місця"},
    };
    // Each row writes a file of its own, numbered from 1 in table order, so bad/1 belongs to "no
    // section".
    int n = 0;
    for (const Case& c : cases) {
        const ServerConfig config =
            readServerConfig(writeFile("bad/" + std::to_string(++n), c.text));
        EXPECT_FALSE(config.settings) << c.what;
        EXPECT_NE(config.report.find(c.said), std::string::npos) << c.what << ": " << config.report;
    }
}

// The package's own file, which an administrator might name in NAKAZY_SERVER_CONF.
TEST(ServerConfig, thePackagedServerSettingsAreNeverAWorkstationsConfiguration)
{
    const ServerConfig config = readServerConfig(NAKAZY_PACKAGED_SERVER_CONF);
    EXPECT_FALSE(config.settings);
    // The macro is joined to the text before it by the compiler, so it must be a string literal.
    // The report has to offer the command complete with this very path, ready to be run.
    EXPECT_NE(config.report.find("nakazy-cli --server-config " NAKAZY_PACKAGED_SERVER_CONF),
              std::string::npos)
        << config.report;
}

TEST(ServerAddress, namesAndAddressesWithTheirPort)
{
    struct Case
    {
        std::string text;
        std::string host;
        int port;
    };
    const Case cases[] = {
        {"localhost:1", "localhost", 1},
        {"10.0.0.5:65535", "10.0.0.5", 65535},
        {"[::1]:7443", "::1", 7443},
        {"[fe80::1%eth0]:7443", "fe80::1%eth0", 7443},
    };
    // Each accepted text must also survive the way back through addressText(). The brackets are
    // not part of the host, so "[::1]:7443" gives "::1" and gets them again when printed.
    for (const Case& c : cases) {
        const auto address = parseServerAddress(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(addressText(*address), c.text);
    }
    // Without brackets a second colon is refused, because it would be unclear where the host ends.
    // "h:000001" is refused although its value would be 1, so the form of the port counts as well
    // as its range.
    for (const char* bad :
         {"", ":1", "h:", "h:x", "h:-1", "h:1:2", "[::1]7443", "[::1]:", "h:000001"})
        EXPECT_FALSE(parseServerAddress(bad)) << bad;
    // The second argument lets port 0 through. A workstation's address must not have it, as the
    // "port 0" row above shows, but for a listening socket it asks the system to pick a free port.
    EXPECT_TRUE(parseServerAddress("h:0", true));
}

// Who owns the key decides which modes are allowed, so each row sets the owner and the mode on the
// real file and then loads it through tlsConfiguration().
TEST(TlsFiles, aKeyIsItsOwnersAloneOrRootsReadByOneGroup)
{
    const test::Certificates& certificates = test::certificates();
    const TlsFiles good = certificates.workstation("ws-02");
    struct Case
    {
        uid_t owner;
        mode_t mode;
        bool refused;
    };
    const uid_t other = 65534; // nobody's; root, running the tests, reads it anyway
    // Group read is accepted only on root's file: 0640 passes for owner 0 and is refused for the
    // other owner. Group write (0660, 0620), group execute (0650) and read for others (0604, 0644)
    // are refused even when root is the owner.
    const std::vector<Case> asRoot = {
        {0, 0600, false}, {0, 0400, false},     {0, 0640, false},    {0, 0440, false},
        {0, 0660, true},  {0, 0604, true},      {0, 0644, true},     {0, 0620, true},
        {0, 0650, true},  {other, 0600, false}, {other, 0640, true}, {other, 0644, true},
    };
    // Another account can give a file to nobody else: only its own key's modes are tried.
    const uid_t self = geteuid();
    const std::vector<Case> asUser = {{self, 0600, false}, {self, 0640, true}, {self, 0644, true}};
    for (const Case& c : self == 0 ? asRoot : asUser) {
        // A group of -1 tells chown to leave the group as it is.
        ASSERT_EQ(chown(good.key.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(good.key.c_str(), c.mode), 0);
        const TlsSetup setup = tlsConfiguration(good);
        EXPECT_EQ(setup.problem.kind == TlsProblem::Kind::KeyExposed, c.refused)
            << c.owner << " " << std::oct << c.mode;
        if (!c.refused) {
            // An accepted mode must bring no other problem either, which shows that the key was
            // really read and not merely let past the permission check.
            EXPECT_EQ(setup.problem.kind, TlsProblem::Kind::None) << setup.problem.detail;
        }
    }
    // The rows changed the ws-02 key in place, so its owner and private mode are put back for
    // whoever uses it next.
    EXPECT_EQ(chown(good.key.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    chmod(good.key.c_str(), 0600);
}

TEST(TlsFiles, filesThatAreMissingOrNoPemAreNamed)
{
    const TlsFiles good = test::certificates().workstation();
    const std::string notPem = writeFile("tls/not.pem", "hello\n");
    // When this file stands in for the key, open permissions could be reported as KeyExposed; mode
    // 0600 leaves the missing PEM content as the only thing wrong.
    chmod(notPem.c_str(), 0600);
    // A certificate where the key should be, kept private so that only its kind is wrong.
    const std::string certificateAsKey = test::scratchFolder() + "/tls/certificate-as.key";
    // copy_file makes no folders and fails if the target exists. It relies on writeFile() above
    // having created tls/, and on the new name being unused.
    std::filesystem::copy_file(good.certificate, certificateAsKey);
    chmod(certificateAsKey.c_str(), 0600);
    struct Case
    {
        TlsFiles files;
        TlsProblem::Kind kind;
        std::string file;
    };
    const std::string missing = test::scratchFolder() + "/tls/missing.pem";
    // The files are given as ca, certificate, key, and each row spoils exactly one of them, so the
    // problem must name that path and no other.
    const Case cases[] = {
        {{missing, good.certificate, good.key}, TlsProblem::Kind::Unreadable, missing},
        {{good.ca, good.certificate, missing}, TlsProblem::Kind::Unreadable, missing},
        {{notPem, good.certificate, good.key}, TlsProblem::Kind::NotPem, notPem},
        {{good.ca, notPem, good.key}, TlsProblem::Kind::NotPem, notPem},
        {{good.ca, good.certificate, notPem}, TlsProblem::Kind::NotPem, notPem},
        {{good.ca, good.certificate, certificateAsKey}, TlsProblem::Kind::NotPem, certificateAsKey},
    };
    for (const Case& c : cases) {
        const TlsProblem problem = tlsConfiguration(c.files).problem;
        EXPECT_EQ(problem.kind, c.kind) << c.file;
        EXPECT_EQ(problem.file, c.file);
    }
}

} // namespace
} // namespace nakazy::remote
