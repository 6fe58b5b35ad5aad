#pragma once

#include "serverlink/Engine.h"
#include "wire/ServerConfig.h"

#include <memory>
#include <string>

namespace nakazy {

// The engine that reaches the register server `settings` names: made in the program itself
// (nakazy_engine), or (nakazy_engine_loaded, nakazy-cli's) in the program's library of the
// remote side, loaded only now, so that a command run in process loads no TLS at all. Nothing,
// and `report` a sentence, when that library cannot be loaded.
std::shared_ptr<Engine> makeRemoteEngine(const remote::ServerSettings& settings,
                                         std::string& report);

// The status's line of the revocation list in force in `folder` (remote::inForceListLine),
// from the same library (nakazy_engine_loaded only); a sentence of why when it cannot be loaded.
std::string loadedInForceListLine(const std::string& folder);

} // namespace nakazy
