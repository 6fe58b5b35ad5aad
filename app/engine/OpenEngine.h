#pragma once

#include "register/Opening.h"
#include "serverlink/Engine.h"

#include <memory>

namespace nakazy {

// The engine behind the programs' link, chosen in this one place: the register server that
// this machine's configuration names (NAKAZY_SERVER_CONF, $XDG_CONFIG_HOME/nakazy/server.conf,
// /etc/nakazy/server.conf) unless a register folder was chosen (chooseRegisterFolder), else
// GT.M in this process, on this machine's register (openLocalRegister: the chosen one, the one
// gtmgbldir names, else the user's own; made on first use when `making` allows). A
// configuration that cannot be used gives an engine whose every run fails with the report of
// why. GT.M starts here; call it once per process.
std::shared_ptr<Engine> openRegisterEngine(RegisterMaking making = RegisterMaking::onFirstUse);

// Whether this machine's programs are set up to reach a register server instead of a
// register of their own (a server configuration file is found, usable or not, and no register
// folder was chosen): the administrator's commands run only where the register is.
bool registerIsRemote();

} // namespace nakazy
