// nakazy-server's command line and its settings file: every `name = value` of the file is the
// option `--name value`, the command line overrides the file, and what cannot be used is
// refused with the place it was written.
#include "daemon/ServerOptions.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace nakazy::remote {
namespace {

namespace fs = std::filesystem;

// Each test gets a new temporary folder, which is removed with its contents afterwards. The
// helpers write a settings file there, parse arguments, and turn a refusal into text that can be
// compared.
class ServerSettingsFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX inside the buffer it is given, so the pattern must be a
        // string that can be modified. After the call it holds the name of the folder that was
        // created.
        std::string pattern = (fs::temp_directory_path() / "nakazy-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The file name is the same on every call, so a second call in one test replaces the text of
    // the first and returns an equal path.
    std::string write(const std::string& text) const
    {
        const std::string file = (folder_ / "nakazy-server.conf").string();
        std::ofstream(file) << text;
        return file;
    }
    static ParsedOptions parsed(std::vector<std::string> arguments)
    {
        return parseServerOptions(arguments);
    }
    // Accepted options give "(no error)" instead of an exception from std::get, so a comparison
    // with an expected message fails with readable text.
    static std::string errorOf(const ParsedOptions& options)
    {
        const auto* error = std::get_if<OptionsError>(&options);
        return error ? error->message : "(no error)";
    }

    fs::path folder_;
};

// Besides plain lines this holds an indented key, wide spacing round "=", trailing spaces, a blank
// line and a comment after a tab. One value contains " #1", which must not be taken for a comment.
// There is no max-per-address line, so that setting keeps its default.
constexpr const char* kWhole = R"(# the office's server
listen = 127.0.0.1:7443
   ca=/etc/nakazy/ca.pem
cert   =   /etc/nakazy/server pem #1.pem  

key = /etc/nakazy/server.key
	# an indented comment
register = /var/lib/nakazy/register
max-connections = 8
max-per-certificate = 4
lock-wait = 5
save-wait = 4
)";

TEST_F(ServerSettingsFile, everySettingIsTheOptionOfItsName)
{
    const ParsedOptions options = parsed({"--config", write(kWhole)});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(options)) << errorOf(options);
    const auto& server = std::get<ServerOptions>(options);
    EXPECT_EQ(server.listener.host, "127.0.0.1");
    EXPECT_EQ(server.listener.port, 7443);
    EXPECT_EQ(server.connection.tls.ca, "/etc/nakazy/ca.pem");
    // The spaces and the # inside the value are kept, while the two spaces at the end of the line
    // are dropped.
    EXPECT_EQ(server.connection.tls.certificate, "/etc/nakazy/server pem #1.pem");
    EXPECT_EQ(server.connection.tls.key, "/etc/nakazy/server.key");
    EXPECT_EQ(server.registerFolder, "/var/lib/nakazy/register");
    EXPECT_EQ(server.listener.maxConnections, 8);
    // No line of the file sets this one; 16 is the default.
    EXPECT_EQ(server.listener.maxPerAddress, 16);
    EXPECT_EQ(server.listener.maxPerCertificate, 4);
    EXPECT_EQ(server.lockWait, std::chrono::seconds(5));
    EXPECT_EQ(server.connection.saveWait, std::chrono::seconds(4));
}

TEST_F(ServerSettingsFile, theCommandLineOverridesTheFileWhereverItStands)
{
    const std::string file = write(kWhole);
    for (const auto& arguments :
         {std::vector<std::string>{"--key", "/run/credentials/server.key", "--config", file,
                                   "--max-connections=2"},
          std::vector<std::string>{"--config=" + file, "--max-connections", "2", "--key",
                                   "/run/credentials/server.key"}}) {
        const ParsedOptions options = parsed(arguments);
        ASSERT_TRUE(std::holds_alternative<ServerOptions>(options)) << errorOf(options);
        const auto& server = std::get<ServerOptions>(options);
        EXPECT_EQ(server.connection.tls.key, "/run/credentials/server.key");
        EXPECT_EQ(server.listener.maxConnections, 2);
        // Overriding goes setting by setting: what the command line leaves out still comes from
        // the file.
        EXPECT_EQ(server.connection.tls.ca, "/etc/nakazy/ca.pem");
    }
    // A setting the command line overrides is not even looked at.
    const ParsedOptions overridden =
        parsed({"--config", write("listen = nowhere\nca = a\ncert = b\nkey = c\n"), "--listen",
                "[::1]:0"});
    // "nowhere" has no port and would be refused if it were parsed. Port 0 is accepted in
    // --listen.
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(overridden)) << errorOf(overridden);
    EXPECT_EQ(std::get<ServerOptions>(overridden).listener.host, "::1");
}

TEST_F(ServerSettingsFile, whatCannotBeUsedIsRefusedWithItsPlace)
{
    const std::string base = "ca = a\ncert = b\nkey = c\n";
    struct Case
    {
        const char* what;
        std::string text;
        std::string said; // FILE stands for the file's path
    };
    const Case cases[] = {
        {"a line that is no setting", base + "listen 127.0.0.1:1\n",
         "FILE:4: рядок не має вигляду «назва = значення»."},
        {"a name that is no option's", base + "--listen = 127.0.0.1:1\n",
         "FILE:4: рядок не має вигляду «назва = значення»."},
        {"an empty name", "= 1\n", "FILE:1: рядок не має вигляду «назва = значення»."},
        {"a setting given twice", "ca = a\n\nca = b\n", "FILE:3: «ca» уже задано в рядку 1."},
        {"an unknown setting", "frobnicate = 1\n", "FILE:1: Невідомий параметр «--frobnicate»."},
        {"a bad value", base + "listen = 127.0.0.1\n",
         "FILE:4: «127.0.0.1» після --listen не має вигляду HOST:PORT."},
        {"a limit of 0", base + "listen = 127.0.0.1:1\nidle-timeout = 0\n",
         "FILE:5: «0» після --idle-timeout - не кількість секунд."},
        {"no backups kept", base + "listen = 127.0.0.1:1\nbackup-keep = 0\n",
         "FILE:5: «0» після --backup-keep - не число від 1 до 3650."},
        {"a lock wait of no seconds", base + "listen = 127.0.0.1:1\nlock-wait = half\n",
         "FILE:5: «half» після --lock-wait - не кількість секунд."},
        {"a save's lock that never waits", base + "listen = 127.0.0.1:1\nsave-wait = 0\n",
         "FILE:5: «0» після --save-wait - не кількість секунд."},
        {"an empty register", base + "listen = 127.0.0.1:1\nregister =\n",
         "FILE:5: Параметр --register потребує теки."},
        {"a NUL inside a value", base + "listen = 127.0.0.1:1\nregister = /srv/a" + '\0' + "/b\n",
         "FILE:5: значення «register» містить нульовий байт (NUL), який непомітно обрізав би "
         "його."},
        {"the file naming another", "config = /etc/other.conf\n",
         "FILE:1: «config» задають лише в командному рядку."},
        {"a pair without certificates of its own",
         base + "listen = 127.0.0.1:1\nrole = primary\ninstance = A\npeer-instance = B\n"
                "peer = b.example.org:7444\nreplication-port = 7444\n",
         "Не вказано параметр --replication-cert (потрібен із --role). Потік реплікації бере "
         "лише сертифікат іншої машини пари, а не будь-який сертифікат центру: зробіть на "
         "кожній машині свій (nakazy-certs replication ТЕКА ЕКЗЕМПЛЯР), покладіть .pem кожної "
         "на другу і назвіть їх у replication-cert, replication-key і peer-cert."},
        {"a pair's setting of a bad value",
         base + "listen = 127.0.0.1:1\nrole = primary\ninstance = A\npeer-instance = B\n"
                "peer = b.example.org:7444\nreplication-port = 7444\nreplication-cert = c\n"
                "replication-key = k\npeer-cert = p\nsync-wait = 2s\n",
         "FILE:13: «2s» після --sync-wait - не кількість мілісекунд від 0 до 600000."},
        {"a pair's setting without the role", base + "listen = 127.0.0.1:1\npeer-server = b:1\n",
         "FILE:5: Параметр --peer-server вживається лише з --role."},
        {"a missing setting", base,
         "Не вказано параметр --listen ні в командному рядку, ні в FILE."},
    };
    for (const Case& c : cases) {
        const std::string file = write(c.text);
        std::string said = c.said;
        // The path is known only after write(), so each FILE in the expected text is replaced by
        // it here. A message may have it in the middle, as the one for a missing --listen does.
        for (auto at = said.find("FILE"); at != std::string::npos; at = said.find("FILE", at))
            said.replace(at, 4, file);
        // The whole message is compared, so a change of wording or punctuation in the parser has
        // to be repeated in the table.
        EXPECT_EQ(errorOf(parsed({"--config", file})), said) << c.what;
    }
}

TEST_F(ServerSettingsFile, aFileThatCannotBeReadIsRefusedWithWhy)
{
    const std::string missing = (folder_ / "none.conf").string();
    EXPECT_EQ(errorOf(parsed({"--config", missing})), missing + ": такого файлу немає");
    // On Linux a folder can be opened for reading and fails only when it is read, so it needs an
    // answer of its own instead of passing for an empty file.
    EXPECT_EQ(errorOf(parsed({"--config", folder_.string()})), folder_.string() + ": це тека");
    EXPECT_EQ(errorOf(parsed({"--config", ""})), "Параметр --config потребує файлу.");
    // Both calls to write() return the same path, so naming one file twice is refused just as
    // naming two would be.
    EXPECT_EQ(errorOf(parsed({"--config", write(kWhole), "--config", write(kWhole)})),
              "Параметр --config вказано двічі.");
    // Root can read a file whatever its mode, so the refusal can be seen only from another
    // account.
    if (geteuid() != 0) {
        const std::string closed = write(kWhole);
        // The closed file can still be removed in TearDown(), since deleting depends on the
        // folder's permissions and not on the file's.
        fs::permissions(closed, fs::perms::none);
        EXPECT_EQ(errorOf(parsed({"--config", closed})), closed + ": немає дозволу на читання");
    }
}

// nakazy-cli --server-config reads the file alone: what the unit's command line adds may be
// missing, but every setting written is checked as the server checks it.
TEST_F(ServerSettingsFile, readAloneEverySettingIsCheckedButNoneIsNeeded)
{
    // listen, ca, cert and key are all absent, and instance stands without role, yet the file is
    // accepted: rules about which settings must be present or go together are not applied here.
    const auto alone = readServerSettingsFile(write("register = /srv/r\ninstance = A\n"));
    // The streamed part is evaluated only when the assertion fails, so std::get is not reached
    // while the result holds ServerOptions.
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(alone))
        << std::get<OptionsError>(alone).message;
    EXPECT_EQ(std::get<ServerOptions>(alone).registerFolder, "/srv/r");
    // The expected texts start at the colon before the line number, and the file's path is put in
    // front when they are compared. A bad value, an unknown name and a repeated one are refused
    // here with the same words as in a full parse.
    const std::pair<std::string, std::string> cases[] = {
        {"register = /srv/r\nlock-wait = soon\n",
         ":2: «soon» після --lock-wait - не кількість секунд."},
        {"register = /srv/r\nrole = master\n",
         ":2: «master» після --role - не primary і не standby."},
        {"registr = /srv/r\n", ":1: Невідомий параметр «--registr»."},
        {"register = /srv/r\nregister = /srv/s\n", ":2: «register» уже задано в рядку 1."},
    };
    for (const auto& [text, said] : cases) {
        const std::string file = write(text);
        const auto read = readServerSettingsFile(file);
        ASSERT_TRUE(std::holds_alternative<OptionsError>(read)) << text;
        EXPECT_EQ(std::get<OptionsError>(read).message, file + said);
    }
}

// A pair's settings: the servers' own link has defaults, and goes only with --role.
TEST(PairOptions, theSyncWaitAndThePeersServerHaveDefaultsAndBounds)
{
    // The least a server needs without a pair. It is complete by itself, so a refusal in the tests
    // below comes from the options added to it.
    const std::vector<std::string> base = {"--listen", "0.0.0.0:7443", "--ca", "a", "--cert",
                                           "b",        "--key",        "c"};
    // The role and what goes with it: both instance names, the peer's address, the replication
    // port, and the certificates of the two machines. Leaving out the replication certificate, for
    // one, is refused in the settings file table above.
    const std::vector<std::string> pair = {"--role",
                                           "primary",
                                           "--instance",
                                           "A",
                                           "--peer-instance",
                                           "B",
                                           "--peer",
                                           "b.example.org:7444",
                                           "--replication-port",
                                           "7444",
                                           "--replication-cert",
                                           "replication-A.pem",
                                           "--replication-key",
                                           "replication-A.key",
                                           "--peer-cert",
                                           "replication-B.pem"};
    // Joins base, the pair's options unless withPair is false, and then the options under test.
    // With false, a pair option stands without --role, which is the case that must be refused.
    const auto parsedWith = [&](std::vector<std::string> more, bool withPair = true) {
        std::vector<std::string> arguments = base;
        if (withPair)
            arguments.insert(arguments.end(), pair.begin(), pair.end());
        arguments.insert(arguments.end(), more.begin(), more.end());
        return parseServerOptions(arguments);
    };
    const ParsedOptions defaults = parsedWith({});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(defaults));
    // The default is two seconds. The option itself counts milliseconds, so giving the same value
    // on the command line would take "--sync-wait 2000".
    EXPECT_EQ(std::get<ServerOptions>(defaults).pairLink.syncWait, std::chrono::seconds(2));
    EXPECT_FALSE(std::get<ServerOptions>(defaults).pairLink.peerServer);
    // replication can be dereferenced because the pair's options were given with --role.
    EXPECT_FALSE(std::get<ServerOptions>(defaults).replication->strict) << "degrade by default";
    const ParsedOptions strict = parsedWith({"--pair-mode", "strict"});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(strict));
    EXPECT_TRUE(std::get<ServerOptions>(strict).replication->strict);

    // 0 is the lowest value accepted, and it is allowed here because the mode is the default one.
    // The last row of the table below refuses the same 0 once the mode is strict.
    const ParsedOptions given = parsedWith({"--sync-wait", "0", "--peer-server", "b:7443"});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(given));
    const PairLinkSettings& link = std::get<ServerOptions>(given).pairLink;
    EXPECT_EQ(link.syncWait, std::chrono::milliseconds(0));
    ASSERT_TRUE(link.peerServer);
    EXPECT_EQ(link.peerServer->host, "b");
    EXPECT_EQ(link.peerServer->port, 7443);

    struct Case
    {
        std::vector<std::string> more;
        bool withPair;
        std::string said;
    };
    // 600001 is one above the upper bound and -1 one below the lower. "2s" is refused because the
    // value is a bare number with no unit. These options came from the command line, so the
    // messages carry no file or line in front.
    const Case cases[] = {
        {{"--sync-wait", "2s"},
         true,
         "«2s» після --sync-wait - не кількість мілісекунд від 0 до 600000."},
        {{"--sync-wait", "600001"},
         true,
         "«600001» після --sync-wait - не кількість мілісекунд від 0 до 600000."},
        {{"--sync-wait", "-1"},
         true,
         "«-1» після --sync-wait - не кількість мілісекунд від 0 до 600000."},
        {{"--peer-server", "b"}, true, "«b» після --peer-server не має вигляду HOST:PORT."},
        {{"--sync-wait", "100"}, false, "Параметр --sync-wait вживається лише з --role."},
        {{"--pair-mode", "safe"}, true, "«safe» після --pair-mode - не strict і не degrade."},
        // A strict pair acknowledges nothing its standby has not got.
        {{"--pair-mode", "strict", "--sync-wait", "0"},
         true,
         "Суворий режим пари (--pair-mode strict) потребує --sync-wait більше за 0: він не "
         "підтверджує записів без резервного."},
    };
    for (const Case& c : cases) {
        const ParsedOptions refused = parsedWith(c.more, c.withPair);
        // This has to be an ASSERT: std::get on the next line would throw if the options had been
        // accepted.
        ASSERT_TRUE(std::holds_alternative<OptionsError>(refused)) << c.said;
        EXPECT_EQ(std::get<OptionsError>(refused).message, c.said);
    }
}

// The package's file, with the key the unit hands over on its command line.
TEST(PackagedSettings, giveTheServerEverythingButTheKeyWhichTheUnitGives)
{
    // The packaged file by itself must fail, and for want of the key. If a key line were added to
    // that file, this expectation would break.
    const ParsedOptions alone = parseServerOptions({"--config", NAKAZY_PACKAGED_SERVER_CONF});
    ASSERT_TRUE(std::holds_alternative<OptionsError>(alone));
    EXPECT_NE(std::get<OptionsError>(alone).message.find("Не вказано параметр --key"),
              std::string::npos);
    // The same file with nothing but --key added must be complete, so every other required setting
    // has to come from the file.
    const ParsedOptions options = parseServerOptions(
        {"--config", NAKAZY_PACKAGED_SERVER_CONF, "--key", "/run/credentials/server.key"});
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(options));
    const auto& server = std::get<ServerOptions>(options);
    EXPECT_EQ(server.listener.host, "0.0.0.0");
    EXPECT_EQ(server.listener.port, 7443);
    EXPECT_EQ(server.connection.tls.ca, "/etc/nakazy/ca.pem");
    EXPECT_EQ(server.connection.tls.certificate, "/etc/nakazy/server.pem");
    EXPECT_EQ(server.registerFolder, "/var/lib/nakazy/register");
    // These values are tied to the packaged file's text, so a change there has to be made here
    // too.
    EXPECT_EQ(server.backupKeep, 14);
    // The expected value is the server's own constant, so the file must either leave save-wait out
    // or agree with that default.
    EXPECT_EQ(server.connection.saveWait, RunServer::kDefaultSaveWait);
}

} // namespace
} // namespace nakazy::remote
