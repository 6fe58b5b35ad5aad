#pragma once

#include <string>
#include <utility>

// What an action that may fail gives back: done, or why not, as a sentence the user is shown.
// It replaces the "" that once meant success, which a caller could not tell from a report
// that was empty by mistake.
namespace nakazy {

class [[nodiscard]] Status
{
public:
    static Status done() { return Status(); }
    // A failure; `why` must say something.
    static Status failed(std::string why) { return Status(std::move(why)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Why it failed; "" when it did not.
    const std::string& why() const { return why_; }

private:
    Status() = default;
    explicit Status(std::string why) : failed_(true), why_(std::move(why)) {}

    bool failed_ = false;
    std::string why_;
};

} // namespace nakazy
