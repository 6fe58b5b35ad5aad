// Where a register lives and how its files are made and checked at start: an absolute folder
// whatever HOME and XDG_DATA_HOME say; modes that leave others out under any umask (a group
// register: its group in); others' access reported, not changed; a lost database never
// replaced by an empty one; a register another account could change refused; a folder's lock
// another process holds waited for a while, naming the holder. GT.M runs only in child
// processes (GDE, mupip) here.
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "register/FolderLock.h"
#include "register/Ipc.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "register/Ownership.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed with the object.
class TemporaryFolder
{
public:
    // mkdtemp writes the chosen name over the X's in place, which is why the pattern is a string
    // of our own, and makes the folder open to its owner only.
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-folder-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    // Takes the error code form of remove_all, because an exception leaving a destructor would end
    // the program. What cannot be removed stays behind.
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedVariable
{
public:
    // The old value is copied before the change, since the pointer getenv returns need not stay
    // valid after setenv.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that was not set before is removed again, not left empty: the code under test may
    // treat the two differently.
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name has to outlive the object. The uses here pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Keeps the permission bits together with the set-group-ID and sticky bits and drops the file
// type. A file that cannot be read gives 0, which no expected mode equals.
mode_t modeOf(const fs::path& path)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

gid_t groupOf(const fs::path& path)
{
    struct stat st
    {
    };
    stat(path.c_str(), &st);
    return st.st_gid;
}

// Asks the account database and not HOME, so it gives the expected folder for the cases where HOME
// is missing or relative.
std::string accountHome()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_dir : "";
}

// Names directly in the folder, hidden ones such as .lock included. A set makes comparisons
// independent of the order in which the directory lists them.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// --- the folder ---------------------------------------------------------------------------

struct FolderCase
{
    const char* what;
    // nullopt leaves the variable unset, while "" sets it to an empty text; both occur in the
    // cases.
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expectedBase; // "~" for the account database's home folder
};

// Lets GoogleTest print the case's description when it fails, not the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FolderCase& c)
{
    return out << c.what;
}

class DefaultFolder : public testing::TestWithParam<FolderCase>
{
};

TEST_P(DefaultFolder, isAbsoluteWhateverTheVariablesSay)
{
    const FolderCase& c = GetParam();
    ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedVariable home("HOME", c.home);
    const std::string base =
        c.expectedBase == "~" ? accountHome() + "/.local/share" : c.expectedBase;
    // Compared as text, so "/srv/data/" has to give "/srv/data/nakazy/USER" with no doubled slash.
    EXPECT_EQ(defaultRegisterFolder(), base + "/nakazy/USER");
}

// The cases fix the order of choice: an absolute XDG_DATA_HOME, then .local/share under an
// absolute HOME, then .local/share under the account's home. A relative or empty value counts as
// not given.
INSTANTIATE_TEST_SUITE_P(
    Variables, DefaultFolder,
    testing::Values(
        FolderCase{"an absolute data home", "/srv/data", "/home/clerk", "/srv/data"},
        FolderCase{"a relative data home is ignored", "data", "/home/clerk",
                   "/home/clerk/.local/share"},
        FolderCase{"an empty data home is ignored", "", "/home/clerk", "/home/clerk/.local/share"},
        FolderCase{"no data home", std::nullopt, "/home/clerk", "/home/clerk/.local/share"},
        FolderCase{"no HOME: the account's home", std::nullopt, std::nullopt, "~"},
        FolderCase{"a relative HOME: the account's home", "data", "clerk", "~"},
        FolderCase{"a trailing slash", "/srv/data/", std::nullopt, "/srv/data"}));

// --- the modes of a new register ----------------------------------------------------------

struct ModesCase
{
    mode_t umask;
    bool shared;
};

std::ostream& operator<<(std::ostream& out, const ModesCase& c)
{
    return out << "umask 0" << std::oct << c.umask << (c.shared ? ", shared" : "");
}

class NewRegisterModes : public testing::TestWithParam<ModesCase>
{
protected:
    // umask returns the former mask, which TearDown puts back. The mask belongs to the whole
    // process and passes to child processes, so it affects the files GT.M's tools make and would
    // otherwise reach later tests.
    void SetUp() override { saved_ = ::umask(GetParam().umask); }
    void TearDown() override { ::umask(saved_); }

private:
    mode_t saved_ = 0;
};

TEST_P(NewRegisterModes, leaveOthersOutAndHoldThroughJournalSwitches)
{
    const ModesCase& c = GetParam();
    TemporaryFolder temporary;
    // Two levels are missing, "office" and "USER", so the modes of a folder made on the way are
    // tested too.
    const fs::path folder = temporary.path() / "office" / "USER";
    RegisterSharing sharing;
    // The process's own group, to which it may give its files without being root.
    const gid_t group = getgid();
    if (c.shared) {
        // The word struct is needed because the local variable group hides the type of that name.
        const struct group* entry = getgrgid(group);
        ASSERT_NE(entry, nullptr);
        sharing.group = entry->gr_name;
    }
    ASSERT_EQ(ensureRegister(folder.string(), sharing).why(), "");

    const detail::RegisterModes expected = c.shared ? detail::kGroupModes : detail::kOwnerModes;
    EXPECT_EQ(modeOf(folder), expected.folder);
    EXPECT_EQ(modeOf(folder.parent_path()), c.shared ? 0750u : 0700u) << "a folder made above";
    // A journal switch makes a new journal and keeps the old one as a generation.
    ASSERT_EQ(detail::runGtmTool({detail::gtmTool("mupip"), "set", detail::journalOnOption(),
                                  "-region", "DEFAULT"},
                                 "", globalDirectoryIn(folder.string()))
                  .why(),
              "");
    // Exactly one: the journal that was current before the switch.
    const auto generations = detail::journalGenerations(folder);
    ASSERT_EQ(generations.size(), 1u);
    // Includes the journal made by mupip and the one it put aside, so the modes must hold for
    // files written after the register was made as well.
    for (const fs::path& file : {folder / "nakazy.gld", folder / "nakazy.dat",
                                 folder / "nakazy.mjl", folder / ".lock", generations[0]}) {
        EXPECT_EQ(modeOf(file), expected.file) << file;
        if (c.shared) {
            EXPECT_EQ(groupOf(file), group) << file;
        }
    }
    // A register with the modes it was made with must give no report of access by others.
    EXPECT_EQ(detail::exposureReport(folder).why(), "");
}

// Mask 000 takes nothing away, so a mode left too wide by its maker shows. Mask 022 takes away the
// group's write permission: 0660 would become 0640, so a shared register's modes cannot be left to
// the mask.
INSTANTIATE_TEST_SUITE_P(Umasks, NewRegisterModes,
                         testing::Values(ModesCase{000, false}, ModesCase{022, false},
                                         ModesCase{000, true}, ModesCase{022, true}));

TEST(RegisterGroup, anUnknownGroupIsRefusedAndNothingMade)
{
    TemporaryFolder temporary;
    const fs::path folder = temporary.path() / "USER";
    const std::string report = ensureRegister(folder.string(), {"no-such-group-nakazy"}).why();
    EXPECT_NE(report.find("no-such-group-nakazy"), std::string::npos) << report;
    // The group has to be looked up before the folder is made.
    EXPECT_FALSE(fs::exists(folder));
}

// --- an existing register at start ----------------------------------------------------------

class ExistingRegister : public testing::Test
{
protected:
    // The register is made first, then gtmgbldir is pointed at it, since openLocalRegister takes
    // no folder and finds the register by that variable. If making it fails, GoogleTest does not
    // run the test's body.
    void SetUp() override
    {
        ASSERT_EQ(ensureRegister(folder().string()).why(), "");
        gtmgbldir_.emplace("gtmgbldir", globalDirectoryIn(folder().string()));
    }
    fs::path folder() const { return temporary_.path() / "USER"; }

private:
    TemporaryFolder temporary_;
    // Declared after the folder, so it is destroyed first: the variable is restored before the
    // folder is removed.
    std::optional<ScopedVariable> gtmgbldir_;
};

TEST_F(ExistingRegister, filesOthersCanUseAreReportedAndLeftAsTheyAre)
{
    // A register as it was made gives no notice, so the one below comes from the changed modes
    // alone.
    EXPECT_TRUE(openLocalRegister().notices.empty());

    // These modes let others read but not write. That is enough for a notice, yet the register
    // still opens, unlike the cases where others may write.
    fs::permissions(folder(), fs::perms(0755));
    fs::permissions(folder() / "nakazy.dat", fs::perms(0644));
    fs::permissions(folder() / "nakazy.gld", fs::perms(0640));
    const LocalRegister reg = openLocalRegister();
    EXPECT_EQ(reg.report, "");
    ASSERT_EQ(reg.notices.size(), 1u);
    const std::string& notice = reg.notices[0];
    for (const char* part :
         {"тека (rwxr-xr-x)", "nakazy.dat (rw-r--r--)", "nakazy.gld (rw-r-----)"})
        EXPECT_NE(notice.find(part), std::string::npos) << part << " in " << notice;
    // The journal kept its own mode and must not be named along with the rest.
    EXPECT_EQ(notice.find("nakazy.mjl"), std::string::npos) << notice;
    EXPECT_EQ(modeOf(folder()), 0755u);
    EXPECT_EQ(modeOf(folder() / "nakazy.dat"), 0644u);
}

// What makes a register another account's, and the words that must name it.
struct ForeignCase
{
    const char* what;
    // A plain function pointer, so the lambdas in the cases cannot capture anything and get the
    // folder as an argument.
    void (*make)(const fs::path& folder);
    const char* named;
    bool asRootOnly = false; // needs another account's file
};

// lchown changes the entry itself and does not follow a link. A failure throws, so a case cannot
// go on with a file that still has its old owner.
void chownToNobody(const fs::path& path)
{
    if (lchown(path.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("chown " + path.string());
}

// Each case spoils one thing in a good register, checks that both ways of opening refuse it and
// make nothing, and then puts the saved copy back for the next case.
TEST_F(ExistingRegister, aRegisterAnotherAccountCouldChangeIsRefusedAndLeftAsItIs)
{
    const ForeignCase cases[] = {
        {"the folder writable by all", [](const fs::path& f) { chmod(f.c_str(), 0707); },
         "до теки можуть писати всі (rwx---rwx)"},
        {"the folder writable by its group, not shared",
         [](const fs::path& f) { chmod(f.c_str(), 0720); }, "до теки може писати група"},
        {"the database writable by all",
         [](const fs::path& f) { chmod((f / "nakazy.dat").c_str(), 0606); },
         "до nakazy.dat можуть писати всі (rw----rw-)"},
        {"the journal writable by its group",
         [](const fs::path& f) { chmod((f / "nakazy.mjl").c_str(), 0620); },
         "до nakazy.mjl може писати група"},
        {"the global directory a link",
         [](const fs::path& f) {
             // The link leads to the very same global directory, so the refusal can only come from
             // its being a link.
             fs::rename(f / "nakazy.gld", f.parent_path() / "elsewhere.gld");
             fs::create_symlink(f.parent_path() / "elsewhere.gld", f / "nakazy.gld");
         },
         "nakazy.gld — символьне посилання"},
        {"the lock file a link",
         [](const fs::path& f) {
             fs::remove(f / ".lock");
             // The target does not exist. Looking through the link would find no file at all, so
             // the link itself has to be examined, before anything creates a lock through it.
             fs::create_symlink(f.parent_path() / "elsewhere.lock", f / ".lock");
         },
         ".lock — символьне посилання"},
        {"the database another account's",
         [](const fs::path& f) { chownToNobody(f / "nakazy.dat"); }, "nakazy.dat належить", true},
        {"the folder another account's", [](const fs::path& f) { chownToNobody(f); },
         "тека належить", true},
    };
    const fs::path saved = folder().parent_path() / "saved";
    fs::copy(folder(), saved, fs::copy_options::recursive);
    for (const ForeignCase& foreign : cases) {
        // Giving a file to another account needs root, so these cases are passed over for an
        // ordinary user.
        if (foreign.asRootOnly && geteuid() != 0)
            continue;
        foreign.make(folder());
        // Taken after the case's change and before the opening, so a difference later is something
        // the opening made.
        const std::set<std::string> names = namesIn(folder());
        const LocalRegister reg = openLocalRegister();
        EXPECT_NE(reg.report.find(foreign.named), std::string::npos)
            << foreign.what << ": " << reg.report;
        EXPECT_NE(reg.report.find(folder().string() + " не відкрито"), std::string::npos)
            << reg.report;
        // A refused register must not keep its folder locked.
        EXPECT_FALSE(reg.startLock) << foreign.what;
        const LocalRegister opened = openRegisterIn(folder().string());
        EXPECT_EQ(opened.report, reg.report) << foreign.what;
        EXPECT_EQ(namesIn(folder()), names) << foreign.what << ": something was made";

        fs::remove_all(folder());
        fs::copy(saved, folder(), fs::copy_options::recursive);
        // Set outright, so the restored folder's mode does not depend on the copying or the umask.
        chmod(folder().c_str(), 0700);
        // The restored register has to open again. This shows that the refusal came from the
        // case's change and that the next case starts from a good register.
        ASSERT_EQ(openLocalRegister().report, "") << "after " << foreign.what;
    }
}

// The attack: a register folder that is a link into another account's folder open to all,
// where the saves would go and that account could move them away.
TEST(ForeignRegister, aFolderThatIsALinkIsRefusedAndNothingIsMadeThrough)
{
    TemporaryFolder temporary;
    const fs::path open = temporary.path() / "theirs";
    fs::create_directory(open);
    // Set with chmod because the umask would cut the mode given at creation.
    chmod(open.c_str(), 0707);
    const fs::path link = temporary.path() / "USER";
    fs::create_directory_symlink(open, link);
    const LocalRegister reg = openRegisterIn(link.string());
    EXPECT_NE(reg.report.find("тека — символьне посилання"), std::string::npos) << reg.report;
    // Not even a lock file may appear on the other side of the link.
    EXPECT_TRUE(fs::is_empty(open));
    // Making a register has to refuse the link as well as opening one.
    EXPECT_NE(ensureRegister(link.string()).why(), "");
    EXPECT_TRUE(fs::is_empty(open));
}

// The folder's mode 02770 and the files' 0660 let the group write, which is accepted as long as a
// file's group is the folder's. The second half gives one file to a different group with its mode
// unchanged.
TEST_F(ExistingRegister, aSharedRegistersGroupMayWriteItsFilesNoOtherGroup)
{
    fs::permissions(folder(), fs::perms(02770));
    for (const char* file : {"nakazy.gld", "nakazy.dat", "nakazy.mjl", ".lock"})
        fs::permissions(folder() / file, fs::perms(0660));
    EXPECT_EQ(openLocalRegister().report, "");
    // Only root can give a file to a group it does not belong to, so the rest is left out for an
    // ordinary user.
    if (geteuid() != 0)
        return;
    // An owner of -1 leaves the owner as it is, so only the group changes.
    ASSERT_EQ(lchown((folder() / "nakazy.mjl").c_str(), static_cast<uid_t>(-1), 65534), 0);
    const LocalRegister reg = openLocalRegister();
    EXPECT_NE(reg.report.find("до nakazy.mjl може писати група"), std::string::npos) << reg.report;
}

// --- the folder's lock held by another process ---------------------------------------------

// Sets how long a lock is waited for, for the life of the object.
class ScopedLockWait
{
public:
    // The wait is one setting for the whole process, so the former value is kept and put back for
    // the tests that follow.
    explicit ScopedLockWait(std::chrono::milliseconds wait) : old_(detail::folderLockWait())
    {
        detail::setFolderLockWait(wait);
    }
    ~ScopedLockWait() { detail::setFolderLockWait(old_); }

private:
    std::chrono::milliseconds old_;
};

TEST_F(ExistingRegister, aLockAnotherProcessHoldsIsWaitedForThenTheStartGivesUpNamingIt)
{
    const ScopedLockWait wait(std::chrono::seconds(1));
    // Holds the lock for 60 s, well beyond the 20 s allowed below, so the start cannot end in time
    // because the lock was let go.
    const test::LockHolder holder((folder() / ".lock").string(), 60);
    const auto start = std::chrono::steady_clock::now();
    const LocalRegister reg = openLocalRegister();
    // A wide margin over the wait of 1 s: it catches a start that hangs or uses the usual wait,
    // not a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (const std::string& part : std::vector<std::string>{
             "понад 1 с", "процес " + std::to_string(holder.pid()) + " (flock)"})
        EXPECT_NE(reg.report.find(part), std::string::npos) << part << " in " << reg.report;
    EXPECT_FALSE(reg.startLock);
    // Waits for a second time and must give the same text, so the two ways of opening explain a
    // held lock alike.
    EXPECT_EQ(openRegisterIn(folder().string()).report, reg.report);
}

TEST_F(ExistingRegister, aLockLetGoWhileWaitedForIsTaken)
{
    // The holder lets go after 1 s.
    const test::LockHolder holder((folder() / ".lock").string(), 1);
    const LocalRegister reg = openLocalRegister(); // within the usual 30 s
    EXPECT_EQ(reg.report, "");
    // The lock comes back with the opened register, still held.
    EXPECT_TRUE(reg.startLock && reg.startLock->locked());
}

TEST_F(ExistingRegister, aWaiterIsToldWhatTheHolderSaidItDoes)
{
    const ScopedLockWait wait(std::chrono::milliseconds(200));
    // Both lock objects are in this process, so the lock has to keep out a second object of the
    // same process. A lock owned by the process as a whole would let the waiter in.
    detail::FolderLock recovering(folder());
    ASSERT_TRUE(recovering.locked());
    // Goes through the holder's own descriptor, and the waiter finds the text when it gives up.
    detail::tellLockHolder(recovering.descriptor(), "відновлення реєстру після збою");
    const detail::FolderLock waiter(folder());
    EXPECT_FALSE(waiter.locked());
    // Tells a lock that is held from one that could not be taken for some other reason.
    EXPECT_TRUE(waiter.heldElsewhere());
    // The name in brackets is the first 15 characters of test_register_folder; Linux keeps no more
    // of a process's name.
    const std::string told =
        "процес " + std::to_string(getpid()) + " (" + "test_register_f" + "): відновлення";
    EXPECT_NE(waiter.error().find(told), std::string::npos) << waiter.error();
}

// The ids a start reads from the database's header without a child process are those GT.M's
// own tool reports: -1 each when the register is closed, the open register's ids while another
// process holds it.
TEST_F(ExistingRegister, itsHeaderIdsAreThoseGtmsToolReportsClosedAndOpen)
{
    const std::string globalDirectory = globalDirectoryIn(folder().string());
    // Reads the ids both ways, compares them and returns the header's. It uses EXPECT because
    // ASSERT cannot stand in a function that returns a value; the if keeps an empty result from
    // being read.
    const auto idsMatchTheTool = [&] {
        const std::optional<detail::HeaderIds> header = detail::headerIds(folder());
        const std::optional<detail::RegisterIpc> tool =
            detail::registerIpc(folder(), globalDirectory);
        EXPECT_TRUE(header && tool);
        if (header && tool) {
            EXPECT_EQ(header->semaphore, tool->semaphore);
            EXPECT_EQ(header->memory, tool->memory);
        }
        return header.value_or(detail::HeaderIds{});
    };
    const detail::HeaderIds closed = idsMatchTheTool();
    EXPECT_EQ(closed.semaphore, -1);
    EXPECT_EQ(closed.memory, -1);
    EXPECT_EQ(detail::registerUse(folder(), globalDirectory), detail::RegisterUse::Closed);

    // A GT.M process that has the register open until its standard input closes.
    const std::string command =
        "'" + detail::gtmTool("mumps") + "' -run %XCMD 'set x=$data(^NAKAZY) read line' >/dev/null";
    FILE* holder = popen(command.c_str(), "w");
    ASSERT_TRUE(holder);
    bool opened = false;
    // The process starts in its own time, so the header is looked at again every 20 ms until the
    // shared memory's id appears.
    for (int tries = 0; tries < 500 && !opened; ++tries) { // at most 10 s
        opened = detail::headerIds(folder()).value_or(detail::HeaderIds{}).memory != -1;
        if (!opened)
            usleep(20000);
    }
    EXPECT_TRUE(opened);
    const detail::HeaderIds open = idsMatchTheTool();
    EXPECT_NE(open.semaphore, -1);
    EXPECT_NE(open.memory, -1);
    EXPECT_EQ(detail::registerUse(folder(), globalDirectory), detail::RegisterUse::InUse);
    // Closes the pipe, which ends the read, and waits for the process to finish, so the register
    // is closed again when the next line looks.
    pclose(holder);
    EXPECT_EQ(detail::registerUse(folder(), globalDirectory), detail::RegisterUse::Closed);

    std::ofstream(folder() / "other.dat") << "not a database";
    // Puts a text file in the database's place. The header must then give no ids, and the use must
    // be Unknown, not Closed, since nothing could be learned.
    fs::rename(folder() / "other.dat", folder() / "nakazy.dat");
    EXPECT_FALSE(detail::headerIds(folder()));
    EXPECT_EQ(detail::registerUse(folder(), globalDirectory), detail::RegisterUse::Unknown);
}

// The header's offsets are read from the release's list once and then taken from the file that
// remembers them while the list is the same file; a list changed (a release installed anew) is
// read again, and a list that does not give the ids gives nothing, remembered or not.
TEST_F(ExistingRegister, theReleaseListsOffsetsAreRememberedUntilTheListChanges)
{
    const fs::path list = folder() / "release-list.m";
    const std::string remembered = (folder() / "header-offsets").string();
    // A copy, because the test changes the list further down and the installed one must stay as it
    // is.
    fs::copy_file(gtmDistFolder() + "/GTMDefinedTypesInitRelease.m", list);
    // Nothing is remembered yet, so this call reads the list and writes the file.
    const std::optional<detail::HeaderOffsets> read =
        detail::releaseHeaderOffsets(list.string(), remembered);
    ASSERT_TRUE(read && read->buffers && read->switchLimit && read->journalState);
    EXPECT_NE(read->semaphore, read->memory);
    ASSERT_TRUE(fs::exists(remembered));

    // The remembered line, its offsets changed: taken as they are, the list not read.
    std::string line;
    std::getline(std::ifstream(remembered), line);
    // Cuts the line before the first offset, leaving the part that identifies the list. After it
    // come five numbers: semaphore, memory, buffers, switch limit and journal state.
    const std::string key = line.substr(0, line.find(' ' + std::to_string(read->semaphore) + ' '));
    // The temporary stream is closed at the end of the statement, so the line is on the disk
    // before the next call reads it. Offsets such as 11 and 22 show that the answer came from this
    // file.
    std::ofstream(remembered) << key << " 11 22 33 -1 44\n";
    const auto taken = detail::releaseHeaderOffsets(list.string(), remembered);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->semaphore, 11);
    EXPECT_EQ(taken->memory, 22);
    EXPECT_EQ(taken->buffers, 33);
    // A remembered -1 stands for an offset the list did not give, and comes back as an empty
    // value.
    EXPECT_FALSE(taken->switchLimit);
    EXPECT_EQ(taken->journalState, 44);

    struct Case
    {
        const char* what;
        std::string rememberedText; // "" for no file
    };
    // The order matters. The first two lines carry the key of an unchanged list, so they are
    // turned down for their own contents. The third line is well formed and fails only because the
    // list has grown, after which the old key fits no longer.
    for (const Case& stale :
         {Case{"a line cut short", key + " 11\n"},
          Case{"an id's offset below the file", key + " -11 22 33 -1 44\n"},
          Case{"a list grown since", key + " 11 22 33 -1 44\n"}, Case{"no file", ""}}) {
        SCOPED_TRACE(stale.what);
        fs::remove(remembered);
        if (!stale.rememberedText.empty())
            std::ofstream(remembered) << stale.rememberedText;
        // Adds a comment line: the list becomes a different file for the key, but its offsets are
        // the same, so the results below still equal the first reading.
        if (std::string(stale.what) == "a list grown since")
            std::ofstream(list, std::ios::app) << " ; one more line\n";
        const auto again = detail::releaseHeaderOffsets(list.string(), remembered);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->semaphore, read->semaphore);
        EXPECT_EQ(again->memory, read->memory);
        EXPECT_EQ(again->journalState, read->journalState);
    }

    // Opening without app empties the list first, so no offsets are left in it and what was
    // remembered for the former list must not be used.
    std::ofstream(list) << "not a release list\n";
    EXPECT_FALSE(detail::releaseHeaderOffsets(list.string(), remembered));
    // Here the remembering file cannot be written either, and the answer is still empty.
    EXPECT_FALSE(detail::releaseHeaderOffsets(list.string(), remembered + "/no-such-folder/x"));
}

// A register made before it had room for the longest write (GT.M's default 1,024 buffers, an
// 8 MiB journal generation) gets it at a start that has the register to itself, and not while
// another process has it open (mupip set would refuse then).
TEST_F(ExistingRegister, anOldRegisterGetsRoomForTheLongestWriteWhenNobodyHasItOpen)
{
    const std::string globalDirectory = globalDirectoryIn(folder().string());
    // Reads the header anew at each call, so it shows the state after the last change.
    const auto roomNow = [this] {
        const std::optional<detail::HeaderRoom> room = detail::headerRoom(folder());
        EXPECT_TRUE(room);
        return room.value_or(detail::HeaderRoom{});
    };
    EXPECT_EQ(roomNow().buffers, detail::kGlobalBuffers) << "a new register has it";
    EXPECT_EQ(roomNow().switchLimit, detail::kJournalSwitchBlocks);
    EXPECT_TRUE(roomNow().journalOn);

    const auto mupipSet = [&globalDirectory](const std::string& option) {
        return detail::runGtmToolFor(
                   {detail::gtmTool("mupip"), "set", option, "-region", "DEFAULT"}, "",
                   globalDirectory)
            .status;
    };
    // Run while no process has the database open, which mupip needs to change the number of
    // buffers.
    ASSERT_EQ(mupipSet("-global_buffers=1024"), 0);
    // The limit counts blocks of 512 bytes: 16384 × 512 = 8 MiB, the generation size of an old
    // register.
    ASSERT_EQ(mupipSet("-journal=enable,on,before,autoswitchlimit=16384"), 0);
    {
        const std::string command = "'" + detail::gtmTool("mumps") +
                                    "' -run %XCMD 'set x=$data(^NAKAZY) read line' >/dev/null";
        FILE* holder = popen(command.c_str(), "w");
        ASSERT_TRUE(holder);
        bool opened = false;
        for (int tries = 0; tries < 500 && !opened; ++tries) { // at most 10 s
            // Waits until the register counts as in use. Starting earlier could find it still
            // closed, and the start would then enlarge it.
            opened = detail::registerUse(folder(), globalDirectory) == detail::RegisterUse::InUse;
            if (!opened)
                usleep(20000);
        }
        EXPECT_TRUE(opened);
        // A register in use without the room still opens with no error; the change is only put
        // off.
        EXPECT_EQ(openLocalRegister().report, "");
        EXPECT_EQ(roomNow().buffers, 1024) << "changed while in use";
        // Has to come before the next start, since pclose returns only when the holder has gone.
        pclose(holder);
    }
    EXPECT_EQ(openLocalRegister().report, "");
    EXPECT_EQ(roomNow().buffers, detail::kGlobalBuffers);
    EXPECT_EQ(roomNow().switchLimit, detail::kJournalSwitchBlocks);
    // Changing the switch limit must not leave journaling off.
    EXPECT_TRUE(roomNow().journalOn);
}

TEST_F(ExistingRegister, aGroupFolderLetsItsGroupIn)
{
    fs::permissions(folder(), fs::perms(02770));
    for (const char* file : {"nakazy.gld", "nakazy.dat", "nakazy.mjl"})
        fs::permissions(folder() / file, fs::perms(0660));
    // Modes 0660 bring no notice in a group's folder, while the owner's folder tested above
    // reports even 0640.
    EXPECT_TRUE(openLocalRegister().notices.empty());
    fs::permissions(folder() / "nakazy.mjl", fs::perms(0664));
    const LocalRegister reg = openLocalRegister();
    // ASSERT, because the next line reads the first notice.
    ASSERT_EQ(reg.notices.size(), 1u);
    EXPECT_NE(reg.notices[0].find("nakazy.mjl (rw-rw-r--)"), std::string::npos) << reg.notices[0];
}

// --- a lost database -------------------------------------------------------------------------

class LostDatabase : public testing::TestWithParam<std::vector<std::string>>
{
};

// What is left of a register whose database is gone: each is proof that one existed.
TEST_P(LostDatabase, isReportedAndNothingIsMadeOrChanged)
{
    TemporaryFolder temporary;
    const fs::path folder = temporary.path() / "USER";
    ASSERT_EQ(ensureRegister(folder.string()).why(), "");
    // Switches the journal so that an old generation exists and can be the one thing left over.
    ASSERT_EQ(detail::runGtmTool({detail::gtmTool("mupip"), "set", detail::journalOnOption(),
                                  "-region", "DEFAULT"},
                                 "", globalDirectoryIn(folder.string()))
                  .why(),
              "");
    // The generation's name is only known now, so the parameters say "generation" and the loop
    // below puts the real name in its place.
    const std::string generation = detail::journalGenerations(folder).at(0).filename().string();
    std::set<std::string> kept{".lock"};
    for (const std::string& name : GetParam())
        kept.insert(name == "generation" ? generation : name);
    // Goes over a copy of the names, so files can be removed during the loop.
    for (const std::string& name : namesIn(folder))
        if (!kept.contains(name))
            fs::remove(folder / name);
    // Makes sure the leftovers named by the case were really there, so a misspelt name cannot turn
    // it into a test of an empty folder.
    ASSERT_EQ(namesIn(folder), kept);

    const std::string report = ensureRegister(folder.string()).why();
    EXPECT_NE(report.find((folder / "nakazy.dat").string() + " відсутній"), std::string::npos)
        << report;
    EXPECT_NE(report.find("nakazy-cli restore"), std::string::npos) << report;
    // Equal names mean that no new database and no half-made file was left by the refused start.
    EXPECT_EQ(namesIn(folder), kept);

    // Only names the path; in some of the cases the global directory itself is gone, and the
    // report must be the same.
    ScopedVariable named("gtmgbldir", globalDirectoryIn(folder.string()));
    const LocalRegister reg = openLocalRegister();
    EXPECT_EQ(reg.report, report);
    EXPECT_EQ(namesIn(folder), kept);
}

// One leftover is enough to refuse: the global directory, the journal or an old journal
// generation, each without the others.
INSTANTIATE_TEST_SUITE_P(Leftovers, LostDatabase,
                         testing::Values(std::vector<std::string>{"nakazy.gld", "nakazy.mjl"},
                                         std::vector<std::string>{"nakazy.gld"},
                                         std::vector<std::string>{"nakazy.mjl"},
                                         std::vector<std::string>{"generation"}));

TEST(NewRegister, isMadeWhereThereWasNoneAndWhereOnlyAnUnfinishedStartLeftSomething)
{
    TemporaryFolder temporary;
    const fs::path folder = temporary.path() / "USER";
    fs::create_directories(folder);
    // A file under this name comes from a start that did not finish and proves no former register,
    // so a new one may be made.
    std::ofstream(folder / "nakazy-new.gld") << "cut short";
    ASSERT_EQ(ensureRegister(folder.string()).why(), "");
    // The comparison is exact: the four files are there and the unfinished one is gone.
    EXPECT_EQ(namesIn(folder),
              (std::set<std::string>{".lock", "nakazy.dat", "nakazy.gld", "nakazy.mjl"}));
}

} // namespace
} // namespace nakazy
