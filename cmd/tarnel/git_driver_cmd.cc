// git-driver: git's custom merge driver for XML files. Git passes the three
// versions (%O %A %B), the file's path (%P) and the other side's label (%Y);
// the merge policy, when there is one, decides whether the local file stays,
// the remote file is taken whole, or the structural merge runs with git's
// local file as output. Without a policy every file is merged.
// Exit code 0 tells git the file is merged; anything else leaves it conflicted
// with the local file unchanged, or, with --conflict-markers, holding the
// merge with git's markers where conflicts remain. One summary line per file goes to standard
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
#include "gitdriver/repository.h"
#include "gitdriver/select.h"
#include "interactive/options.h"

namespace tarnel::cmd {

namespace {

using Clock = std::chrono::steady_clock;

// When both branches add the same new file, git hands over an empty file as
// the common ancestor. Identical additions never get this far (git settles
// them, and so does the policy); different ones have no ancestor to merge
// against. Left without markers the file would hold local alone, and a plain
// `git add` would drop remote: with --conflict-markers the merge writes
// both, as git's own line merge does.
constexpr std::string_view kAddedTwice = "файл добавлен в обеих ветках с разным содержимым";

constexpr std::string_view kNoPolicy = "без политики";

// The policy applies when the driver line names one (it must then load) or
// when the default file beside the executable exists; a repository that only
// wants structural merging needs neither.
bool PolicyApplies(const base::FlagSet& fs, const std::string& policyPath) {
  if (fs.IsSet("policy")) return true;
  const Result<void> found = base::Stat(policyPath);
  return found || !base::IsNotExist(found.error());
}

// DecideByPolicy loads the policy and decides for the file; the report gets
// the reason and the steps taken, also when an error is returned.
Result<gitdriver::Decision> DecideByPolicy(const gitdriver::DriverFlags& f, const interactive::Options& paths,
                                           gitdriver::Report& report) {
  auto policy = gitdriver::Load(f.policy);
  if (!policy) return Fail(policy.error());
  for (const std::string* other : {&paths.Base, &paths.Local, &paths.Remote, &paths.Rules}) {
    if (interactive::SamePath(f.policy, *other)) return Fail("policy path must differ from XML and rules");
  }
  auto local = base::ReadFile(paths.Local);
  if (!local) return Fail(local.error());
  auto remote = base::ReadFile(paths.Remote);
  if (!remote) return Fail(remote.error());
  return gitdriver::SelectWithReport(*policy, f.path, f.remoteLabel, *local, *remote, f.verbose, report);
}

// TakeRemote writes the remote version over git's local file.
Result<void> TakeRemote(const interactive::Options& paths) {
  auto remote = base::ReadFile(paths.Remote);
  if (!remote) return Fail(remote.error());
  return fileutil::Write(paths.Local, *remote);
}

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
  f.Define(fs, *exeDir);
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

  if (!fs.IsSet("rules")) f.UseRepositoryRules(gitdriver::RepositoryRulesPath(gitdriver::GitIn("")));
  if (f.conflictMarkers) f.conflictStyle = gitdriver::ConflictStyle(gitdriver::GitIn(""));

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

  const bool withPolicy = PolicyApplies(fs, f.policy);
  if (f.verbose) {
    log("Политика: " + (withPolicy ? base::Quote(f.policy) : std::string("нет")) +
        "; правила XML: " + base::Quote(f.rules));
  }

  interactive::Options paths;
  if (auto parsed = interactive::Parse(f.MergeArgs(false), err, &paths); !parsed) return fail(parsed.error());
  WorkingOn("merge", paths.Local);

  Result<gitdriver::Decision> decision = gitdriver::Decision::RunMerge;
  if (withPolicy) {
    gitdriver::Report report;
    decision = DecideByPolicy(f, paths, report);
    reason = report.Reason;
    if (f.verbose) {
      for (const std::string& step : report.Steps) log(step);
    }
    if (!decision) return fail(decision.error());
  } else {
    reason = kNoPolicy;
  }

  switch (*decision) {
    case gitdriver::Decision::KeepLocal:
      return finish(0, "оставлен local");
    case gitdriver::Decision::TakeRemote:
      if (auto written = TakeRemote(paths); !written) return fail(written.error());
      return finish(0, "выбрана remote");
    case gitdriver::Decision::RunMerge:
      break;
  }
  auto baseData = base::ReadFile(paths.Base);
  if (!baseData) return fail(baseData.error());
  if (baseData->empty()) {
    reason += "; " + std::string(kAddedTwice);
    if (!f.conflictMarkers) return finish(1, "конфликт; local не изменён");
  }
  if (f.verbose) log("Запуск трёхстороннего XML-слияния по правилам");
  // The merge's messages go on to git as they are; its reports of places
  // merged by lines are also counted for the end line.
  std::ostringstream mergeErrors;
  const int code = Run(f.MergeArgs(true), out, mergeErrors);
  err << mergeErrors.str();
  if (code == 0) return finish(0, gitdriver::MergedResultText(gitdriver::CountLineMerges(mergeErrors.str())));
  if (code == 1)
    return finish(1, f.conflictMarkers ? "конфликт; маркеры записаны в local" : "конфликт; local не изменён");
  return finish(2, "ошибка");
}

}  // namespace tarnel::cmd
