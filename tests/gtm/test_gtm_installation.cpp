// Finding GT.M's UTF-8 build, ICU and the cache of compiled routines when the program starts,
// on folder trees made for each case (and on this machine's own ICU).
#include "gtm/Installation.h"
#include "gtm/ProgramFiles.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::detail {
namespace {

namespace fs = std::filesystem;

// Runs the search for a GT.M build, the ordering of versions, the release key, the ICU lookup and
// the routine cache against small folder trees. Each test on the fixture gets a temporary folder
// of its own, fills it through the helpers with paths relative to it, and loses it in TearDown.
// The files hold a word or a line of text, so a build there is judged without loading it. Version
// order needs only strings, and one ICU test uses the machine's real libraries. The cache test
// sets environment variables that stay set in the process afterwards.
class Folders : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable string. root_ is set only
        // after success, which leaves TearDown an empty path, and nothing to remove, when the
        // folder could not be made.
        std::string pattern = (fs::temp_directory_path() / "nakazy-install-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path at(const std::string& relative) const { return root_ / relative; }
    void file(const std::string& relative, const std::string& text = "x") const
    {
        // ofstream makes no folders, so the parents come first. A second call for the same path
        // replaces the text.
        fs::create_directories(at(relative).parent_path());
        std::ofstream(at(relative)) << text;
    }
    // A UTF-8 build in `relative`, without the files named in `missing`.
    void build(const std::string& relative, const std::string& missing = "") const
    {
        // The empty default matches no name and so gives a complete build.
        for (const char* name : {"libgtmshr.so", "libgtmutil.so", "mumps", "mupip", "gtmsecshr"})
            if (missing != name)
                file(relative + "/" + name);
    }
    std::string path(const std::string& relative) const { return at(relative).string(); }

    fs::path root_;
};

TEST_F(Folders, gtmIsTheBuildGtmDistNamesElseTheNewestInstalledOne)
{
    // Completeness has to be weighed before age: V7.1-000 and V10.0-000 are newer but each lacks a
    // file, so V7.0-010 is the answer, ahead of V7.0-002 in the other root.
    build("debian/V7.0-005_x86_64/utf8");
    build("debian/V7.0-010_x86_64/utf8");
    build("debian/V7.1-000_x86_64/utf8", "gtmsecshr"); // gtm_init would end the process
    build("debian/V10.0-000_x86_64/utf8", "libgtmutil.so");
    build("debian/V6.3-014_x86_64/utf8");
    build("local/V7.0-002_x86_64/utf8");
    build("own/utf8");
    build("mmode/utf8");
    file("mmode/libgtmshr.so");
    // The root that does not exist must be passed over without an error.
    const std::vector<std::string> roots = {path("debian"), path("local"), path("absent")};
    const std::string newest = path("debian/V7.0-010_x86_64/utf8");

    struct Case
    {
        const char* what;
        std::string gtmDist; // "" for unset
        std::string found;
    };
    const Case cases[] = {
        {"unset: the newest complete installed build", "", newest},
        {"a UTF-8 build", path("own/utf8"), path("own/utf8")},
        {"a UTF-8 build with a trailing slash", path("own/utf8") + "/", path("own/utf8")},
        {"the folder above one, as GT.M's profile names it", path("mmode"), path("mmode/utf8")},
        {"a folder with no UTF-8 build: the installed one", path("debian"), newest},
        {"a build that lacks a file: the installed one", path("debian/V7.1-000_x86_64/utf8"),
         newest},
    };
    for (const Case& c : cases) {
        const GtmBuild found = findGtmBuild(c.gtmDist.empty() ? nullptr : c.gtmDist.c_str(), roots);
        EXPECT_EQ(found.folder, c.found) << c.what;
        // The report stays empty even where gtm_dist was of no use and an installed build took its
        // place.
        EXPECT_EQ(found.report, "") << c.what;
    }
}

TEST_F(Folders, noGtmIsReportedWithWhereItWasLookedFor)
{
    // Without mupip the build does not count, and the library lying above the utf8 folder does not
    // make up for it.
    build("debian/V7.0-005_x86_64/utf8", "mupip");
    file("debian/V7.0-005_x86_64/libgtmshr.so");
    const std::string dist = path("elsewhere");
    const GtmBuild found = findGtmBuild(dist.c_str(), {path("debian")});
    EXPECT_EQ(found.folder, "");
    for (const std::string& named : {dist, path("debian") + "/V*/utf8", std::string("fis-gtm")})
        EXPECT_NE(found.report.find(named), std::string::npos) << found.report;
}

TEST(Versions, areOrderedByTheirNumbers)
{
    struct Case
    {
        std::string a, b;
        int order;
    };
    // Plain text order would fail here: "72" sorts before "8" as text but is the larger number.
    // Leading zeros do not count, so 05 equals 005, and a version that runs out of numbers first
    // is the lower one.
    const Case cases[] = {
        {"V7.0-005_x86_64", "V7.0-010_x86_64", -1},
        {"V7.0-010", "V7.0-005", 1},
        {"V7.1-000", "V7.0-999", 1},
        {"V10.0-000", "V9.9-999", 1},
        {"V7.0-005", "V7.0-005", 0},
        {"V7.0-05", "V7.0-005", 0},
        {"V7.0", "V7.0-001", -1},
        {"72", "8", 1},
    };
    for (const Case& c : cases) {
        const int order = compareVersions(c.a, c.b);
        // Only the sign of the result is checked: an order of 5 becomes 1 - 0 = 1, and -5 becomes
        // 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " against " << c.b;
    }
}

TEST_F(Folders, theReleaseKeyIsTheReleaseFolderElseTheLibrarysOwn)
{
    build("debian/V7.0-005_x86_64/utf8");
    build("opt/gtm/utf8");
    build("opt/other/utf8");
    // Replaces the library's "x", so the two builds outside a release folder differ in the
    // library's text as well as in their place.
    std::ofstream(at("opt/other/utf8/libgtmshr.so")) << "another library";
    EXPECT_EQ(gtmReleaseKey(path("debian/V7.0-005_x86_64/utf8")), "V7.0-005_x86_64");
    // A trailing slash must not shift which folder is taken for the release.
    EXPECT_EQ(gtmReleaseKey(path("debian/V7.0-005_x86_64/utf8/")), "V7.0-005_x86_64");
    const std::string own = gtmReleaseKey(path("opt/gtm/utf8"));
    EXPECT_TRUE(own.starts_with("gtm-")) << own;
    // The key becomes one folder name in the cache path, where a slash would split it into two
    // levels.
    EXPECT_EQ(own.find('/'), std::string::npos);
    EXPECT_NE(own, gtmReleaseKey(path("opt/other/utf8")));
}

TEST_F(Folders, icuIsTheNewestLibicuioByItsSonameWithTheMinorOfItsFile)
{
    file("a/libicuio.so.72.1");
    // The link's target is relative to the link's own folder. The link's name gives only 72; the
    // minor comes from the file it leads to.
    fs::create_symlink("libicuio.so.72.1", at("a/libicuio.so.72"));
    file("b/libicuio.so.74.2");
    fs::create_symlink("libicuio.so.74.2", at("b/libicuio.so.74"));
    fs::create_symlink("libicuio.so.74.2", at("b/libicuio.so")); // the -dev link: no number
    file("c/libicuio.so.80");
    // As text "9x" would sort after "80", but it is no number and must not be chosen.
    file("c/libicuio.so.9x");
    EXPECT_EQ(findIcuVersion({path("a"), path("b"), path("absent")}), "74.2");
    EXPECT_EQ(findIcuVersion({path("a")}), "72.1");
    EXPECT_EQ(findIcuVersion({path("c"), path("a")}), "80");
    EXPECT_EQ(findIcuVersion({path("absent")}), "");
}

TEST(Icu, thisMachinesIcuIsFoundAndLoadsInEveryFormGtmTakes)
{
    const std::string version = findIcuVersion(systemLibraryFolders());
    ASSERT_FALSE(version.empty());
    const std::string major = version.substr(0, version.find('.'));
    EXPECT_TRUE(checkIcu(version).ok());
    EXPECT_TRUE(checkIcu(major).ok());
    if (major.size() == 2) { // GT.M's profile writes 72.1 as 7.2
        EXPECT_TRUE(checkIcu(major.substr(0, 1) + "." + major.substr(1)).ok());
    }
    for (const std::string& wrong : {std::string("1.1"), std::string("abc"), std::string("")}) {
        const std::string report = checkIcu(wrong).why();
        EXPECT_NE(report, "") << wrong;
        EXPECT_NE(report.find("gtm_icu_version"), std::string::npos) << report;
    }
}

// A program whose Qt has loaded ICU gives GT.M that one, without looking through the library
// folders.
TEST(Icu, theIcuTheProcessHasLoadedIsTheOneGtmTakes)
{
    const std::string installed = findIcuVersion(systemLibraryFolders());
    ASSERT_FALSE(installed.empty());
    const std::string common = "libicuuc.so." + installed.substr(0, installed.find('.'));
    void* loaded = dlopen(common.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    EXPECT_EQ(loadedIcuVersion(), installed);
    dlclose(loaded);
}

TEST_F(Folders, theRoutineCacheIsTheUsersKeyedByReleaseAndByTheSourcesText)
{
    file("src/NAKAZY.m", "NAKAZY ; one\n");
    file("src/NKZLINK.m", "NKZLINK ; two\n");
    file("src/notes.txt", "not a routine");
    file("same/NAKAZY.m", "NAKAZY ; one\n");
    file("same/NKZLINK.m", "NKZLINK ; two\n");
    file("edited/NAKAZY.m", "NAKAZY ; one!\n");
    file("edited/NKZLINK.m", "NKZLINK ; two\n");
    // Holds the same text as the two files of src joined together, but in one file, so a hash of
    // the bare joined text could not tell them apart.
    file("moved/NAKAZY.m", "NAKAZY ; one\nNKZLINK ; two\n");

    setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
    const std::string folder =
        routineCacheFolder("V7.0-005_x86_64", routineSourcesHash(path("src")));
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), at("cache/nakazy/V7.0-005_x86_64"));
    EXPECT_EQ(fs::path(folder).filename(), "utf8");
    // Equal although only src has notes.txt: neither the folder's place nor a file that is no
    // routine enters the hash.
    EXPECT_EQ(routineCacheFolder("V7.0-005_x86_64", routineSourcesHash(path("same"))), folder);
    EXPECT_NE(routineCacheFolder("V7.0-010_x86_64", routineSourcesHash(path("src"))), folder);
    EXPECT_NE(routineCacheFolder("V7.0-005_x86_64", routineSourcesHash(path("edited"))), folder);
    EXPECT_NE(routineCacheFolder("V7.0-005_x86_64", routineSourcesHash(path("moved"))), folder);

    setenv("XDG_CACHE_HOME", "relative/cache", 1); // not absolute: ignored, as XDG says
    setenv("HOME", path("home").c_str(), 1);
    EXPECT_TRUE(routineCacheFolder("V", routineSourcesHash(path("src")))
                    .starts_with(path("home/.cache/nakazy/V/")));
}

TEST_F(Folders, theCacheFolderIsMadePrivateAndMustBeWritable)
{
    const std::string folder = path("cache/nakazy/V7.0-005_x86_64/0123/utf8");
    fs::create_directories(at("cache"));
    EXPECT_TRUE(ensureCacheFolder(folder).ok());
    EXPECT_TRUE(ensureCacheFolder(folder).ok()) << "an existing folder is fine";
    for (const std::string& made : {path("cache/nakazy"), folder}) {
        struct stat status
        {
        };
        ASSERT_EQ(stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
    file("blocked", "a file where a folder should be");
    EXPECT_FALSE(ensureCacheFolder(path("blocked/utf8")).ok());
    if (geteuid() != 0) { // root may write anywhere
        fs::create_directories(at("readonly/utf8"));
        fs::permissions(at("readonly/utf8"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(ensureCacheFolder(path("readonly/utf8")).ok());
    }
}

} // namespace
} // namespace nakazy::detail
