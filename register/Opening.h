#pragma once

#include "base/Status.h"
#include "serverlink/LinkFailure.h"

#include <memory>
#include <string>
#include <vector>

// Where a register lives on this machine and how one is made: a folder that holds a global
// directory, a database whose records hold 1 MiB, and a before-image journal, readable by
// their owner alone (or by one group as well). A program's start checks the register there:
// it never makes a new one beside the journal of a lost one, and mends one that a crash left
// open before GT.M opens it in the program.
namespace nakazy {

namespace detail {
class FolderLock;
}

// The register's namespace, the last part of its default folder.
inline constexpr const char* kNamespace = "USER";

// $XDG_DATA_HOME/nakazy/USER when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/nakazy/USER, the home folder being HOME when that is an absolute path and the
// account database's otherwise. Always absolute; "" when no home folder is known.
std::string defaultRegisterFolder();

// The global directory file of the register in `folder`.
std::string globalDirectoryIn(const std::string& folder);

// Who besides its owner may use a register: nobody, or the members of one group, named by
// the administrator (folder 2770 and files 660 of that group instead of 700 and 600).
struct RegisterSharing
{
    std::string group;
};

// Makes sure `folder` holds a register. Makes a new one only where there is none; completes
// one that lost its global directory or journal; never makes a database where a journal or a
// global directory shows that one existed (that is reported, and nothing changed). Safe when
// several processes start at once.
Status ensureRegister(const std::string& folder, const RegisterSharing& sharing = {});

// The register a program on this machine works on.
struct LocalRegister
{
    std::string globalDirectory; // what gtmgbldir names for GT.M
    std::string report;          // "" or why the register cannot be had
    // What kind of failure the report tells of: a lost file, or a crash the start could not
    // mend (needs recovery, damaged).
    LinkFailure reportKind = LinkFailure::unreachable;
    // The register's folder, when the global directory is one of this program's registers
    // (nakazy.gld in its folder); "" for any other global directory, which is used as it is.
    std::string folder;
    // What the start found worth telling the user: the register recovered after a crash, its
    // files open to others, its journal off.
    std::vector<std::string> notices;
    // The folder's lock, held from the start's checks until the engine has opened the
    // register, so that no program opens it while another recovers it.
    std::shared_ptr<detail::FolderLock> startLock;
};

// The register in `folder`, made on first use (ensureRegister), checked as openLocalRegister
// checks it.
LocalRegister openRegisterIn(const std::string& folder);

// The register folder this process works on from now on, over gtmgbldir and the user's own
// (nakazy-cli --register); "" goes back to those.
void chooseRegisterFolder(const std::string& folder);
// Whether a folder was chosen so: a workstation's server.conf is then not used.
bool registerFolderChosen();

// nakazy-server's settings as the package installs them, which name the register it serves.
inline constexpr const char* kPackagedServerSettings = "/etc/nakazy/nakazy-server.conf";

// Where this process's register is, found as openLocalRegister finds it, nothing made or
// opened: the chosen folder, else the global directory gtmgbldir names, else
// defaultRegisterFolder().
struct RegisterPlace
{
    std::string globalDirectory;
    std::string folder; // "" for a global directory gtmgbldir names that is not of this program
    bool named = false; // gtmgbldir names it: nothing is made there
    std::string report; // "" or why no place is known (no home folder)
};
RegisterPlace findRegisterPlace();

// Whether `folder` holds a register, or what is left of one (its database, global directory
// or a journal).
bool registerMade(const std::string& folder);

// Whether opening the register may make it: the window and the commands that write do so on
// first use; a command that only reads never does.
enum class RegisterMaking
{
    onFirstUse,
    never,
};

// The register of findRegisterPlace(); the one gtmgbldir names is never made, the others on
// first use when `making` allows (else a missing one is a report naming where it was looked
// for). Before handing it over it checks the register under the folder's lock: its modes, and
// whether a crash left it open, which it then recovers (`mupip journal -recover -backward`)
// in a child process.
LocalRegister openLocalRegister(RegisterMaking making = RegisterMaking::onFirstUse);

} // namespace nakazy
