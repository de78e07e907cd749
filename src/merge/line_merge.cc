// The line merge is libgit2's, the one version control users know, rather
// than a diff of our own.
//
// The library is loaded when the first line merge runs, not linked: it
// brings a dozen more shared libraries (TLS, SSH, Kerberos, HTTP), and every
// run of the program, once per file under git, would pay for loading them
// though only the line fallback uses them. Its header gives the types.
#include "merge/line_merge.h"

#include <dlfcn.h>

#include <git2.h>

namespace tarnel::merge {

namespace {

// The library's functions that the line merge calls, loaded on first use
// and set up once; the setup is counted by the library, so it pairs with
// exactly one release when the process ends.
class Library {
 public:
  Library() {
    handle_ = ::dlopen(TARNEL_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* why = ::dlerror();
      failure_ = "cannot load libgit2 (" TARNEL_LIBGIT2_SONAME "): " + std::string(why != nullptr ? why : "");
      return;
    }
    if (!bind(init, "git_libgit2_init") || !bind(shutdown, "git_libgit2_shutdown") ||
        !bind(lastError, "git_error_last") || !bind(mergeFile, "git_merge_file") ||
        !bind(freeResult, "git_merge_file_result_free")) {
      return;
    }
    if (init() < 0) {
      failure_ = "cannot set up libgit2: " + lastMessage();
      return;
    }
    ready_ = true;
  }
  ~Library() {
    if (ready_) shutdown();
    // The handle is left open: the process is ending.
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Failure is empty once the library is loaded and set up.
  const std::string& Failure() const { return failure_; }

  std::string lastMessage() const {
    const git_error* e = lastError != nullptr ? lastError() : nullptr;
    return e != nullptr && e->message != nullptr ? e->message : "unknown error";
  }

  decltype(&git_libgit2_init) init = nullptr;
  decltype(&git_libgit2_shutdown) shutdown = nullptr;
  decltype(&git_error_last) lastError = nullptr;
  decltype(&git_merge_file) mergeFile = nullptr;
  decltype(&git_merge_file_result_free) freeResult = nullptr;

 private:
  template <class F>
  bool bind(F& target, const char* name) {
    target = reinterpret_cast<F>(::dlsym(handle_, name));
    if (target == nullptr) failure_ = std::string("cannot load libgit2: no ") + name;
    return target != nullptr;
  }

  void* handle_ = nullptr;
  bool ready_ = false;
  std::string failure_;
};

git_merge_file_input inputOf(std::string_view text) {
  git_merge_file_input in = GIT_MERGE_FILE_INPUT_INIT;
  // An empty view may have no storage; the library wants a buffer.
  in.ptr = text.empty() ? "" : text.data();
  in.size = text.size();
  return in;
}

unsigned styleFlags(ConflictStyle style) {
  switch (style) {
    case ConflictStyle::Merge:
      break;
    case ConflictStyle::Diff3:
      return GIT_MERGE_FILE_STYLE_DIFF3;
    case ConflictStyle::ZDiff3:
      return GIT_MERGE_FILE_STYLE_ZDIFF3;
  }
  return GIT_MERGE_FILE_STYLE_MERGE;
}

// mergeFile runs the library's merge; an empty label is no label.
base::Result<MarkedLines> mergeFile(std::string_view base, std::string_view local, std::string_view remote,
                                    const Markers& markers) {
  static const Library library;
  if (!library.Failure().empty()) return Fail("line merge: " + library.Failure());
  const git_merge_file_input b = inputOf(base), l = inputOf(local), r = inputOf(remote);
  git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
  auto label = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  options.ancestor_label = label(markers.BaseLabel);
  options.our_label = label(markers.LocalLabel);
  options.their_label = label(markers.RemoteLabel);
  options.flags = styleFlags(markers.Style);
  options.marker_size = static_cast<unsigned short>(markers.Size);
  git_merge_file_result merged{};
  if (library.mergeFile(&merged, &b, &l, &r, &options) < 0) return Fail("line merge: " + library.lastMessage());
  MarkedLines out{std::string(merged.ptr == nullptr ? "" : merged.ptr, merged.len), merged.automergeable != 0};
  library.freeResult(&merged);
  return out;
}

}  // namespace

base::Result<std::optional<std::string>> MergeLines(std::string_view base, std::string_view local,
                                                    std::string_view remote) {
  auto merged = mergeFile(base, local, remote, Markers{});
  if (!merged) return Fail(merged.error());
  std::optional<std::string> out;
  if (merged->Clean) out.emplace(std::move(merged->Text));
  return out;
}

base::Result<MarkedLines> MergeLinesWithMarkers(std::string_view base, std::string_view local, std::string_view remote,
                                                const Markers& markers) {
  return mergeFile(base, local, remote, markers);
}

}  // namespace tarnel::merge
