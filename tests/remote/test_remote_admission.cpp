// Who a real nakazy-server lets in after the handshake: only a workstation's whole certificate
// (end-entity, made for TLS clients, a subject of text), not one its authority's revocation
// list names; the list read at start, reread on SIGHUP without dropping the connections still
// allowed, and a connection whose certificate was just revoked ended.
#include "CertificateForge.h"
#include "RemoteTestSupport.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"
#include "wire/Admission.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace nakazy {
namespace {

using remote::RemoteEngine;
using test::ServerProcess;
using test::TestRegister;

// The register is started once for the suite and emptied before each test, so order numbers need
// to differ only within one test.
class Admission : public testing::Test
{
protected:
    static void SetUpTestSuite() { TestRegister::start(); }
    void SetUp() override { TestRegister::clear(); }
};

// Asks the register itself, not the server under test: $D is 0 for a node with neither a value nor
// descendants, so any trace of the order counts as stored. The number goes in unquoted, as a
// numeric subscript.
bool stored(const std::string& number)
{
    return TestRegister::eval(u"$D(^NAKAZY(\"2026\"," + fromUtf8(number) + u"))") != u"0";
}

// What the workstation saw of one save: the last answer ("1" when it was written, empty when it
// was refused), whether the link failed over a certificate, and the words shown to the user.
struct Attempt
{
    std::u16string answer;
    bool certificateFailure = false;
    std::u16string report;
};

// The save's first write of order `number` from a workstation with `files`.
Attempt writeWith(const ServerProcess& server, const remote::TlsFiles& files,
                  const std::string& number)
{
    // A link and an engine of its own for each attempt, so each one has to be admitted anew with
    // `files` and none rides on an earlier connection.
    ServerLink link(
        std::make_shared<RemoteEngine>(remote::ServerSettings{server.address(), files}));
    Attempt attempt;
    attempt.answer =
        writeOrderCard(link, u"2026", fromUtf8(number), {u"текст", u"x", u"", u"", u""}).lastAnswer;
    // The kind of failure is asked only once the link is known to have failed; a refusal for
    // another reason, such as a server that is not there, must not pass for a certificate's.
    attempt.certificateFailure =
        link.linkFailed() && link.lastLinkFailure().kind == LinkFailure::certificate;
    attempt.report = link.ErrorText();
    return attempt;
}

// A folder that exists already is no error, so a test may call this again just to get the path, as
// the checks for leftover files do.
std::string folderOf(const std::string& name)
{
    const std::string folder = test::scratchFolder() + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
}

// Puts the certificate tool's path before its arguments, which are taken by value so that the
// caller's list stays as it was.
std::vector<std::string> certs(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), NAKAZY_CERTS);
    return arguments;
}

// The replication stream's only trust anchor is the peer's own certificate: what would let
// more in, or never work, stops the server's start with the file and why.
TEST_F(Admission, aPairsStreamTakesOnlyCertificatesSignedByTheirOwnKeys)
{
    const test::Certificates& office = test::certificates();
    const remote::TlsFiles a = test::pairCertificate("A");
    const remote::TlsFiles b = test::pairCertificate("B");
    // Two certificates in one file, for the case that must be refused: a second one would be a
    // second trust anchor. The stream is a temporary, so the file is complete when the statement
    // ends.
    const std::string both = folderOf("pair-files") + "/both.pem";
    std::ofstream(both) << std::ifstream(a.certificate).rdbuf()
                        << std::ifstream(b.certificate).rdbuf();
    // The check takes the time as an argument, so certificates that are valid today can be tried
    // past their end without forging expired ones.
    const std::time_t inElevenYears = std::time(nullptr) + 11L * 365 * 24 * 3600;
    // Each refused case spoils one thing in the set that the first case shows to be accepted, so
    // the words expected can only come from that one change.
    const struct
    {
        const char* what;
        std::string certificate, key, peer;
        std::time_t now;
        std::string said; // a part of the report
    } cases[] = {
        {"the pair's own files", a.certificate, a.key, b.certificate, std::time(nullptr), ""},
        {"the office's server certificate as this host's", office.server().certificate,
         office.server().key, b.certificate, std::time(nullptr),
         "--replication-cert " + office.server().certificate +
             ": його підписав не власний ключ, а центр"},
        {"the office's authority as the peer", a.certificate, a.key, office.server().ca,
         std::time(nullptr), "це сертифікат центру сертифікації"},
        {"a workstation's certificate as the peer", a.certificate, a.key,
         office.workstation().certificate, std::time(nullptr), "--peer-cert"},
        {"this host's own certificate as the peer", a.certificate, a.key, a.certificate,
         std::time(nullptr), "це сертифікат самої цієї машини"},
        {"two certificates as the peer", a.certificate, a.key, both, std::time(nullptr),
         "у файлі має бути один сертифікат, а їх 2"},
        {"the peer's key", a.certificate, b.key, b.certificate, std::time(nullptr),
         "це ключ не до сертифіката"},
        {"no key", a.certificate, a.key + ".missing", b.certificate, std::time(nullptr),
         "не вдалося прочитати закритий ключ"},
        {"no peer's file", a.certificate, a.key, b.certificate + ".missing", std::time(nullptr),
         "не вдалося прочитати сертифікат"},
        {"past their end", a.certificate, a.key, b.certificate, inElevenYears, "строк минув"},
    };
    for (const auto& c : cases) {
        const std::string problem =
            remote::pairCertificatesProblem(c.certificate, c.key, c.peer, c.now);
        // An empty `said` needs a comparison of its own: every string contains "", so the search
        // below would pass whatever the problem was.
        if (c.said.empty())
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.said), std::string::npos) << c.what << ": " << problem;
    }

    // The server says so at start and starts nothing.
    const remote::TlsFiles server = office.server();
    // Everything is in order here but --peer-cert, which names the office's authority: as an
    // anchor it would admit whatever that authority signed, not one peer.
    const test::ProgramResult refused = test::runProgram({NAKAZY_SERVER,
                                                          "--listen",
                                                          "127.0.0.1:0",
                                                          "--ca",
                                                          server.ca,
                                                          "--cert",
                                                          server.certificate,
                                                          "--key",
                                                          server.key,
                                                          "--register",
                                                          folderOf("pair-register"),
                                                          "--role",
                                                          "standby",
                                                          "--instance",
                                                          "B",
                                                          "--peer-instance",
                                                          "A",
                                                          "--peer",
                                                          "127.0.0.1:1",
                                                          "--replication-port",
                                                          "1",
                                                          "--replication-cert",
                                                          b.certificate,
                                                          "--replication-key",
                                                          b.key,
                                                          "--peer-cert",
                                                          server.ca},
                                                         {{"gtmgbldir", std::nullopt}});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--peer-cert " + server.ca + ": це сертифікат центру"),
              std::string::npos)
        << refused.err;
    // folderOf makes the folder itself, so the folder's presence says nothing; the missing
    // nakazy.repl in it shows that the start ended before replication was set up.
    EXPECT_FALSE(std::filesystem::exists(folderOf("pair-register") + "/nakazy.repl"));
}

// The server's own certificate that no workstation could take (another's key with it, the
// authority's own, a workstation's, another authority's) stops its start, naming the files.
TEST_F(Admission, aServersOwnFilesThatNoWorkstationWouldTakeStopItsStart)
{
    const test::Certificates& office = test::certificates();
    const remote::TlsFiles server = office.server();
    const remote::TlsFiles workstation = office.workstation();
    // The authority's own key goes with its certificate in the case below, so that the pair
    // matches and the refusal is for the kind of certificate, not for a wrong key.
    const std::string authorityKey = office.folder + "/ca.key";
    const struct
    {
        const char* what;
        remote::TlsFiles files;
        std::string said; // a part of the report
    } cases[] = {
        {"the server's own files", server, ""},
        {"a workstation's key with it",
         {server.ca, server.certificate, workstation.key},
         "--key " + workstation.key + ": це ключ не до сертифіката " + server.certificate},
        {"the authority's certificate as its own",
         {server.ca, server.ca, authorityKey},
         "--cert " + server.ca + ": це сертифікат центру сертифікації, а не сервера"},
        {"a workstation's certificate", workstation,
         "--cert " + workstation.certificate + ": його не зроблено для сервера"},
        {"another authority's server",
         {server.ca, office.strangerServer().certificate, office.strangerServer().key},
         "--cert " + office.strangerServer().certificate +
             ": його не підписав центр сертифікації з --ca " + server.ca},
    };
    for (const auto& c : cases) {
        // Called directly, the check lets all the cases run without a server; one of them is then
        // repeated through the real program to show that its start makes the same check.
        const std::string problem = remote::serverFilesProblem(c.files);
        if (c.said.empty())
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.said), std::string::npos) << c.what << ": " << problem;
    }
    // Before it listens or opens the register.
    const test::ProgramResult refused = test::runProgram(
        {NAKAZY_SERVER, "--listen", "127.0.0.1:0", "--ca", server.ca, "--cert", server.certificate,
         "--key", workstation.key, "--register", folderOf("files-register")},
        {{"gtmgbldir", std::nullopt}});
    EXPECT_EQ(refused.exitCode, 2);
    // The "]: " ends the log entry's prefix, so this also proves that the message begins with the
    // option at fault and then names both files.
    EXPECT_NE(refused.err.find("]: --key " + workstation.key + ": це ключ не до сертифіката " +
                               server.certificate),
              std::string::npos)
        << refused.err;
    // The refusal is an entry of the server's one log, as everything it says.
    EXPECT_EQ(test::linesOutsideTheLogsForm(refused.err), "");
    // No database file in the register's folder, which folderOf has already made: the files were
    // checked before the register was touched.
    EXPECT_FALSE(std::filesystem::exists(folderOf("files-register") + "/nakazy.dat"));
}

// A key the server's account may not read is told with its owner and mode and the chown that
// mends it, as the server's account reads it (here nobody's, a child of the test).
TEST_F(Admission, aKeyTheServersAccountMayNotReadIsToldWithItsOwnerAndMode)
{
    // Only root can take on another account's ids, and only root's copies will belong to root:root
    // as the expected words say.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to be another account";
    const remote::TlsFiles a = test::pairCertificate("A");
    const remote::TlsFiles b = test::pairCertificate("B");
    // A folder every account passes through; the key in it root's alone.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nakazy-closed-key-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so it needs a string it may change; `folder`
    // keeps the result.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    // Used as a scope guard: it frees nothing, but its deleter removes the folder on every return,
    // including those inside ASSERT and GTEST_SKIP. It is declared after `folder`, so it runs
    // while that string still exists.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &folder, [](const std::string* made) { std::filesystem::remove_all(*made); });
    // mkdtemp makes the folder 0700. Left so, nobody could not even reach the key, and the report
    // would not be about the key's own mode.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    const std::string key = folder + "/replication-A.key";
    std::filesystem::copy_file(a.key, key, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(key, std::filesystem::perms(0600));
    const std::string copy = folder + "/replication-A.pem";
    const std::string peer = folder + "/replication-B.pem";
    std::filesystem::copy_file(a.certificate, copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(b.certificate, peer,
                               std::filesystem::copy_options::overwrite_existing);
    // The certificates are readable by all, so the key is the one file of the three that can fail.
    for (const std::string& file : {copy, peer})
        std::filesystem::permissions(file, std::filesystem::perms(0644));
    // The check has to run under another account, and its words come back through this pipe
    // because a child's memory is its own.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The ids are given up in a child because root cannot be regained after setuid; the test's
    // process stays root for the steps that follow.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const std::string said = remote::pairCertificatesProblem(copy, key, peer);
        // _exit leaves without the test program's exit handlers and without writing its copied
        // output buffers a second time. Status 0 means that the report was sent; 2 marks a failed
        // change of account or write.
        _exit(write(report[1], said.data(), said.size()) < 0 ? 2 : 0);
    }
    // The reader's own copy of the write end must be closed, or the loop below would never see the
    // end of the pipe.
    close(report[1]);
    std::string said;
    char buffer[512];
    // The pipe is drained before the child is waited for, so a report larger than the pipe holds
    // could not leave the two waiting on each other.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(said.find("--replication-key " + key +
                        ": закритого ключа не прочитати (власник "
                        "root:root, права 0600, а читає користувач nobody)"),
              std::string::npos)
        << said;
    // The advice has to be a command that can be run as it stands; "nobody:" with nothing after
    // the colon also gives the file that account's login group.
    EXPECT_NE(said.find("sudo chown nobody: " + key), std::string::npos) << said;

    // The server's own key, read as nakazy-server reads its files at start.
    const remote::TlsFiles office = test::certificates().server();
    const std::string serverKey = folder + "/server.key";
    // The key is again the only file closed to others, so this refusal has the same single cause
    // as the one above.
    const std::string serverFiles[][2] = {{office.ca, folder + "/ca.pem"},
                                          {office.certificate, folder + "/server.pem"},
                                          {office.key, serverKey}};
    for (const auto& [from, to] : serverFiles) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms(to == serverKey ? 0600 : 0644));
    }
    // A build folder may be closed to other accounts. Asking first whether nobody can execute the
    // program keeps that from being taken for the refusal under test.
    if (test::runProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test",
                          "-x", NAKAZY_SERVER})
            .exitCode != 0)
        GTEST_SKIP() << "nobody cannot run " << NAKAZY_SERVER;
    // --clear-groups drops root's supplementary groups too; otherwise the process could keep
    // rights through them that the server's account does not have.
    const test::ProgramResult refused = test::runProgram(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", NAKAZY_SERVER, "--listen",
         "127.0.0.1:0", "--ca", folder + "/ca.pem", "--cert", folder + "/server.pem", "--key",
         serverKey, "--register", folder + "/register"},
        {{"gtmgbldir", std::nullopt}});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find(serverKey), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(власник root:root, права 0600, а читає користувач nobody)"),
              std::string::npos)
        << refused.err;
}

// The server's own files are taken as they are on disk at each connection, with no reload: a
// key opened to others refuses the connections (and the log says why) until it is closed
// again, a certificate replaced is the one the next connection is served. Each connection's
// process is forked from the server's one thread.
TEST_F(Admission, eachConnectionTakesTheServersFilesAsTheyAreNowFromAServerOfOneThread)
{
    const test::Certificates& office = test::certificates();
    const std::string folder = folderOf("files-as-they-are");
    const remote::TlsFiles files{folder + "/ca.pem", folder + "/server.pem",
                                 folder + "/server.key"};
    // Replaces the certificate and its key but never ca.pem, so the server's authority stays the
    // office's whoever's pair is put in. The mode is set after each copy, because a key open to
    // others is refused, as the test shows next.
    const auto put = [&files](const remote::TlsFiles& from) {
        for (const auto& [source, target] :
             {std::pair{from.certificate, files.certificate}, std::pair{from.key, files.key}})
            std::filesystem::copy_file(source, target,
                                       std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(files.key, std::filesystem::perms(0600));
    };
    std::filesystem::copy_file(office.server().ca, files.ca,
                               std::filesystem::copy_options::overwrite_existing);
    // The files must be in place before the server starts, since it checks them then and would
    // exit.
    put(office.server());
    ServerProcess::Options options;
    options.tls = files;
    ServerProcess server(options);
    const remote::TlsFiles workstation = office.workstation();
    // Shows that these files serve, so that a later refusal comes from the change made to them.
    EXPECT_EQ(writeWith(server, workstation, "311").answer, u"1");

    std::filesystem::permissions(files.key, std::filesystem::perms(0644));
    EXPECT_FALSE(stored("312") || writeWith(server, workstation, "312").answer == u"1");
    EXPECT_TRUE(server.waitForLog("ключ " + files.key + " відкритий для інших (режим 0644)"))
        << server.log();
    EXPECT_NE(server.log().find("не обслуговано"), std::string::npos) << server.log();
    // Closing the key is all it takes: no signal is sent and nothing restarted before order 313 is
    // served.
    std::filesystem::permissions(files.key, std::filesystem::perms(0600));
    EXPECT_EQ(writeWith(server, workstation, "313").answer, u"1");

    // A matching pair from another authority. The workstation still trusts only the office's, so
    // the connection fails over the certificate, which shows that the new file was the one in use.
    put(office.strangerServer());
    EXPECT_TRUE(writeWith(server, workstation, "314").certificateFailure);
    EXPECT_FALSE(stored("314"));
    put(office.server());
    EXPECT_EQ(writeWith(server, workstation, "315").answer, u"1");
    EXPECT_TRUE(stored("315"));

    // Qt's TLS and OpenSSL were started in it before these forks: neither left a thread.
    const auto threads = std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task"),
        std::filesystem::directory_iterator());
    EXPECT_EQ(threads, 1);
}

TEST_F(Admission, onlyAWorkstationsWholeCertificateIsServed)
{
    // One server takes all the cases in turn, so its log grows through the test and each refusal
    // has to be found in it by something of its own.
    ServerProcess server;
    const std::string ca = test::certificates().folder;
    const std::string folder = folderOf("forged");
    struct Case
    {
        const char* name;
        test::ForgedCertificate forged;
        const char* logged; // "" for a certificate that is served
    };
    const std::vector<std::pair<std::string, std::string>> office = {{"O", "Office"},
                                                                     {"OU", "workstations"}};
    // The common name is added last, while the log prints a subject from its last part to its
    // first: O, OU, CN is read there as "CN=...,OU=...,O=...".
    const auto subject = [&office](std::string commonName) {
        auto whole = office;
        whole.emplace_back("CN", std::move(commonName));
        return whole;
    };
    // The defaults make an ordinary workstation's certificate, so a case states only what sets it
    // apart from one that is served.
    const auto forged = [](std::vector<std::pair<std::string, std::string>> names,
                           bool authority = false, std::string usage = "clientAuth") {
        test::ForgedCertificate certificate;
        certificate.subject = std::move(names);
        certificate.authority = authority;
        certificate.extendedKeyUsage = std::move(usage);
        return certificate;
    };
    // The NUL case gives its length, 8 + 1 + 4 = 13 bytes, or the name would end at "director".
    // The bytes C2 85 are U+0085, a control character that a check of single ASCII bytes would not
    // notice.
    const Case cases[] = {
        {"good", forged(subject("ws-forged")), ""},
        {"cyrillic", forged(subject("Оля Петренко")), ""},
        {"authority", forged(subject("director"), true), "центру сертифікації"},
        {"no-usage", forged(subject("ws-plain"), false, ""), "clientAuth"},
        // OpenSSL's own check of the purpose refuses this one inside the handshake.
        {"server-usage", forged(subject("ws-server"), false, "serverAuth"),
         "unsuitable for this purpose"},
        // A server's certificate, made for both ends as nakazy-certs makes it.
        {"both-usages", forged(subject("ws-both"), false, "serverAuth,clientAuth"),
         "це сертифікат сервера"},
        {"empty-subject", forged({}), "його суб'єкт порожній"},
        {"nul", forged(subject(std::string("director\0evil", 13))), "керівний знак"},
        {"newline", forged(subject("ws\n2026-12-25T00:00:00.000Z nakazy-server[1]: forged")),
         "керівний знак"},
        {"c1", forged(subject("ws\xc2\x85x")), "керівний знак"},
    };
    int number = 100;
    for (const Case& c : cases) {
        const std::string order = std::to_string(++number);
        const remote::TlsFiles files = test::forgeCertificate(ca, folder, c.name, c.forged);
        const Attempt attempt = writeWith(server, files, order);
        // An empty `logged` marks a certificate that must be served: its order has to be answered
        // 1 and be in the register.
        if (*c.logged == '\0') {
            EXPECT_EQ(attempt.answer, u"1") << c.name << ": " << toUtf8(attempt.report);
            EXPECT_TRUE(stored(order)) << c.name;
            continue;
        }
        // A refusal is checked from three sides: the workstation got no answer and was told why,
        // the register holds nothing, and the log gives the reason.
        EXPECT_EQ(attempt.answer, u"") << c.name;
        EXPECT_TRUE(attempt.certificateFailure) << c.name << ": " << toUtf8(attempt.report);
        EXPECT_NE(attempt.report.find(u"не прийняв сертифікат цього робочого місця"),
                  std::u16string::npos)
            << c.name << ": " << toUtf8(attempt.report);
        EXPECT_FALSE(stored(order)) << c.name;
        // The refusal's line names the certificate (or, refused in the handshake, what failed).
        const std::string serial = test::serialOf(files.certificate);
        // A certificate refused inside the handshake is not named by its serial in the log, so
        // that case is looked for by OpenSSL's words instead.
        const std::string named = c.name == std::string("server-usage") ? c.logged : serial;
        // The server writes its log in its own time, perhaps after the workstation has seen the
        // failure, hence the wait. It is an ASSERT because the substr below would throw if the
        // text were not there.
        ASSERT_TRUE(server.waitForLog(named)) << c.name << ": " << server.log();
        const std::string log = server.log();
        const std::string line = log.substr(log.find(named));
        // Cut at the line's end, so the reason must stand after the serial in the same entry; one
        // from another case's line would not count.
        EXPECT_NE(line.substr(0, line.find('\n')).find(c.logged), std::string::npos)
            << c.name << ": " << line;
    }
    // Every refusal is one line: no subject wrote a line of its own into the log.
    const std::string log = server.log();
    // Had the line break in the subject been written as it is, the rest would start a line that
    // looks like an entry of the server's. The next checks find it, and the NUL, written out as
    // escapes.
    EXPECT_EQ(log.find("\n2026-12-25T00:00:00.000Z"), std::string::npos) << log;
    EXPECT_NE(log.find("CN=ws\\n2026-12-25T00:00:00.000Z nakazy-server[1]: forged,"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CN=director\\x00evil,"), std::string::npos) << log;
    // The served ones named themselves whole, with serial and fingerprint.
    EXPECT_NE(log.find("суб'єкт \"CN=Оля Петренко,OU=workstations,O=Office\" серійний номер "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" SHA-256 "), std::string::npos);
}

// The office's certificates anew (this test revokes some), with ws-02 revoked and a list of
// it made the way `maker` makes one; the list's path.
struct Revoked
{
    test::Certificates office;
    std::string crl;
    remote::TlsFiles revoked; // ws-02's files, wherever revoking put them
};

// Works on a new set of certificates: revoking in the shared one would spoil ws-02 for the other
// tests.
Revoked revokedByNakazyCerts()
{
    Revoked made{test::makeCertificates({}), {}, {}};
    // Read before the revocation, which moves the files from ws-02.* to revoked/SERIAL.*; the
    // paths below are built from it.
    const std::string serial = test::serialOf(made.office.folder + "/ws-02.pem");
    EXPECT_EQ(test::runProgram(certs({"revoke", made.office.folder, "ws-02"})).exitCode, 0);
    // Revoking and making the list are two commands, and in this order: a list made first would
    // not name ws-02.
    const test::ProgramResult crl = test::runProgram(certs({"crl", made.office.folder}));
    EXPECT_EQ(crl.exitCode, 0) << crl.err;
    made.crl = made.office.folder + "/crl.pem";
    made.revoked = {made.office.folder + "/ca.pem",
                    made.office.folder + "/revoked/" + serial + ".pem",
                    made.office.folder + "/revoked/" + serial + ".key"};
    return made;
}

// The same with openssl's own authority tool, on a record of its own.
Revoked revokedByOpensslCa()
{
    Revoked made{test::makeCertificates({}), {}, {}};
    // A new folder at each call, so that the tool's record starts empty and the list names just
    // the one certificate revoked here.
    static int made_ = 0;
    const std::string folder = folderOf("openssl-ca-" + std::to_string(++made_));
    // openssl ca does not create its database: the file has to exist, and an empty one means
    // nothing issued or revoked yet. The list's number is needed likewise, and is written in
    // hexadecimal.
    std::ofstream(folder + "/index.txt").close();
    std::ofstream(folder + "/crlnumber") << "1000\n";
    std::ofstream(folder + "/openssl.cnf")
        << "[ca]\ndefault_ca = own\n[own]\ndatabase = " << folder << "/index.txt\n"
        << "crlnumber = " << folder << "/crlnumber\ncertificate = " << made.office.folder
        << "/ca.pem\nprivate_key = " << made.office.folder
        << "/ca.key\ndefault_md = sha256\ndefault_crl_days = 30\n";
    // This tool only notes the revocation in index.txt and leaves the certificate's files where
    // they are, so the usual paths still hold.
    made.revoked = made.office.workstation("ws-02");
    const auto ca = [&folder](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"openssl", "ca", "-config", folder + "/openssl.cnf"});
        return test::runProgram(arguments);
    };
    const test::ProgramResult revoke = ca({"-revoke", made.revoked.certificate});
    EXPECT_EQ(revoke.exitCode, 0) << revoke.err;
    made.crl = folder + "/crl.pem";
    // The list is drawn from index.txt, so it has to come after -revoke; the 30 days of the
    // configuration set its next update.
    const test::ProgramResult crl = ca({"-gencrl", "-out", made.crl});
    EXPECT_EQ(crl.exitCode, 0) << crl.err;
    return made;
}

// Returned as it is constructed, so the running server's object is neither copied nor moved on its
// way to the caller.
ServerProcess serverWith(const test::Certificates& office, const std::string& crl)
{
    return ServerProcess({.tls = office.server(), .arguments = {"--crl", crl}});
}

// The same list named by the `crl` setting of a settings file.
ServerProcess serverWithSettings(const test::Certificates& office, const std::string& crl)
{
    // The settings file lies beside the list, as crl.pem.conf, so lists in different folders do
    // not share one.
    const std::string file = crl + ".conf";
    std::ofstream(file) << "# the list as the packaged server's settings name it\ncrl = " << crl
                        << "\n";
    return ServerProcess({.tls = office.server(), .arguments = {"--config", file}});
}

TEST_F(Admission, aRevokedWorkstationIsRefusedAndTheOthersAreServed)
{
    struct Case
    {
        const char* maker;
        Revoked (*make)();
        ServerProcess (*start)(const test::Certificates&, const std::string&);
    };
    // Two things vary together: the tool that made the list, and how the server is told of it (an
    // argument or a settings file). Two runs thus cover both tools and both ways.
    const Case cases[] = {{"nakazy-certs", revokedByNakazyCerts, serverWith},
                          {"openssl ca", revokedByOpensslCa, serverWithSettings}};
    int number = 200;
    for (const Case& c : cases) {
        const Revoked made = c.make();
        ServerProcess server = c.start(made.office, made.crl);
        // The count in the log shows that the list was read with its one entry before any
        // workstation tries.
        EXPECT_TRUE(server.waitForLog("відкликаних 1")) << c.maker << ": " << server.log();
        const std::string refusedOrder = std::to_string(++number);
        const Attempt refused = writeWith(server, made.revoked, refusedOrder);
        EXPECT_TRUE(refused.certificateFailure) << c.maker << ": " << toUtf8(refused.report);
        // The reason must reach the workstation's user as well, not only the server's log.
        EXPECT_NE(refused.report.find(u"сертифікат відкликано"), std::u16string::npos)
            << toUtf8(refused.report);
        EXPECT_FALSE(stored(refusedOrder));
        EXPECT_TRUE(server.waitForLog("його відкликано")) << server.log();
        EXPECT_NE(server.log().find("CN=ws-02,OU=workstations,O=Office\" серійний номер " +
                                    test::serialOf(made.revoked.certificate)),
                  std::string::npos)
            << server.log();
        const std::string servedOrder = std::to_string(++number);
        // Same authority, same server and same list: only the certificate named in the list is
        // turned away. The orders are 201 and 202 in the first case, 203 and 204 in the second.
        EXPECT_EQ(writeWith(server, made.office.workstation("ws-01"), servedOrder).answer, u"1")
            << c.maker;
        EXPECT_TRUE(stored(servedOrder));
    }
}

TEST_F(Admission, aReloadEndsTheConnectionOfACertificateJustRevokedAndKeepsTheOthers)
{
    Revoked made = revokedByNakazyCerts();
    ServerProcess server = serverWith(made.office, made.crl);
    // The engine is held apart from its link because the test later asks it how many connections
    // it has made.
    const auto keptEngine = std::make_shared<RemoteEngine>(
        remote::ServerSettings{server.address(), made.office.workstation("ws-01")});
    ServerLink kept(keptEngine);
    const remote::TlsFiles ws03 = made.office.workstation("ws-03");
    const auto revokedEngine =
        std::make_shared<RemoteEngine>(remote::ServerSettings{server.address(), ws03});
    ServerLink revoked(revokedEngine);
    const auto save = [](ServerLink& link, const char16_t* number, const char16_t* text) {
        return writeOrderCard(link, u"2026", number, {text, u"x", u"", u"", u""});
    };
    // These saves open both connections while both certificates are still allowed; without them
    // the reload would have nothing to end or to keep.
    EXPECT_EQ(save(kept, u"301", u"до").verdict, SaveVerdict::Written);
    EXPECT_EQ(save(revoked, u"302", u"до").verdict, SaveVerdict::Written);
    // Taken now, because the revocation moves the file it is read from.
    const std::string serial = test::serialOf(ws03.certificate);
    // Revoke ws-03 (its files stay with the engine, which read them), make the list, reload.
    ASSERT_EQ(test::runProgram(certs({"revoke", made.office.folder, "ws-03"})).exitCode, 0);
    ASSERT_EQ(test::runProgram(certs({"crl", made.office.folder})).exitCode, 0);
    kill(server.pid(), SIGHUP);
    EXPECT_TRUE(server.waitForLog("його сертифікат " + serial + " відкликано")) << server.log();
    // Two entries: ws-02, revoked when the set was made, and now ws-03.
    EXPECT_TRUE(server.waitForLog("відкликаних 2")) << server.log();
    // "завершується з'єднання з ADDRESS (процес PID)": it ends.
    const std::string log = server.log();
    // The inner search finds the sentence and the outer one the process number after it. If the
    // sentence is missing, the outer search starts at npos and gives npos too, so one check covers
    // both.
    const auto at = log.find("(процес ", log.find("завершується з'єднання з "));
    ASSERT_NE(at, std::string::npos) << log;
    // The length is in bytes, as find's positions are: 1 for the bracket, 12 for six Cyrillic
    // letters and 1 for the space make 14. stoi stops at the closing bracket.
    const pid_t ended = std::stoi(log.substr(at + std::string("(процес ").size()));
    EXPECT_TRUE(test::pollUntil([ended] { return !test::processRuns(ended); })) << log;

    // The kept connection goes on as it was; the revoked one's next run is refused.
    EXPECT_EQ(save(kept, u"303", u"після").verdict, SaveVerdict::Written);
    // Still one connection after the reload: a link that had been dropped and quietly made again
    // would show 2.
    EXPECT_EQ(keptEngine->counts().connections, 1);
    // The first save after the end may fail merely because the connection is gone. It is repeated
    // until a new connection is tried and refused for the certificate.
    EXPECT_TRUE(test::pollUntil([&] {
        save(revoked, u"304", u"після");
        return revoked.linkFailed() && revoked.lastLinkFailure().kind == LinkFailure::certificate;
    })) << toUtf8(revoked.ErrorText());
    EXPECT_FALSE(stored("304"));
    EXPECT_NE(revoked.ErrorText().find(u"сертифікат відкликано"), std::u16string::npos)
        << toUtf8(revoked.ErrorText());
    // The supervisor ended it with SIGTERM only.
    EXPECT_EQ(server.countInLog("убито сигналом"), 0);
}

TEST_F(Admission, aListThatCannotBeUsedStopsTheStartAndAReloadKeepsTheOneInUse)
{
    const test::Certificates& office = test::certificates();
    const std::string folder = folderOf("lists");
    const std::time_t now = std::time(nullptr);
    std::ofstream(folder + "/garbage.pem") << "-----BEGIN X509 CRL-----\nnonsense\n";
    // A sound list in date, but from another authority, so its signature is all that is wrong with
    // it.
    test::writeRevocationList(office.otherFolder, folder + "/other.pem", {}, now, now + 86400);
    // Issued three days ago with its next update due yesterday: rightly signed, and out of date by
    // a day.
    test::writeRevocationList(office.folder, folder + "/old.pem", {}, now - 3 * 86400, now - 86400);
    struct Case
    {
        std::string file;
        const char* said;
    };
    const Case cases[] = {
        {folder + "/missing.pem", "не вдалося прочитати список відкликаних сертифікатів"},
        {folder + "/garbage.pem", "немає списку відкликаних сертифікатів"},
        {folder + "/other.pem", "підписав не центр сертифікації"},
        {folder + "/old.pem", "застарів ще"},
    };
    const remote::TlsFiles files = office.server();
    for (const Case& c : cases) {
        const test::ProgramResult result =
            test::runProgram({NAKAZY_SERVER, "--listen", "127.0.0.1:0", "--ca", files.ca, "--cert",
                              files.certificate, "--key", files.key, "--crl", c.file});
        // Without a usable list the server could not tell who is revoked, so it does not start at
        // all; the words tell the four causes apart.
        EXPECT_EQ(result.exitCode, 2) << c.file;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }

    // Running, a list that cannot be read leaves the one in use; one out of date refuses all.
    const std::string crl = folder + "/crl.pem";
    // Good for ten days more: the list is taken and serves, with a warning in the log that names
    // it.
    test::writeRevocationList(office.folder, crl, {}, now, now + 10 * 86400);
    ServerProcess server({.arguments = {"--crl", crl}});
    EXPECT_TRUE(server.waitForLog("попередження: список відкликаних сертифікатів " + crl))
        << server.log();
    EXPECT_EQ(writeWith(server, office.workstation("ws-01"), "401").answer, u"1");
    // Renamed away, so the reload finds no file, the same fault that stopped a start above but has
    // to leave a running server at work.
    std::filesystem::rename(crl, crl + ".away");
    kill(server.pid(), SIGHUP);
    // The signal is handled in its own time; without this wait order 402 could be sent before the
    // reload and prove nothing.
    EXPECT_TRUE(server.waitForLog("діє той самий список відкликаних сертифікатів")) << server.log();
    EXPECT_EQ(writeWith(server, office.workstation("ws-01"), "402").answer, u"1");
    // copy_file without options throws if the target exists; the path is free because the list was
    // renamed away.
    std::filesystem::copy_file(folder + "/old.pem", crl);
    kill(server.pid(), SIGHUP);
    EXPECT_TRUE(server.waitForLog("відхиляється, доки не прочитано новіший")) << server.log();
    // ws-01 is on no list. It is refused because a list out of date cannot say who has been
    // revoked since, so nobody is let in until a newer one is read.
    const Attempt refused = writeWith(server, office.workstation("ws-01"), "403");
    EXPECT_TRUE(refused.certificateFailure) << toUtf8(refused.report);
    EXPECT_NE(refused.report.find(u"застарів"), std::u16string::npos) << toUtf8(refused.report);
    EXPECT_FALSE(stored("403"));
}

// A list whose next update passes while the server runs refuses every workstation from then,
// and ends the connections it let in before.
TEST_F(Admission, aListThatGoesOutOfDateEndsTheConnectionsAlreadyOpen)
{
    const test::Certificates& office = test::certificates();
    const std::string crl = folderOf("lapsing") + "/crl.pem";
    const std::time_t now = std::time(nullptr);
    // Three seconds are enough to start the server and make the first save; then the list lapses
    // by itself, with no signal sent and no file changed.
    test::writeRevocationList(office.folder, crl, {}, now, now + 3);
    ServerProcess server({.arguments = {"--crl", crl}});
    const auto engine = std::make_shared<RemoteEngine>(
        remote::ServerSettings{server.address(), office.workstation("ws-01")});
    ServerLink open(engine);
    // This save must be let in while the list is still in date, for it opens the connection that
    // is to be ended.
    EXPECT_EQ(WriteOrderField(open, u"2026", u"601", 0, u"до", u"x"), u"1");
    // First the server's word that the list has lapsed, then the line about this connection's
    // process, which shows that an open connection is ended and not just new ones refused.
    EXPECT_TRUE(server.waitForLog("і відкриті завершуються")) << server.log();
    EXPECT_TRUE(server.waitForLog("список відкликаних сертифікатів застарів; його процес"))
        << server.log();
    // Its next run finds the connection gone, and the new one is refused.
    EXPECT_TRUE(test::pollUntil([&] {
        // Sent over and over, since the first failure may be only the lost connection and the
        // certificate's refusal comes with the next one.
        WriteOrderField(open, u"2026", u"602", 0, u"після", u"x");
        return open.linkFailed() && open.lastLinkFailure().kind == LinkFailure::certificate;
    })) << toUtf8(open.ErrorText());
    EXPECT_NE(open.ErrorText().find(u"застарів"), std::u16string::npos) << toUtf8(open.ErrorText());
    EXPECT_FALSE(stored("602"));
    // At least the connection let in and one refused; the repeated saves may have tried more, so
    // the number is not exact.
    EXPECT_GE(engine->counts().connections, 2);
    EXPECT_EQ(server.countInLog("убито сигналом"), 0);
}

TEST_F(Admission, theServerWarnsOfItsCertificatesEndAMonthAhead)
{
    const test::Certificates& office = test::certificates();
    test::ForgedCertificate ending;
    ending.subject = {{"O", "Office"}, {"CN", "localhost"}};
    ending.extendedKeyUsage = "serverAuth";
    // The workstations reach the server at a loopback address, so the certificate must name it to
    // be accepted; only its end is meant to be unusual.
    ending.subjectAltName = "DNS:localhost,IP:127.0.0.1";
    // Five days, 432000 seconds, which is well inside the month in which the server warns.
    ending.secondsValid = 5L * 24 * 3600;
    const remote::TlsFiles files =
        test::forgeCertificate(office.folder, folderOf("ending"), "server", ending);
    ServerProcess server({.tls = files});
    EXPECT_TRUE(
        server.waitForLog("попередження: сертифікат " + files.certificate + ": строк спливає "))
        << server.log();
    // The authority's certificate is not near its end, so the warning must be for the one file and
    // not for whatever the server reads.
    EXPECT_EQ(server.countInLog("попередження: сертифікат " + files.ca), 0) << server.log();
    // It is a warning only: the certificate is still valid, and the workstation is served.
    EXPECT_EQ(writeWith(server, office.workstation("ws-01"), "501").answer, u"1");
}

} // namespace
} // namespace nakazy
