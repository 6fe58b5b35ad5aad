// The program's library of the remote side (libnakazy-remote.so): the engine over TLS to a
// register server, with OpenSSL and all it needs, made by the function nakazy-cli looks up
// when a server is named (RemoteLoaded.cpp), and the pair status's line of the revocation list.
#include "RemoteModule.h"

#include "remote/RemoteEngine.h"
#include "wire/RevocationCopy.h"

extern "C" __attribute__((visibility("default"))) void
nakazy_make_remote_engine(const nakazy::remote::ServerSettings& settings,
                          std::shared_ptr<nakazy::Engine>& engine)
{
    engine = std::make_shared<nakazy::remote::RemoteEngine>(settings);
}

extern "C" __attribute__((visibility("default"))) void
nakazy_in_force_list_line(const std::string& folder, std::string& line)
{
    line = nakazy::remote::inForceListLine(folder);
}
