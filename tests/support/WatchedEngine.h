#pragma once

#include "serverlink/Engine.h"

#include <functional>
#include <memory>
#include <string>

namespace nakazy::test {

// An engine that hands every run on to another one and first calls `beforeRun` with the
// run's code (UTF-8): a test sees what the windows show while their runs are under way.
// (A link runs through runUtf8; run() is passed on unwatched.)
class WatchedEngine final : public Engine
{
public:
    explicit WatchedEngine(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        return engine_->run(code, p0);
    }
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override
    {
        if (beforeRun)
            beforeRun(code);
        return engine_->runUtf8(code, p0);
    }

    std::function<void(std::string_view code)> beforeRun;

private:
    std::shared_ptr<Engine> engine_;
};

} // namespace nakazy::test
