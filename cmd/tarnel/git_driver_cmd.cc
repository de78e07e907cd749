// git-driver: git's custom merge driver for XML files. Git passes the three
// versions (%O %A %B), the file's path (%P) and the other side's label (%Y);
// the merge policy decides whether the local file stays, the remote file is
// taken whole, or the structural merge runs with git's local file as output.
// Exit code 0 tells git the file is merged; anything else leaves it conflicted
// with the local file unchanged. One summary line per file goes to standard
// error; --verbose explains the decision and reports the elapsed time.
#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/process.h"
#include "base/quote.h"
#include "commands.h"
#include "fileutil/write.h"
#include "gitdriver/driver_flags.h"
#include "gitdriver/duration.h"
#include "gitdriver/line_merges.h"
#include "gitdriver/policy.h"
#include "gitdriver/select.h"
#include "interactive/options.h"
#include "rules/store.h"

namespace tarnel::cmd {

namespace {

using Clock = std::chrono::steady_clock;

// When both branches add the same new file, git hands over an empty file as
// the common ancestor. Identical additions never get this far (the policy
// keeps local); different ones have no ancestor to merge against.
constexpr std::string_view kAddedTwice = "файл добавлен в обеих ветках с разным содержимым";

}  // namespace

int RunGitDriver(const Args& args, std::ostream& out, std::ostream& err) {
  const Clock::time_point started = Clock::now();

  const Result<std::string> exeDir = base::ExecutableDir();
  if (!exeDir) {
    err << exeDir.error().message << "\n";
    return 2;
  }
  gitdriver::DriverFlags f;
  base::FlagSet fs("git-driver");
  f.Define(fs, *exeDir, rules::DefaultPath());
  if (const Result<void> parsed = fs.Parse(args); !parsed) {
    fs.PrintFailure(parsed.error(), err);
    return 2;
  }
  if (!fs.Args().empty() || f.path.empty()) {
    err << "git-driver requires --path (Git %P)\n";
    return 2;
  }
  if (auto checked = f.CheckFallback(fs); !checked) {
    err << checked.error().message << "\n";
    return 2;
  }

  // From here on every way out ends with the summary line.
  const std::string quotedPath = base::Quote(f.path);
  const auto log = [&](std::string_view text) { err << "[tarnel] " << quotedPath << ": " << text << "\n"; };
  std::string reason;
  const auto finish = [&](int code, std::string_view result) {
    std::string line(result);
    if (code != 2 && !reason.empty()) line += " — " + reason;
    log(line);
    if (f.verbose) {
      log("код=" + std::to_string(code) + "; время=" + gitdriver::FormatDuration(Clock::now() - started));
    }
    return code;
  };
  const auto fail = [&](const Error& e) {
    err << e.message << "\n";
    return finish(2, "ошибка");
  };

  if (f.verbose) log("Политика: " + base::Quote(f.policy) + "; правила XML: " + base::Quote(f.rules));

  interactive::Options paths;
  if (auto parsed = interactive::Parse(f.MergeArgs(false), err, &paths); !parsed) return fail(parsed.error());
  WorkingOn("merge", paths.Local);

  auto policy = gitdriver::Load(f.policy);
  if (!policy) return fail(policy.error());
  for (const std::string* other : {&paths.Base, &paths.Local, &paths.Remote, &paths.Rules}) {
    if (interactive::SamePath(f.policy, *other)) return fail(Error{"policy path must differ from XML and rules"});
  }

  auto local = base::ReadFile(paths.Local);
  if (!local) return fail(local.error());
  auto remote = base::ReadFile(paths.Remote);
  if (!remote) return fail(remote.error());

  gitdriver::Report report;
  auto decision = gitdriver::SelectWithReport(*policy, f.path, f.remoteLabel, *local, *remote, f.verbose, report);
  reason = report.Reason;
  if (f.verbose) {
    for (const std::string& step : report.Steps) log(step);
  }
  if (!decision) return fail(decision.error());

  switch (*decision) {
    case gitdriver::Decision::KeepLocal:
      return finish(0, "оставлен local");
    case gitdriver::Decision::TakeRemote:
      if (auto written = fileutil::Write(paths.Local, *remote); !written) return fail(written.error());
      return finish(0, "выбрана remote");
    case gitdriver::Decision::RunMerge:
      break;
  }
  auto baseData = base::ReadFile(paths.Base);
  if (!baseData) return fail(baseData.error());
  if (baseData->empty()) {
    reason += "; " + std::string(kAddedTwice);
    return finish(1, "конфликт; local не изменён");
  }
  if (f.verbose) log("Запуск трёхстороннего XML-слияния по правилам");
  // The merge's messages go on to git as they are; its reports of places
  // merged by lines are also counted for the end line.
  std::ostringstream mergeErrors;
  const int code = Run(f.MergeArgs(true), out, mergeErrors);
  err << mergeErrors.str();
  if (code == 0) return finish(0, gitdriver::MergedResultText(gitdriver::CountLineMerges(mergeErrors.str())));
  if (code == 1) return finish(1, "конфликт; local не изменён");
  return finish(2, "ошибка");
}

}  // namespace tarnel::cmd
