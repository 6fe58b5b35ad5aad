#pragma once

#include "serverlink/Engine.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nakazy::remote {

// How much one answer may carry of the runs made ahead.
struct BatchLimits
{
    std::size_t runs = 1000;                  // runs in one answer, the one asked for included
    std::size_t bytes = std::size_t{1} << 20; // the answer's payload, unless the asked run alone
                                              // is longer
};

// The server's side of one request: runs the code when it is one of the register's own
// expressions (anything else gets a report and runs nothing), and then the runs that
// predictably follow it, so that the workstation has their answers at hand: after a PIPP
// run the next PIPP runs of the listing, each with the cursor the last one left in P0, to
// the end of the year or the batch's limits; after $D of an order, $G of its five fields.
//
// A listing that the limits cut short goes on with the next request, which is known: the
// same code with the cursor the last run sent left. prepareNext, called once an answer is
// sent, makes that answer while the workstation takes in the one it has, and the request is
// answered with it when it comes exactly so, soon enough; any other request drops it.
class RunServer
{
public:
    using Clock = std::chrono::steady_clock;
    // How long an answer made before its request stands for the register.
    static constexpr std::chrono::milliseconds kPreparedFreshFor{1000};

    // A save's write of field 0 takes its order's lock for the writes of the fields after it.
    // The lock ends at the first request that is not the save's next write (ZAPYS of the same
    // year and number with the next index), and when no request has come for `saveWait`.
    static constexpr std::chrono::seconds kDefaultSaveWait{30};

    explicit RunServer(Engine& engine, BatchLimits limits = {},
                       std::chrono::milliseconds saveWait = kDefaultSaveWait);

    struct Answer
    {
        std::string payload;       // the answer's payload (Wire.h)
        bool refused = false;      // the code was not one the server runs
        std::size_t following = 0; // runs made ahead and sent with it
        // The report of a failure of the register itself that the run asked for met (a
        // database it cannot open or write, a journal it cannot write), for the log; "" else.
        std::string registerFailure;
        // A write of a save after the one that ended it unwritten, sent with it at once:
        // the register refused it too, and it counts as no run of its own.
        bool restOfEndedSave = false;
    };
    // `code` and `p0` as they came, UTF-8.
    Answer answer(std::string_view code, std::string_view p0, Clock::time_point now = Clock::now());

    // Makes the answer to the request that continues the listing just answered, if it goes
    // on; nothing otherwise.
    void prepareNext(Clock::time_point now = Clock::now());

    // Called once a save's last write has committed, before its answer goes: a write of field
    // 4, or any other write that leaves no save open, that the register did not refuse. Its
    // answer is what the workstation waits on to tell the save written, so the synchronous
    // wait on the standby goes here. A report it gives goes in place of that answer: the save
    // is not acknowledged.
    void setAfterSave(std::function<std::string()> afterSave) { afterSave_ = std::move(afterSave); }
    // Asked before a write runs, and before the register's role is told: the rule of the
    // register's refusals (NAKAZY's table) that refuses every write now, or "" when writes may
    // be made. A refused write runs nothing but the register's refusal, which ends the save;
    // a register that refuses every write says it is no primary to a workstation that asks.
    void setWriteGate(std::function<std::string()> gate) { writeGate_ = std::move(gate); }

    // When the open save's lock is to end if no request comes; nullopt when none is open.
    std::optional<Clock::time_point> saveEndsAt() const;
    // Ends the open save when its time is up.
    void endOverdueSave(Clock::time_point now = Clock::now());

private:
    // An answer, and the request that would continue its listing (none when it ended).
    struct Made
    {
        Answer answer;
        std::optional<std::string> nextP0;
    };
    Made make(std::string_view code, std::string_view p0);
    Answer answerRequest(std::string_view code, std::string_view p0, Clock::time_point now);

    struct Prepared
    {
        std::string code, p0;
        Made made;
        Clock::time_point madeAt;
    };

    // The save whose order this connection's process holds locked.
    struct OpenSave
    {
        std::string year, number; // the number without leading zeros
        int nextIndex = 0;
        Clock::time_point lastWriteAt;
    };
    void endSaveUnlessContinued(std::string_view code, std::string_view p0, Clock::time_point now);
    // Whether the write wrote and left no save open.
    bool noteFieldWrite(std::string_view code, std::string_view p0, const Answer& answer,
                        Clock::time_point now);
    void endSave();
    void noteRestOfEndedSave(std::string_view code, std::string_view p0, Answer& answer);

    Engine& engine_;
    BatchLimits limits_;
    std::chrono::milliseconds saveWait_;
    std::optional<OpenSave> save_;
    std::optional<OpenSave> endedSave_; // a save ended unwritten, its next write's index
    std::string nextCode_;
    std::optional<std::string> nextP0_;
    std::optional<Prepared> prepared_;
    std::string fieldRead_; // a card's read being made, its room kept between cards
    std::optional<Answer> refusedByTheGate(std::string_view code, std::string_view p0);

    std::function<std::string()> afterSave_;
    std::function<std::string()> writeGate_;
};

// The report a refused code gets.
inline constexpr std::u16string_view kRefusedCodeReport =
    u"Сервер реєстру не виконує цей код: він виконує лише вирази реєстру наказів";

} // namespace nakazy::remote
