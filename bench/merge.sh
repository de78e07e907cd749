#!/usr/bin/env bash
# Merge of a large keyed document (about 18 MB per version, 200 000
# elements, a parent of 50 000 children, thousands of scattered edits,
# insertions, deletions and reorders per side) against `git merge-file` on
# the same three files: wall and CPU time and peak memory of each, and the
# ratios. A second scenario adds conflicting edits and moves between
# parents (reported as conflicts, and so with the preview). `tarnel merge`
# is the whole program on the same files: reading, merging and writing the
# result (or, with conflicts, listing them).
# Usage: bench/merge.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/merge.sh BUILD_DIR}
bin=$build/bench/merge_bench
tarnel=$build/bin/tarnel
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# measure CMD...: of five runs, the one with the least wall time (this
# machine's timings vary from run to run with the cost of fresh memory):
# wall seconds, CPU seconds (user + system), peak RSS in KiB; its output is
# kept in $dir/best. The merge may use a second core, so wall time is what
# the comparison is about.
measure() {
  local best="" line=""
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %U %S %M" -o "$dir/time" "$@" > "$dir/out" 2>/dev/null || true
    read -r wall user sys kb < <(tail -1 "$dir/time")
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
      line="$wall $cpu $kb"
      cp "$dir/out" "$dir/best"
    fi
  done
  echo "$line"
}

for scenario in clean conflicts; do
  "$bin" generate "$dir" "$scenario"
  inputs=$(( $(stat -c %s "$dir/base.xml") + $(stat -c %s "$dir/local.xml") + $(stat -c %s "$dir/remote.xml") ))
  read -r ours_wall ours_cpu ours_kb < <(measure "$bin" merge "$dir")
  inproc=$(head -1 "$dir/best")
  read -r cmd_wall cmd_cpu cmd_kb < <(measure "$tarnel" merge --base "$dir/base.xml" --local "$dir/local.xml" \
    --remote "$dir/remote.xml" --rules "$dir/rules.xml" --no-learn --output "$dir/merged.xml")
  read -r git_wall git_cpu git_kb < <(measure git merge-file -p "$dir/local.xml" "$dir/base.xml" "$dir/remote.xml")
  echo "scenario $scenario: inputs $((inputs / 1048576)) MiB in total"
  echo "  MergeWithPendingConflicts: ${ours_wall} s wall, ${ours_cpu} s CPU, peak ${ours_kb} KiB ($inproc)"
  echo "  tarnel merge:              ${cmd_wall} s wall, ${cmd_cpu} s CPU, peak ${cmd_kb} KiB"
  echo "  git merge-file:            ${git_wall} s wall, ${git_cpu} s CPU, peak ${git_kb} KiB"
  awk -v aw="$ours_wall" -v gw="$git_wall" -v ac="$ours_cpu" -v gc="$git_cpu" -v m="$ours_kb" -v i="$inputs" 'BEGIN {
    printf "  ratio: wall %.2f, CPU %.2f (goal <= 1.0, stretch 0.5); memory %.1fx the inputs (goal < 10)\n",
      (gw > 0 ? aw / gw : 0), (gc > 0 ? ac / gc : 0), m * 1024 / i }'
  awk -v aw="$cmd_wall" -v gw="$git_wall" -v m="$cmd_kb" -v i="$inputs" 'BEGIN {
    printf "  tarnel merge: wall %.2f of git merge-file (goal <= 1.0); memory %.1fx the inputs (goal <= 6)\n",
      (gw > 0 ? aw / gw : 0), m * 1024 / i }'
done
