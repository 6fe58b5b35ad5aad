#pragma once

#include <string>

// Who works on a register's files: its owner. A file a command makes (a journal generation,
// a restored database, the folder of the files a restore replaced) is then the owner's, of
// the folder's group, with the register's modes, so that the server and the clerks that use
// the register can go on using it. Root becomes the owner, as `sudo -u OWNER` would make it;
// another account must be the owner or, for a register shared by a group, of that group; one
// that a folder on the way keeps out (the packaged /var/lib/nakazy, 0700) is refused, the
// folder's owner named as the account to run as.
namespace nakazy {

struct OwnerCheck
{
    enum class Outcome
    {
        Owner,    // this process runs as the owner (or the register is not made yet)
        Member,   // of the group that shares the register
        Switched, // root, now the owner
        Refused,  // another account: `owner` names whom to run as
        Failed,   // the switch could not be made: `report` says why
    };
    Outcome outcome = Outcome::Owner;
    std::string owner;  // the owner's account name
    std::string report; // Failed: why (Ukrainian)
};

// Makes this process act as the owner of the register in `folder`, before GT.M starts (so
// that the routines are compiled into the owner's cache). For root, a folder not made yet
// belongs to the owner of the nearest folder above it. Switching, root takes the owner's
// groups and the folder's group, the owner's HOME (its cache; a private temporary one when
// the owner's home cannot be written), USER and LOGNAME, the umask of the register's modes,
// and the register's folder for mupip integ's snapshot (gtm_snaptmpdir, unless set).
// Unless refused, the register's folder becomes the working folder when this process may not
// enter its own (root's home for the owner; a monitoring account's for `sudo -u OWNER`), so
// a relative path of the command must be made absolute before.
// NAKAZY_ACTOR, unless set, keeps the name of the account that ran the command, so that the
// register records who changed what.
OwnerCheck actAsRegisterOwner(const std::string& folder);

} // namespace nakazy
