#pragma once

#include "Engine.h"

#include <memory>

namespace nakazy {

// The engine behind the programs' link, chosen in this one place: GT.M in this process, on
// this machine's register (the one gtmgbldir names, else the user's own, made on first use).
// GT.M starts here; call it once per process.
std::shared_ptr<Engine> openRegisterEngine();

// Whether this machine's programs are set up to reach a register server instead of a
// register of their own (the administrator's commands run only where the register is).
bool registerIsRemote();

} // namespace nakazy
