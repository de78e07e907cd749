/*
 * Decides through a ladder of checks whose order is also their precedence: the first one that
 * applies returns. Policy and contents come first, then the current branch, then the label, and
 * supplier history last, so that git is asked no more than needed. Calls go through askGit, and
 * the steps gather in the caller's Report. SelectWithReport supplies the real git and hands a
 * successful decision on to keepReplayedChange.
 */
#include "gitdriver/select.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/quote.h"
#include "base/text.h"
#include "gitdriver/only_changes.h"
#include "gitdriver/replay.h"

namespace tarnel::gitdriver {

namespace {

using base::Quote;
using base::QuoteList;

// One git call as the decision reads it: on success the trimmed standard
// output, on a failing exit the trimmed standard error with git's code, and
// code -1 with the error when git could not be run.
struct GitAnswer {
  std::string output;
  int code = -1;
  std::optional<Error> error;

  // The "%s (%v)" detail of the fatal messages: git's text, then the start
  // error or, when git ran, its exit status.
  std::string detail() const {
    return output + " (" + (error ? error->message : "exit status " + std::to_string(code)) + ")";
  }
};

// Trimming matters because the answers are compared with names and built into later arguments,
// where git's final newline would spoil the match. The -1 of a failed start is not an exit status,
// so callers test error too.
GitAnswer askGit(const GitRunner& runner, const std::vector<std::string>& args) {
  auto run = runner(args);
  if (!run) return GitAnswer{"", -1, run.error()};
  if (run->code == 0) return GitAnswer{std::string(base::TrimSpace(run->out)), 0, std::nullopt};
  return GitAnswer{std::string(base::TrimSpace(run->err)), run->code, std::nullopt};
}

// Text after the last newline is a line too: "a\nb" gives two lines, "a\n" gives "a" and an empty
// one, and empty text gives a single empty line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = splitLines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The rev-list call that prints the first-parent line of refs down to, but
// not beyond, the parents of commit.
std::vector<std::string> firstParentArgs(const std::vector<std::string>& refs, const std::string& commit) {
  std::vector<std::string> args = {"rev-list", "--first-parent"};
  args.insert(args.end(), refs.begin(), refs.end());
  // commit^@ means all parents of commit, so the walk stops there while commit itself can still be
  // printed. With A, B, C in order on main and commit B, the call prints C and B; a commit that
  // came in through the second parent of a merge is not printed.
  args.insert(args.end(), {"--not", commit + "^@", "--"});
  return args;
}

// Names the supplier whose first-parent line holds commit: the only existing
// reference, or with Detailed the first one whose line holds it, otherwise
// the supplier branches as a whole.
std::string supplierSource(const std::vector<std::string>& refs, const std::string& commit, const GitRunner& runner,
                           Report& report) {
  // The caller has already found commit on the combined line, so a single reference must be the
  // one that holds it.
  if (refs.size() == 1) return Quote(refs[0]);
  if (report.Detailed) {
    for (const std::string& ref : refs) {
      const GitAnswer answer = askGit(runner, firstParentArgs({ref}, commit));
      if (answer.error || answer.code != 0) {
        report.trace("Не удалось уточнить имя ветки " + Quote(ref) +
                     "; общий результат проверки остаётся действительным");
        // The name only shapes the report; the decision to take remote already stands, so a
        // failure here ends the refinement and not the selection.
        break;
      }
      if (hasLine(answer.output, commit)) return Quote(ref);
    }
  }
  return "веток поставщика";
}

}  // namespace

Result<Decision> selectWithGitReport(const Policy& policy, std::string_view path, std::string_view remoteLabel,
                                     std::string_view local, std::string_view remote, const GitRunner& runner,
                                     Report& report) {
  report.trace("remote-метка: " + Quote(remoteLabel));

  if (contains(policy.KeepLocalFiles, BaseName(path))) {
    report.trace("Явное правило сохранения local; проверка поставщика не требуется");
    report.Reason = "файл из списка keep-local-files";
    return Decision::KeepLocal;
  }
  if (local == remote) {
    report.trace("Проверка Git не требуется: local и remote побайтно совпадают");
    report.Reason = "local и remote совпадают";
    return Decision::KeepLocal;
  }

  std::string eligibility;
  std::string matched;
  if (policy.EligibleFile(path)) {
    eligibility = "файл из защищённого списка";
  } else if (onlyChanges(local, remote, policy.Changes, &matched)) {
    eligibility = "только допустимые изменения атрибутов: " + matched;
  } else {
    report.trace("Проверка Git не требуется: нет основания выбирать файл целиком");
    report.Reason = "политика выбора файла целиком неприменима";
    return Decision::RunMerge;
  }
  const std::string suffix = "; " + eligibility;
  // From here on the reason of a decision ends with the ground for eligibility, as in: поставщик
  // local, ветка "main"; файл из защищённого списка.
  const auto decide = [&](std::string reason, Decision decision) {
    report.Reason = std::move(reason) + suffix;
    return decision;
  };

  const std::vector<std::string> branches = policy.SupplierBranches();
  report.trace("Основание политики: " + eligibility);
  report.trace("Ветки поставщика в настройках: " + QuoteList(branches));

  const GitAnswer head = askGit(runner, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  // symbolic-ref --quiet exits with 1 when HEAD is detached, which is a valid state; higher codes
  // are real failures. Without the test of error, its code of -1 would pass for a detached HEAD.
  if (head.error || head.code > 1) return Fail("cannot determine current Git branch: " + head.detail());
  const bool onBranch = head.code == 0;
  if (onBranch) {
    report.trace("Текущая ветка: " + Quote(head.output));
  } else {
    report.trace("HEAD не указывает на ветку (detached HEAD)");
  }

  // Full names, because rev-parse and for-each-ref below answer with full names, while HEAD was
  // asked for with --short and is compared with the plain branch name.
  std::set<std::string> supplierRefs;
  for (const std::string& branch : branches) {
    if (onBranch && head.output == branch) {
      report.trace("Поставщик local: текущая ветка " + Quote(branch) + " входит в список; проверка истории не нужна");
      return decide("поставщик local, ветка " + Quote(branch), Decision::KeepLocal);
    }
    supplierRefs.insert("refs/heads/" + branch);
  }

  // Plain substring search, reached after the supplier check, so local on a supplier branch wins
  // over a matching path. "/generated/" matches out/generated/catalog.xml but not
  // generated/catalog.xml.
  for (const std::string& fragment : policy.RemotePaths) {
    if (path.find(fragment) != std::string_view::npos) {
      report.trace("Сработало старое исключение пути " + Quote(fragment) + "; сторона поставщика не проверяется");
      return decide("исключение пути " + Quote(fragment), Decision::TakeRemote);
    }
  }

  // Git labels the virtual ancestors of a recursive merge "Temporary merge
  // branch N"; they name no revision.
  if (remoteLabel.empty() || remoteLabel.find("Temporary merge branch") != std::string_view::npos) {
    return decide("нет пригодной remote-метки для определения поставщика", Decision::RunMerge);
  }
  // Drops a path after the colon: "v1.0:catalog.xml" gives "v1.0". A label without a colon is kept
  // whole, since find then returns npos.
  const std::string revision(remoteLabel.substr(0, remoteLabel.find(':')));

  // ^{commit} follows an annotated tag to its commit, and --end-of-options keeps a label that
  // begins with a dash from being read as an option.
  const GitAnswer commitAnswer = askGit(runner, {"rev-parse", "--verify", "--end-of-options", revision + "^{commit}"});
  if (commitAnswer.error) return Fail(*commitAnswer.error);
  if (commitAnswer.code != 0) return decide("remote-ревизия не разрешается в коммит", Decision::RunMerge);
  const std::string commit = commitAnswer.output;
  report.trace("remote-коммит: " + commit);

  // The hash no longer tells how the label was written, so git is asked again for the reference
  // behind it. For a bare commit id it prints nothing; ref is then empty and the history check
  // below decides.
  const GitAnswer refAnswer =
      askGit(runner, {"rev-parse", "--symbolic-full-name", "--verify", "--end-of-options", revision});
  if (refAnswer.error) return Fail(*refAnswer.error);
  if (refAnswer.code != 0) return decide("не удалось однозначно разрешить remote-ссылку", Decision::RunMerge);
  const std::string ref = refAnswer.output;
  report.trace("remote-ссылка: " + Quote(ref));

  // A label that names a branch is settled here without history. supplierRefs holds refs/heads/
  // names, so a remote-tracking branch such as refs/remotes/origin/main leads to a merge.
  if (ref.starts_with("refs/heads/") || ref.starts_with("refs/remotes/")) {
    if (supplierRefs.contains(ref)) {
      report.trace("Поставщик remote: ссылка " + Quote(ref) + " входит в список; проверка истории не нужна");
      return decide("поставщик remote, ветка " + Quote(ref), Decision::TakeRemote);
    }
    report.trace("Явно указана ветка вне списка поставщиков; общая история не меняет её роль");
    return decide("remote-ветка " + Quote(ref) + " не является поставщиком", Decision::RunMerge);
  }

  std::vector<std::string> listArgs = {"for-each-ref", "--format=%(refname)"};
  for (const std::string& branch : branches) listArgs.push_back("refs/heads/" + branch);
  const GitAnswer listed = askGit(runner, listArgs);
  if (listed.error || listed.code != 0) return Fail("cannot list supplier branches: " + listed.detail());
  std::vector<std::string> existing;
  for (const std::string& line : splitLines(listed.output)) {
    // for-each-ref also matches below a pattern, so refs/heads/release can bring
    // refs/heads/release/old, which the exact comparison drops. Branches that do not exist are not
    // listed and so stay out of the rev-list call, where an unknown name would be an error.
    if (supplierRefs.contains(line) && !contains(existing, line)) existing.push_back(line);
  }
  if (existing.empty()) return decide("в репозитории нет настроенных веток поставщика", Decision::RunMerge);

  report.trace("Проверка цепочек первых родителей: " + QuoteList(existing));
  const GitAnswer line = askGit(runner, firstParentArgs(existing, commit));
  if (line.error || line.code != 0) return Fail("cannot check supplier first-parent history: " + line.detail());
  if (!hasLine(line.output, commit)) {
    report.trace("Коммит не найден в цепочках первых родителей");
    return decide("remote-коммит вне основных цепочек поставщика", Decision::RunMerge);
  }

  const std::string source = supplierSource(existing, commit, runner, report);
  report.trace("Коммит найден в основной цепочке " + source + "; поставщик remote");
  return decide("коммит поставщика в основной цепочке " + source, Decision::TakeRemote);
}

Result<Decision> SelectWithReport(const Policy& policy, std::string_view path, std::string_view remoteLabel,
                                  std::string_view local, std::string_view remote, bool detailed, Report& report) {
  // Must be set before the selection, since supplierSource reads it from the report.
  report.Detailed = detailed;
  const GitRunner git = GitIn("");
  auto decision = selectWithGitReport(policy, path, remoteLabel, local, remote, git, report);
  if (!decision) return decision;
  return keepReplayedChange(*decision, local, remote, git, report);
}

}  // namespace tarnel::gitdriver
