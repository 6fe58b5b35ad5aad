// The main window on a register that cannot be used, real GT.M on a throw-away register that
// holds one order: built once for each way of breaking it (NAKAZY_BROKEN_REGISTER), before
// GT.M starts in this process. Start-up, a card load, a refresh and a save each tell the clerk
// in the error line, with the full report in its tooltip, and log one line to standard error;
// the register's files stay as they were.
#include "LogLines.h"
#include "WindowTestSupport.h"
#include "gtm/Environment.h"
#include "serverlink/LinkFailure.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/TestRegister.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocumentFragment>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace fs = std::filesystem;

namespace {

#define NAKAZY_UNREACHABLE 1
#define NAKAZY_NEEDS_RECOVERY 2
#define NAKAZY_READ_ONLY 3

constexpr int kDeadlineMs = 120000; // GT.M may stall a minute on a database left by a crash

const QString kYear = QStringLiteral("2007");
const QString kNumber = QStringLiteral("12");
const QStringList kStored = {"наказ", "кому", "відділ", "дата", "стан"};

// The register's folder, and where its files are now.
fs::path registerFolder()
{
    return TestRegister::folder();
}
fs::path filesFolder()
{
#if NAKAZY_BROKEN_REGISTER == NAKAZY_UNREACHABLE
    return registerFolder().string() + ".away";
#else
    return registerFolder();
#endif
}

// What the broken register should be told as, and the file its report names.
LinkFailure expectedFailure()
{
#if NAKAZY_BROKEN_REGISTER == NAKAZY_UNREACHABLE
    return LinkFailure::unreachable;
#elif NAKAZY_BROKEN_REGISTER == NAKAZY_NEEDS_RECOVERY
    return LinkFailure::needsRecovery;
#else
    return LinkFailure::readOnly;
#endif
}
QString namedFile()
{
    const char* name = NAKAZY_BROKEN_REGISTER == NAKAZY_UNREACHABLE ? "nakazy.gld" : "nakazy.dat";
    return QString::fromStdString((registerFolder() / name).string());
}

std::map<std::string, std::string> filesOf(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}
std::map<std::string, std::string>& filesBefore()
{
    static std::map<std::string, std::string> files;
    return files;
}

void storeOrder()
{
    std::vector<std::string> arguments = {"write", kYear.toStdString(), kNumber.toStdString()};
    for (const QString& text : kStored)
        arguments.push_back(text.toStdString());
    if (test::runCli(arguments).exitCode != 0)
        throw std::runtime_error("the order could not be stored");
}

#if NAKAZY_BROKEN_REGISTER == NAKAZY_NEEDS_RECOVERY
// What a power loss leaves: a GT.M process killed while it holds the database, and its shared
// memory and semaphores gone; and the journal lost too, or the program's start would recover
// the register by itself.
void crashOnTheRegister()
{
    const std::string mumps = gtmDistFolder() + "/mumps";
    const char* argv[] = {mumps.c_str(), "-run", "%XCMD",
                          "set x=$data(^NAKAZY) write \"ready\",! hang 600", nullptr};
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, mumps.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0)
        throw std::runtime_error("cannot start mumps");
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (said.find("ready\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (said.find("ready\n") == std::string::npos)
        throw std::runtime_error("mumps did not open the register");

    // On standard error: "FILE :: SEMID [0x...] :: SHMID [0x...] :: KEY [0xKEY] :: ..."
    const test::CliResult ftok = test::runProgram(
        gtmDistFolder() + "/mupip", {"ftok", (registerFolder() / "nakazy.dat").string()});
    const std::string told = ftok.out + ftok.err;
    const std::size_t entry = told.rfind(".dat ::");
    if (entry == std::string::npos)
        throw std::runtime_error("mupip ftok told no ids: " + told);
    const std::string line = told.substr(entry);
    std::istringstream fields(line);
    std::string skip, semaphore, sharedMemory, semaphoreHex, sharedMemoryHex, key;
    fields >> skip >> skip >> semaphore >> semaphoreHex >> skip >> sharedMemory >>
        sharedMemoryHex >> skip >> skip >> key;
    key = key.substr(1, key.size() - 2);
    for (const std::vector<std::string>& removal :
         {std::vector<std::string>{"-s", semaphore}, std::vector<std::string>{"-m", sharedMemory},
          std::vector<std::string>{"-S", key}})
        test::runProgram("/usr/bin/ipcrm", removal);
    fs::remove(registerFolder() / "nakazy.mjl");
}
#endif

#if NAKAZY_BROKEN_REGISTER == NAKAZY_READ_ONLY
// Root may write anywhere: this process gives up overriding file permissions, for good.
void obeyFilePermissions()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        throw std::runtime_error("capget failed");
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    if (syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error("capset failed");
}

void setWritable(bool writable)
{
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const fs::directory_entry& entry : fs::directory_iterator(registerFolder()))
        fs::permissions(entry.path(), writable ? fs::perms::owner_write : write, how);
    fs::permissions(registerFolder(), writable ? fs::perms::owner_write : write, how);
}
#endif

void breakRegister()
{
#if NAKAZY_BROKEN_REGISTER == NAKAZY_UNREACHABLE
    fs::rename(registerFolder(), filesFolder());
#elif NAKAZY_BROKEN_REGISTER == NAKAZY_NEEDS_RECOVERY
    crashOnTheRegister();
#else
    setWritable(false);
    if (geteuid() == 0)
        obeyFilePermissions();
#endif
}

void mendRegister()
{
#if NAKAZY_BROKEN_REGISTER == NAKAZY_UNREACHABLE
    std::error_code ignored;
    fs::remove_all(registerFolder(), ignored);
    fs::rename(filesFolder(), registerFolder(), ignored);
#elif NAKAZY_BROKEN_REGISTER == NAKAZY_READ_ONLY
    setWritable(true);
#endif
}

test::StandardErrorCapture* standardError = nullptr;

// A failure that is found before anything waits: no operation comes near the link's 10 s.
struct Deadline
{
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool kept() const
    {
#if NAKAZY_BROKEN_REGISTER == NAKAZY_NEEDS_RECOVERY
        return true; // GT.M may stall on a database left by a crash
#else
        return std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
#endif
    }
};

QString fromView(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString sentence()
{
    return fromView(linkFailureSentence(expectedFailure()));
}
// What the error line shows of it.
QString words()
{
    return fromView(linkFailureShortSentence(expectedFailure()));
}

// The log's lines that tell the clerk's sentence (the start's checks log lines of their own).
QStringList toldLines()
{
    QStringList lines = logLinesOf(*standardError);
    lines.removeIf([](const QString& line) { return !line.contains(sentence()); });
    return lines;
}

} // namespace

class TestFReestNAKLinkFailures : public QObject
{
    Q_OBJECT

    // The main window on the broken register, and its error line.
    struct MainWindow
    {
        MainWindow() { window.show(); }
        QLabel& error() { return *child<QLabel>(window, "Error"); }
        QString report() { return test::fromU16(host.link().lastLinkFailure().report); }

        LinkHost host{TestRegister::engine()};
        test::MessageRecorder recorder;
        FReestNAK window{host.access(), recorder.seam()};
    };

    // The error line tells the clerk, and the log has one line more, of `operation`.
    void expectTold(MainWindow& main, int logLinesBefore, const QString& operation)
    {
        const QString report = main.report();
        QVERIFY2(report.contains(namedFile()), qPrintable(report));
        QCOMPARE(main.error().text(), words());
        QCOMPARE(QTextDocumentFragment::fromHtml(main.error().toolTip()).toPlainText(),
                 sentence() + u'\n' + report);
        const QStringList lines = toldLines();
        QCOMPARE(lines.size(), logLinesBefore + 1);
        QVERIFY2(lines.back().endsWith(
                     QStringLiteral(": %1: %2: %3").arg(operation, sentence(), report)),
                 qPrintable(lines.back()));
    }

private slots:
    void startUpTellsTheFailure()
    {
        const qsizetype before = toldLines().size();
        const Deadline deadline;
        MainWindow main;
        QVERIFY(QTest::qWaitForWindowExposed(&main.window));
        QVERIFY(deadline.kept());
#if NAKAZY_BROKEN_REGISTER != NAKAZY_UNREACHABLE
        // GT.M does not start on a register the start could not mend, nor on one it cannot
        // write: the read of the current year fails too, and is logged after the start-up's
        // line.
        expectTold(main, static_cast<int>(before) + 1, QStringLiteral("читання поточного року"));
        QVERIFY(toldLines().at(before).contains(QStringLiteral(": запуск: ")));
#else
        expectTold(main, static_cast<int>(before), QStringLiteral("запуск"));
#endif
        QVERIFY(main.recorder.messages.empty());
    }

    void everyOperationTellsTheFailure()
    {
        MainWindow main;
        QVERIFY(QTest::qWaitForWindowExposed(&main.window));
        auto* year = child<QComboBox>(main.window, "cboRik");
        auto* number = child<QComboBox>(main.window, "cboN");
        year->setEditText(kYear);

        const auto forget = [&main] {
            main.error().clear();
            main.error().setToolTip({});
            return static_cast<int>(toldLines().size());
        };
        int before = forget();
        Deadline deadline;
        number->setEditText(kNumber);
        QVERIFY(deadline.kept());
        expectTold(main, before, QStringLiteral("завантаження наказу 2007/12"));
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(main.window.fieldText(index), QString());

        before = forget();
        deadline = {};
        child<QAbstractButton>(main.window, "Command2")->click();
        QVERIFY(deadline.kept());
        expectTold(main, before, QStringLiteral("оновлення переліку наказів року 2007"));

        // The save of a card that could not be loaded is refused, and says why; its log line
        // is the only one: nothing was written, so the list is not refreshed.
        child<QPlainTextEdit>(main.window, "Text0")->insertPlainText("новий текст");
        before = forget();
        child<QAbstractButton>(main.window, "KnSet")->click();
        QCOMPARE(main.recorder.messages.size(), std::size_t(1));
        QVERIFY2(main.recorder.texts().front().startsWith(
                     "НЕ ЗАПИСАНО !\nКартку наказу 2007/12 не вдалося завантажити з сервера"),
                 qPrintable(main.recorder.texts().front()));
        QCOMPARE(main.window.fieldText(0), QStringLiteral("новий текст"));
        const QStringList lines = toldLines();
        QCOMPARE(lines.size(), before + 1);
        // The save's report is that of its look-up of the order.
        const QString saveLead =
            QStringLiteral(": збереження наказу 2007/12: не записано: %1: ").arg(sentence());
        const qsizetype saveReport = lines.at(before).indexOf(saveLead);
        QVERIFY2(saveReport > 0, qPrintable(lines.at(before)));
        QVERIFY2(lines.at(before).mid(saveReport + saveLead.size()).contains(namedFile()),
                 qPrintable(lines.at(before)));
        QCOMPARE(main.error().text(), words());
    }

    // Nothing was written, made or mended: the register's files are byte for byte as before;
    // and nothing waited on gtmsecshr.
    void theRegisterIsUntouched()
    {
        QVERIFY(standardError->text().find("GTMSECSHR") == std::string::npos);
        QVERIFY(filesOf(filesFolder()) == filesBefore());
#if NAKAZY_BROKEN_REGISTER == NAKAZY_UNREACHABLE
        QVERIFY2(!fs::exists(registerFolder()), "a register was made in the missing folder");
#endif
    }
};

int main(int argc, char** argv)
{
    int status = 1;
    try {
        TestRegister::start();
        storeOrder();
        breakRegister();
        filesBefore() = filesOf(filesFolder());
        test::StandardErrorCapture capture;
        standardError = &capture;
        {
            QApplication app(argc, argv);
            TestFReestNAKLinkFailures test;
            status = QTest::qExec(&test, argc, argv);
        }
        standardError = nullptr;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "FAIL: %s\n", failure.what());
    }
    mendRegister();
    return status;
}

#include "test_freestnak_link_failures.moc"
