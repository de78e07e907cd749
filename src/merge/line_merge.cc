// The line merge is libgit2's, the one version control users know, rather
// than a diff of our own.
#include "merge/line_merge.h"

#include <git2.h>

namespace tarnel::merge {

namespace {

std::string lastError() {
  const git_error* e = git_error_last();
  return e != nullptr && e->message != nullptr ? e->message : "unknown error";
}

// The library is set up on first use and released when the process ends;
// the setup is counted by the library, so it pairs with exactly one release.
class Library {
 public:
  Library() : status_(git_libgit2_init()) {}
  ~Library() {
    if (status_ >= 0) git_libgit2_shutdown();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool Ready() const { return status_ >= 0; }

 private:
  int status_;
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
  if (!library.Ready()) return Fail("line merge: cannot set up libgit2: " + lastError());
  const git_merge_file_input b = inputOf(base), l = inputOf(local), r = inputOf(remote);
  git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
  auto label = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  options.ancestor_label = label(markers.BaseLabel);
  options.our_label = label(markers.LocalLabel);
  options.their_label = label(markers.RemoteLabel);
  options.flags = styleFlags(markers.Style);
  options.marker_size = static_cast<unsigned short>(markers.Size);
  git_merge_file_result merged{};
  if (git_merge_file(&merged, &b, &l, &r, &options) < 0) return Fail("line merge: " + lastError());
  MarkedLines out{std::string(merged.ptr == nullptr ? "" : merged.ptr, merged.len), merged.automergeable != 0};
  git_merge_file_result_free(&merged);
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
