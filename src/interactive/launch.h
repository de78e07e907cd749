// Starting the desktop application on a session description and turning its
// end into the console tool's exit code.
#pragma once

#include <ostream>
#include <string>

#include "base/process.h"
#include "interactive/options.h"

namespace tarnel::interactive {

// Launch runs program (empty: "tarnel-ui" beside the running executable) with
//   Mode --rules R [--base B --local L --remote R] [--user-rules U] [--output O]
//   [--relaxed] [--fallback F]
// (documents unless the standalone rules editor), its standard input not
// connected and its output and errors going to out and err, and waits for it.
// When cancel fires (it may be null) the child is killed.
//
// Returns 0 when the application saved a result; 3 when it ended without
// saving (its exit code 3) or was cancelled; otherwise 2 after writing
// "настольное приложение не установлено: нет %s" (no tarnel-ui beside the
// executable), "не удалось запустить %s: %v" (could not be started, or ended
// by a signal) or "интерактивное приложение завершилось с кодом %d" to err.
int Launch(const base::Cancellation* cancel, const std::string& program, std::ostream& out, std::ostream& err,
           const Options& options);

// LaunchWithInterrupt is Launch with a cancellation fired by the console
// interrupt (SIGINT, SIGTERM) while the application runs.
int LaunchWithInterrupt(const std::string& program, std::ostream& out, std::ostream& err, const Options& options);

}  // namespace tarnel::interactive
