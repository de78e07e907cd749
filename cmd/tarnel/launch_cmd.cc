#include "commands.h"
#include "interactive/launch.h"
#include "interactive/options.h"

namespace tarnel::cmd {

// RunLaunch opens the desktop application: "ui" passes its arguments on
// (the first may be a mode word), "compare" and "mergetool" name the mode
// "compare" and "merge" in front of them. Those two merge as the installed
// git driver does (--relaxed --fallback lines), so that a file the driver
// could not settle opens where it stopped; the user's own flags come after
// and win (--relaxed=false, --fallback=).
int RunLaunch(const std::string& mode, const Args& args, std::ostream& out, std::ostream& err) {
  Args option_args;
  if (mode == "compare") option_args.push_back("compare");
  if (mode == "mergetool") option_args.push_back("merge");
  if (mode == "compare" || mode == "mergetool")
    option_args.insert(option_args.end(), {"--relaxed", "--fallback", "lines"});
  option_args.insert(option_args.end(), args.begin(), args.end());

  interactive::Options options;
  if (const Result<void> parsed = interactive::Parse(option_args, err, &options); !parsed) {
    err << parsed.error().message << "\n";
    return 2;
  }
  return interactive::LaunchWithInterrupt("", out, err, options);
}

}  // namespace tarnel::cmd
