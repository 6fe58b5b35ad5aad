#pragma once

#include "register/Opening.h"
#include "serverlink/CodeShape.h"
#include "serverlink/Engine.h"
#include "serverlink/RunsAhead.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nakazy {

// GT.M in this process, by call-in, in UTF-8 mode. The runner routine NKZLINK evaluates each
// code text as one M expression with P0 by reference, under an error trap, so that a failing
// code comes back as a report and the process goes on. The register's fixed code texts
// (CodeShape.h) go to NKZLINK's entry for them with their year, number and index as
// arguments, so that no new text is compiled for each order; they answer as the texts do.
//
// GT.M starts at most once in a process and can never start again once it has stopped: a
// program makes one engine and hands it to whatever needs the register. A second engine in
// the same process starts nothing and every run of it fails with a report that says so.
class GtmEngine final : public Engine
{
public:
    // Starts GT.M on the register; when the register could not be had (its report is not
    // empty), nothing starts and every run fails with that report. Once GT.M has opened one of
    // the program's registers, its journal is kept on and the folder's start lock let go.
    explicit GtmEngine(const LocalRegister& reg);
    ~GtmEngine() override;

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override;
    std::u16string startNotice() const override;
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override;
    void dropRunsAhead() override;

    // "" when GT.M started, else why not; then every run fails with this report.
    const std::string& startError() const { return startError_; }

    // The call-ins themselves, on UTF-8 texts; the views point into the engine's own buffers
    // and hold until the next call. Used to measure the link against the bare call-in.
    struct RunnerOutcome
    {
        // gtm_cip's: 0, or the error number when the runner could not run; -1 when GT.M did
        // not start (error is then startError())
        int status = 0;
        std::string_view value, p0, error;
    };
    // The general runner: `code` compiled (or taken from GT.M's cache) and evaluated.
    RunnerOutcome callRunner(std::string_view code, std::string_view p0);
    // The entry of a recognised shape (not Other). P0 goes only to the label calls; the other
    // shapes leave it as it is, and their outcome's p0 is the `p0` given.
    RunnerOutcome callShape(const RecognisedCode& code, std::string_view p0);
    // A run of a shape whose successors are known (RunsAhead.h), `code` being its text: the
    // run and the runs that follow it, up to the end of the listing or the order's five fields,
    // made in one call-in. The run's outcome comes back; the runs that follow are kept, and
    // runUtf8 serves them while they are asked for in turn.
    RunnerOutcome callChain(std::string_view code, const RecognisedCode& recognised,
                            std::string_view p0);

    // How many call-ins the engine has made, for tests and benchmarks.
    long callIns() const;

    GtmEngine(const GtmEngine&) = delete;
    GtmEngine& operator=(const GtmEngine&) = delete;

private:
    struct State;
    void keepJournalOn(const LocalRegister& reg);
    void keepMadeAhead(std::string_view code, Successors successors, std::string_view packed,
                       std::string_view p0);
    // The outcome as runUtf8 gives it: a report amended where it must say more (`amended`
    // holds the text), a failure of the register told from the report.
    Utf8RunOutcome reported(const RunnerOutcome& answer, std::string& amended) const;

    std::unique_ptr<State> state_;
    std::string startError_;
    std::vector<std::string> notices_;
    LinkFailure startFailure_ = LinkFailure::other; // the kind of startError_
};

} // namespace nakazy
