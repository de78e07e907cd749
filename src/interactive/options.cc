/*
 * Turns a command line into a checked Options value. Parse takes the mode word, lets the flag set
 * fill the fields, settles the mode and the default rules path, and only then makes the paths
 * absolute and compares them with one another. Those comparisons go through SamePath, which tries
 * the cleaned text first and the file's identity on disk second. The order matters, since each
 * check relies on what the earlier ones have settled.
 */
#include "interactive/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "base/flags.h"
#include "base/process.h"
#include "base/quote.h"
#include "rules/store.h"

namespace tarnel::interactive {

// Mode "rules" alone is not enough: with documents given, it is a session that starts from them.
bool Options::StandaloneRules() const { return Mode == "rules" && Base.empty() && Local.empty() && Remote.empty(); }

namespace {

// Clean resolves "." and ".." textually in an absolute path and removes
// repeated and trailing "/"; ".." at the root stays at the root.
std::string Clean(const std::string& path) {
  // For "/a/./b/../c/" the parts grow to a, b, lose b at "..", then gain c, giving "/a/c".
  // Symbolic links are not consulted.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // Steps over the slash; after the last part i passes the end and the loop stops.
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// ListText prints a list in its plain form: "[a b]".
std::string ListText(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += " ";
    s += items[i];
  }
  return s + "]";
}

// Binds each flag to a field of *o, so parsing the flags fills the options directly.
void define(base::FlagSet& flags, Options* o, const std::string& defaultRules) {
  flags.String("rules", &o->Rules, defaultRules, "XML-файл правил");
  flags.String("user-rules", &o->UserRules, "", "дополнительная личная база; --rules имеет приоритет");
  flags.String("base", &o->Base, "", "общий предок");
  flags.String("local", &o->Local, "", "локальная версия");
  flags.String("remote", &o->Remote, "", "вторая версия");
  flags.String("output", &o->Output, "", "файл результата");
  flags.Bool("relaxed", &o->Relaxed, false, "комментарии между элементами следуют за элементом после них");
  flags.String("fallback", &o->Fallback, "", "\"lines\": объединять по строкам то, что не решает структура");
}

}  // namespace

// An empty path yields the current directory, so callers that use empty for "not given" must test
// for that first.
Result<std::string> AbsoluteClean(const std::string& path) {
  if (!path.empty() && path[0] == '/') return Clean(path);
  std::string cwd(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles, 4096 to 8192 and on; any other error ends
  // the attempt.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return Fail(Error{std::string("getcwd: ") + std::strerror(errno), errno});
    cwd.resize(cwd.size() * 2);
  }
  // Drops the unused zero bytes after the path, which would otherwise end up inside the joined
  // string.
  cwd.resize(std::strlen(cwd.c_str()));
  return Clean(cwd + "/" + path);
}

bool SamePath(const std::string& a, const std::string& b) {
  const Result<std::string> ca = AbsoluteClean(a);
  const Result<std::string> cb = AbsoluteClean(b);
  if (ca && cb && *ca == *cb) return true;
  struct stat sa {
  }, sb{};
  // A file that does not exist yet, such as a new result, can match by its text only.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<void> Parse(const std::vector<std::string>& args, std::ostream& err, Options* out) {
  *out = Options{};
  out->Mode = "merge";
  std::vector<std::string> rest = args;
  bool explicitMode = false;
  // An empty first argument is taken as a mode word too, and the check below then refuses it.
  if (!rest.empty() && (rest[0].empty() || rest[0][0] != '-')) {
    out->Mode = rest[0];
    rest.erase(rest.begin());
    explicitMode = true;
  }
  if (out->Mode != "merge" && out->Mode != "compare" && out->Mode != "rules") {
    return Fail("неизвестный режим " + base::Quote(out->Mode));
  }

  base::FlagSet flags("tarnel-ui");
  define(flags, out, rules::DefaultPath());
  if (const Result<void> parsed = flags.Parse(rest); !parsed) {
    flags.PrintFailure(parsed.error(), err);
    return Fail(parsed.error());
  }
  if (!flags.Args().empty()) return Fail("неизвестные аргументы: " + ListText(flags.Args()));
  if (!out->Fallback.empty() && out->Fallback != "lines") {
    return Fail("--fallback принимает только \"lines\", а не " + base::Quote(out->Fallback));
  }

  bool standalone = false;
  if (out->Base.empty() && out->Local.empty() && out->Remote.empty()) {
    // No arguments at all open the rules editor, while an explicit "merge" without documents keeps
    // its mode and fails below for want of them.
    if (!explicitMode) out->Mode = "rules";
    if (out->Mode == "rules") {
      standalone = true;
      if (!out->Output.empty() || !out->UserRules.empty()) {
        return Fail("отдельный редактор принимает только --rules");
      }
      // The flag's default has already filled Rules, so only IsSet can tell whether the user gave
      // a path.
      if (!flags.IsSet("rules")) {
        Result<std::string> dir = base::ExecutableDir();
        if (!dir) return Fail(dir.error());
        out->Rules = *dir + "/rules.xml";
      }
    }
  }
  // Reached with some documents missing in any mode, for example "rules" with only --base.
  if (!standalone && (out->Base.empty() || out->Local.empty() || out->Remote.empty())) {
    return Fail("нужны --base, --local, --remote и --rules");
  }
  if (out->Rules.empty()) return Fail("укажите непустой путь --rules");
  if (out->Mode != "rules" && out->Output.empty()) {
    return Fail("укажите --output; он может совпадать с --local");
  }

  // Empty paths stay empty, so the checks below can still tell what was not given.
  for (std::string* path : {&out->Rules, &out->UserRules, &out->Base, &out->Local, &out->Remote, &out->Output}) {
    if (path->empty()) continue;
    Result<std::string> abs = AbsoluteClean(*path);
    if (!abs) return Fail(abs.error());
    *path = *abs;
  }

  // Neither rules file may be a document or the result, or writing one would overwrite the other.
  for (const std::string* settings : {&out->Rules, &out->UserRules}) {
    if (settings->empty()) continue;
    for (const std::string* file : {&out->Base, &out->Local, &out->Remote, &out->Output}) {
      if (!file->empty() && SamePath(*settings, *file)) {
        return Fail("путь настроек совпадает с XML или результатом");
      }
    }
  }
  if (!out->UserRules.empty() && SamePath(out->Rules, out->UserRules)) {
    return Fail("командная и личная базы должны иметь разные пути");
  }
  // Local is left out on purpose: the result may replace it. A non-empty Output implies that Base
  // and Remote are set, as the standalone editor refuses --output.
  if (!out->Output.empty() && (SamePath(out->Output, out->Base) || SamePath(out->Output, out->Remote))) {
    return Fail("результат не должен заменять base или remote");
  }
  return {};
}

}  // namespace tarnel::interactive
