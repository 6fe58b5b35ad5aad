/*
 * A loop that waits, calls mendReceiver once and logs what it did, until a signal or a register
 * that is no longer a standby ends it. The signal handler only raises a flag, which is read in
 * waited, between looks, so a mending under way is never cut short by it. Each outcome also sets
 * the length of the next wait.
 */
#include "ReceiverCare.h"

#include "base/Backoff.h"
#include "base/Duration.h"
#include "log/Log.h"
#include "replication/Replication.h"

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace nakazy::remote {

namespace {

// The handler and the loop share this flag; volatile sig_atomic_t is a type that a signal handler
// may write.
volatile std::sig_atomic_t stopAsked = 0;

void askToStop(int)
{
    stopAsked = 1;
}

// Waits `pause`, in short steps so that a SIGTERM is seen soon; false once it was.
bool waited(std::chrono::milliseconds pause)
{
    constexpr std::chrono::milliseconds kStep{100};
    // A pause of 250 ms is slept as 100, 100 and 50; the flag is read before each step and once
    // more at the end.
    for (std::chrono::milliseconds left = pause; left.count() > 0 && !stopAsked; left -= kStep)
        std::this_thread::sleep_for(std::min(left, kStep));
    return !stopAsked;
}

} // namespace

void runReceiverCare(const std::string& folder)
{
    struct sigaction stop
    {
    };
    stop.sa_handler = askToStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // The death of the server arrives as the same SIGTERM, so it too lets the current mending
    // finish.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    Backoff backoff;
    std::chrono::milliseconds pause = kReceiverLook;
    while (waited(pause)) {
        const ReceiverMending mending = mendReceiver(folder);
        // Set back on each round, so that only a failed start, below, lengthens the wait, and for
        // one round only.
        pause = kReceiverLook;
        switch (mending.care) {
        case ReceiverCare::Running:
        case ReceiverCare::Busy:
            break;
        case ReceiverCare::NotStandby:
            _exit(0);
        case ReceiverCare::Restarted:
            backoff.succeeded();
            logEntry("Реплікація: приймач GT.M на резервному завершився; запущено знову",
                     "останнє в його журналі: " + mending.text);
            break;
        case ReceiverCare::UpdaterRestarted:
            backoff.succeeded();
            logEntry("Реплікація: процес оновлення GT.M на резервному завершився; запущено знову, "
                     "отримане збережено",
                     "останнє в його журналі: " + mending.text);
            break;
        case ReceiverCare::StrangerDropped:
            backoff.succeeded();
            logEntry("Реплікація: приймач GT.M на резервному тримав чуже з'єднання; запущено "
                     "знову, щоб основний міг з'єднатися",
                     mending.text);
            break;
        case ReceiverCare::SourceRestarted:
            backoff.succeeded();
            logEntry("Реплікація: пасивний сервер-джерело GT.M на резервному завершився; "
                     "запущено знову",
                     mending.text);
            break;
        case ReceiverCare::NotRestarted:
            // Each failure asks Backoff for the next pause; the restarts that worked report
            // succeeded() to it, while Running and Busy leave it as it was.
            pause = backoff.failed();
            logEntry("Реплікація: приймач GT.M на резервному завершився і не запустився знову; "
                     "наступна спроба за " +
                         wholeSecondsText(pause) + " с",
                     mending.text);
            break;
        }
    }
    _exit(0);
}

} // namespace nakazy::remote
