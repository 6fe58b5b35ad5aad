#pragma once

// nakazy-cli ends at once on Ctrl-C (SIGINT), SIGTERM or SIGHUP, even while GT.M waits (for a
// lock, a busy database): GT.M swallows SIGINT during a call-in, and on SIGTERM ends the process
// with its own report and status 241. Here each of the three says in one line that the program
// was stopped, then hands over to GT.M's own orderly stop (the database is left as a clean exit
// leaves it), and the program ends with status 128 + the signal's number (130 for Ctrl-C).
namespace nakazy::cli {

// First thing in main, before GT.M starts (what it runs at exit must run after GT.M's own).
void prepareStopOnSignal();

// Once GT.M has started: puts the handlers in place of GT.M's.
void stopOnSignal();

} // namespace nakazy::cli
