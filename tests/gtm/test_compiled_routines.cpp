// The program's routines compiled by the program into a folder only this account can write,
// with GT.M's real compiler: what is compiled again, what is removed, and which folders are
// not trusted.
#include "gtm/CompiledRoutines.h"
#include "gtm/ProgramFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::detail {
namespace {

namespace fs = std::filesystem;

// Each text carries its routine's name, which expectCompiled looks for in the object. Two routines
// are needed so that one's valid object can be put in the other's place.
const std::vector<RoutineSource> kSources = {
    {"NKZTONE", "NKZTONE ; one\n quit\nA() quit 1\n"},
    {"NKZTTWO", "NKZTTWO ; two\n quit\nB() quit 2\n"},
};

// A file that cannot be opened reads as an empty string, so a search in it fails the test's
// expectation instead of throwing.
std::string textOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link answers with its own inode and mode, not its target's. A missing
// path throws, so callers that expect one must check first.
struct stat statusOf(const fs::path& path)
{
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("no " + path.string());
    return st;
}

class Compiled : public testing::Test
{
protected:
    void SetUp() override
    {
        // Static, so it is read once, before the first setenv of TMPDIR below. Read afresh in each
        // SetUp, it would name the root that an earlier test in the same process had already
        // removed.
        static const fs::path temporary = fs::temp_directory_path();
        std::string pattern = (temporary / "nakazy-objects-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        cache_ = root_ / "cache";
        // The path always holds the digest of kSources, even when place() is given other sources.
        // That lets a test offer an edited text to a folder already filled from the old one.
        folder_ = cache_ / "nakazy" / "V" / digestOfSources(kSources) / "utf8";
        setenv("TMPDIR", root_.c_str(), 1); // where a folder of the process's own goes
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, ignored);
        fs::remove_all(root_);
    }

    // An empty report in the result means success; the notices are separate and may come with a
    // success.
    PlacedRoutines place(const std::vector<RoutineSource>& sources = kSources) const
    {
        return placeRoutines(sources, folder_.string(), cache_.string());
    }
    // Every source has its object in `folder`, compiled from its text: the object of a
    // routine's own compile, as the build makes it, differs from any other text's.
    static void expectCompiled(const fs::path& folder)
    {
        // symlink_status does not follow links, so a link to a good object fails here. A failed
        // ASSERT leaves only this function: the calling test goes on.
        for (const RoutineSource& source : kSources) {
            const fs::path object = folder / (source.name + ".o");
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(object))) << object;
            EXPECT_EQ(statusOf(object).st_mode & 0777, 0644u) << object;
            EXPECT_NE(textOf(object).find(source.name), std::string::npos) << object;
        }
        EXPECT_EQ(statusOf(folder).st_mode & 0777, 0700u);
    }

    fs::path root_, cache_, folder_;
};

// The digest that tells an object or a source changed: a byte changed anywhere (in a part's
// eight-byte steps or in its last bytes), or the same bytes split otherwise, is another digest.
TEST(Digest, anyByteChangedOrPartsSplitOtherwiseIsAnotherDigest)
{
    const std::string text = "ZAPYS(rik,nomer) ; a routine's first line and some more";
    // Every later digest goes into this one set, so insert().second is false if it equals any
    // earlier digest, not just the first.
    std::set<std::string> digests{digestOf({text})};
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        // Flips the lowest bit, the smallest change a byte can have: 'Z' (0x5A) becomes '['
        // (0x5B). The text has 55 bytes, six steps of eight and seven last bytes, so both paths
        // are covered.
        changed[at] ^= 1;
        EXPECT_TRUE(digests.insert(digestOf({changed})).second) << "byte " << at;
    }
    // Both ends are included: split 0 gives an empty part and then the text, split 55 the text and
    // then an empty part. These must differ from each other and from the text as a single part.
    for (std::size_t split = 0; split <= text.size(); ++split)
        EXPECT_TRUE(digests.insert(digestOf({text.substr(0, split), text.substr(split)})).second)
            << "split at " << split;
    // With the zero byte the 55 bytes become 56, exactly seven steps. A digest that padded its
    // last step with zeros and left out the length could not tell the two apart.
    EXPECT_TRUE(digests.insert(digestOf({text + std::string(1, '\0')})).second);
    EXPECT_TRUE(digests.insert(digestOf({})).second);
    EXPECT_EQ(digestOf({text}), digestOf({text}));
    EXPECT_EQ(digestOf({text}).size(), 16u);
}

TEST_F(Compiled, theFirstStartCompilesEverySourceAndTheNextCompilesNothing)
{
    const PlacedRoutines first = place();
    ASSERT_EQ(first.report, "");
    EXPECT_EQ(first.folder, folder_.string());
    EXPECT_TRUE(first.notices.empty());
    expectCompiled(folder_);
    // expectCompiled checks only the last folder's mode, so the folders made above it are checked
    // here.
    for (const fs::path& made : {cache_ / "nakazy", cache_ / "nakazy" / "V"})
        EXPECT_EQ(statusOf(made).st_mode & 0777, 0700u) << made;

    // The inode number stands for the file's identity: the same number after the second start
    // shows that the object was left in place.
    const ino_t inode = statusOf(folder_ / "NKZTONE.o").st_ino;
    const PlacedRoutines again = place();
    EXPECT_EQ(again.report, "");
    EXPECT_EQ(statusOf(folder_ / "NKZTONE.o").st_ino, inode) << "compiled again";
}

// What another hand may have left in the folder, and how the start must answer it.
struct Tampering
{
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and get the folder as their
    // argument.
    void (*tamper)(const fs::path& folder);
};

TEST_F(Compiled, anObjectNotCompiledFromItsSourceIsCompiledAgainAndAStrayObjectRemoved)
{
    // The cases share this one folder: each tampers with what the start before it repaired.
    ASSERT_EQ(place().report, "");
    const Tampering cases[] = {
        {"changed after its compile",
         [](const fs::path& folder) { std::ofstream(folder / "NKZTONE.o", std::ios::app) << "x"; }},
        {"replaced by another routine's object",
         [](const fs::path& folder) {
             // The copied object is sound in itself and belongs to the same program, so only a
             // check tied to the routine's name can refuse it.
             fs::copy_file(folder / "NKZTTWO.o", folder / "NKZTONE.o",
                           fs::copy_options::overwrite_existing);
         }},
        {"a symbolic link",
         [](const fs::path& folder) {
             // The link's target is an exact copy of the right object, so the content gives no
             // ground for refusal, only the link does.
             fs::copy_file(folder / "NKZTONE.o", folder / "elsewhere");
             fs::remove(folder / "NKZTONE.o");
             fs::create_symlink(folder / "elsewhere", folder / "NKZTONE.o");
         }},
        {"writable by others",
         [](const fs::path& folder) { chmod((folder / "NKZTONE.o").c_str(), 0666); }},
        {"its digests lost",
         [](const fs::path& folder) { fs::remove(folder / "routines.digests"); }},
        {"missing", [](const fs::path& folder) { fs::remove(folder / "NKZTONE.o"); }},
    };
    for (const Tampering& tampering : cases) {
        tampering.tamper(folder_);
        // Taken after the tampering, so a new inode can only come from the start that follows. It
        // also shows that a wrong mode is answered by a new file, not by a chmod. A missing object
        // counts as inode 0, since statusOf would throw.
        const auto before = fs::exists(fs::symlink_status(folder_ / "NKZTONE.o"))
                                ? statusOf(folder_ / "NKZTONE.o").st_ino
                                : ino_t{};
        const PlacedRoutines placed = place();
        EXPECT_EQ(placed.report, "") << tampering.what;
        EXPECT_EQ(placed.folder, folder_.string()) << tampering.what;
        expectCompiled(folder_);
        const ino_t compiled = statusOf(folder_ / "NKZTONE.o").st_ino;
        EXPECT_NE(compiled, before) << tampering.what << ": not compiled again";
        // One more start must keep the inode; otherwise the object would be compiled again at
        // every start.
        EXPECT_EQ(place().report, "");
        EXPECT_EQ(statusOf(folder_ / "NKZTONE.o").st_ino, compiled)
            << tampering.what << ": its digest was not recorded";
    }

    // A % routine's object in the program's folder would stand in for GT.M's own.
    fs::copy_file(folder_ / "NKZTTWO.o", folder_ / "_PEEKBYNAME.o");
    // A sound object under a name that no source has: the name alone decides its removal.
    fs::copy_file(folder_ / "NKZTTWO.o", folder_ / "NKZTOLD.o");
    EXPECT_EQ(place().report, "");
    EXPECT_FALSE(fs::exists(folder_ / "_PEEKBYNAME.o"));
    EXPECT_FALSE(fs::exists(folder_ / "NKZTOLD.o"));
}

TEST_F(Compiled, anEditedSourceIsCompiledAgainFromTheTextRead)
{
    ASSERT_EQ(place().report, "");
    std::vector<RoutineSource> edited = kSources;
    // The capitals appear only in the new text's string literal, so finding them in the object
    // proves which text was compiled.
    edited[0].text = "NKZTONE ; one, edited\n quit\nA() quit \"EDITED\"\n";
    ASSERT_EQ(place(edited).report, "");
    EXPECT_NE(textOf(folder_ / "NKZTONE.o").find("EDITED"), std::string::npos);
}

// Folders of the cache another account could change: none is used.
struct Exposure
{
    const char* what;
    void (*expose)(const fs::path& cache, const fs::path& folder);
    bool asRootOnly; // needs another account's file
};

TEST_F(Compiled, aFolderAnotherAccountCouldChangeIsNotUsedAndANewOneIsCompiledInto)
{
    const Exposure cases[] = {
        {"the program's folder writable by all",
         [](const fs::path&, const fs::path& folder) { chmod(folder.c_str(), 0777); }, false},
        {"a folder above it writable by its group",
         [](const fs::path& cache, const fs::path&) { chmod((cache / "nakazy").c_str(), 0770); },
         false},
        {"the cache itself writable by all, without the sticky bit",
         [](const fs::path& cache, const fs::path&) { chmod(cache.c_str(), 0777); }, false},
        {"the program's folder a symbolic link to another",
         [](const fs::path&, const fs::path& folder) {
             // The real folder keeps its good objects and its mode, so the link itself is the only
             // reason to refuse it.
             fs::rename(folder, folder.parent_path() / "real");
             fs::create_directory_symlink(folder.parent_path() / "real", folder);
         },
         false},
        {"the program's folder another account's",
         [](const fs::path&, const fs::path& folder) {
             if (chown(folder.c_str(), 65534, 65534) != 0)
                 throw std::runtime_error("chown");
         },
         true},
    };
    for (const Exposure& exposure : cases) {
        // Giving a file to another account takes root's rights, so for other users this case is
        // skipped, not failed.
        if (exposure.asRootOnly && geteuid() != 0)
            continue;
        // Each case starts from a new cache, because a link or a changed owner would spoil the
        // next one. The first place() must succeed in folder_ before it is exposed.
        fs::remove_all(cache_);
        ASSERT_EQ(place().report, "");
        exposure.expose(cache_, folder_);
        // An exposed folder is no failure: the report stays empty, the routines go to another
        // folder, and a single notice names both the refused folder and the one used.
        const PlacedRoutines placed = place();
        ASSERT_EQ(placed.report, "") << exposure.what;
        EXPECT_NE(placed.folder, folder_.string()) << exposure.what;
        ASSERT_EQ(placed.notices.size(), 1u) << exposure.what;
        EXPECT_NE(placed.notices[0].find(folder_.string()), std::string::npos) << placed.notices[0];
        EXPECT_NE(placed.notices[0].find(placed.folder), std::string::npos) << placed.notices[0];
        expectCompiled(placed.folder);
        EXPECT_EQ(foreignFolderReport(placed.folder), "") << exposure.what;
        fs::remove_all(placed.folder);
        // Takes back the mode of the case that opens the cache itself.
        chmod(cache_.c_str(), 0700);
    }
}

TEST_F(Compiled, aCacheInAStickyFolderSuchAsTmpIsTheUsers)
{
    fs::create_directories(cache_);
    // The same 0777 that is refused above, but with the sticky bit: there, only an entry's owner,
    // the folder's owner or root may rename or remove it, so other accounts cannot swap the folder
    // below. An explicit chmod is needed because the umask limits the mode at creation.
    chmod(cache_.c_str(), 01777);
    const PlacedRoutines placed = place();
    EXPECT_EQ(placed.report, "");
    EXPECT_EQ(placed.folder, folder_.string());
    EXPECT_TRUE(placed.notices.empty());
}

} // namespace
} // namespace nakazy::detail
