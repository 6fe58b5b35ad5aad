#pragma once

#include <string>

namespace nakazy::remote {

// The process that keeps a single server's register open while the server runs, so that each
// connection's GT.M only attaches to the database's shared memory rather than making it (and
// running it down at its end) when no other process has the register open. It opens the
// register as a connection's process does, reads one node of it so that GT.M opens the
// database, and waits for SIGTERM (the server's stop, or the server's end by PR_SET_PDEATHSIG);
// it then leaves GT.M as any process does, the last one out running the database down. It holds
// no lock of the register's, so what may run beside the workstations' connections (a backup,
// a check) runs beside it. On a pair GT.M's own servers hold the register, and it is not kept.
// Returns the process's exit status: 0 after SIGTERM, 1 when the register could not be opened.
int runRegisterHolder(const std::string& globalDirectory);

// Its process's name (ps, /proc/PID/comm), given by the supervisor at its fork: told apart from
// the connections in ps and top.
inline constexpr const char* kRegisterHolderName = "nakazy-holder";

} // namespace nakazy::remote
