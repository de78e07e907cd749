#!/usr/bin/env bash
# The real merges of the shared sample through `git merge` with the driver
# that `tarnel install` registers, against `git merge-file` on the same three
# files: for each, whether the merge is clean and equal to what the people
# merging committed, clean but different, or conflicted. "worse than git"
# counts the merges where git's line merge gave the committed result and the
# driver did not (a conflict, or another result).
# DRIVER, when set, replaces the installed driver line (to compare lines).
# Usage: bench/git_driver_corpus.sh BUILD_DIR [SAMPLE_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: git_driver_corpus.sh BUILD_DIR [SAMPLE_DIR]}" && pwd)
sample=${2:-$here/../../shared/corpus-sample}
tarnel=$build/bin/tarnel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_MERGE_AUTOEDIT=no
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
export LOCALAPPDATA=$work/localappdata

# outcome RESULT_FILE EXIT_CODE COMMITTED: equal / different / conflict
outcome() {
  if [ "$2" -ne 0 ]; then echo conflict
  elif cmp -s "$1" "$3"; then echo equal
  else echo different; fi
}

printf '%-34s %-10s %-10s %s\n' case driver merge-file note
declare -A driver_count linefile_count
worse=0 total=0
for case_dir in "$sample"/*/*/; do
  [ -f "$case_dir/meta.txt" ] || continue
  name=$(basename "$(dirname "$case_dir")")/$(basename "$case_dir")
  path=$(awk -F'\t' '$1 == "path" {print $2}' "$case_dir/meta.txt")
  repo=$work/$total
  git init -q -b main "$repo"
  (cd "$repo" && "$tarnel" install >/dev/null)
  [ -z "${DRIVER:-}" ] || git -C "$repo" config merge.tarnel.driver "$DRIVER"
  mkdir -p "$repo/$(dirname "$path")"
  cp "$case_dir/base.xml" "$repo/$path"
  git -C "$repo" add -A && git -C "$repo" commit -q -m base
  git -C "$repo" checkout -q -b feature
  cp "$case_dir/remote.xml" "$repo/$path"
  git -C "$repo" commit -q -am remote
  git -C "$repo" checkout -q main
  cp "$case_dir/local.xml" "$repo/$path"
  git -C "$repo" commit -q -am local
  code=0
  git -C "$repo" merge -q --no-edit feature >"$work/log" 2>&1 || code=$?
  driver=$(outcome "$repo/$path" "$code" "$case_dir/result.xml")
  if grep -q '": ошибка$' "$work/log"; then driver=error; fi
  note=$(grep -o '\[tarnel\] .*' "$work/log" | sed 's/^\[tarnel\] "[^"]*": //' | head -1 | sed 's/ — .*//')

  cp "$case_dir/local.xml" "$work/lines.xml"
  code=0
  git merge-file "$work/lines.xml" "$case_dir/base.xml" "$case_dir/remote.xml" 2>/dev/null || code=$?
  lines=$(outcome "$work/lines.xml" "$code" "$case_dir/result.xml")

  if [ "$lines" = equal ] && [ "$driver" != equal ]; then worse=$((worse + 1)); note="WORSE; $note"; fi
  printf '%-34s %-10s %-10s %s\n' "$name" "$driver" "$lines" "$note"
  driver_count[$driver]=$(( ${driver_count[$driver]:-0} + 1 ))
  linefile_count[$lines]=$(( ${linefile_count[$lines]:-0} + 1 ))
  total=$((total + 1))
done
echo
printf '%-24s %8s %12s\n' "" driver merge-file
row() { printf '%-24s %8d %12d\n' "$1" "${driver_count[$2]:-0}" "${linefile_count[$2]:-0}"; }
row "clean, as committed" equal
row "clean, other result" different
row "conflicted" conflict
row "error (exit 2)" error
echo "merges: $total; worse than git: $worse"
