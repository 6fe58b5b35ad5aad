#include "OpenEngine.h"

#include "GtmEngine.h"
#include "RegisterFolder.h"

namespace nakazy {

std::shared_ptr<Engine> openRegisterEngine()
{
    return std::make_shared<GtmEngine>(openLocalRegister());
}

bool registerIsRemote()
{
    return false;
}

} // namespace nakazy
