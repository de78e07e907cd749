#!/usr/bin/env bash
# Merge of a large keyed document (about 20 MB per version) against
# `git merge-file` on the same three files: wall time and peak memory of
# each, and their ratio. Usage: bench/merge.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/merge.sh BUILD_DIR}
bin=$build/bench/merge_bench
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# measure CMD...: best wall time of three runs (seconds) and its peak RSS (KiB).
measure() {
  local best="" mem=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$dir/time" "$@" > "$dir/out" 2>/dev/null || true
    read -r s kb < "$dir/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; mem=$kb; fi
  done
  echo "$best $mem"
}

for scenario in clean conflicts; do
  "$bin" generate "$dir" "$scenario"
  inputs=$(( $(stat -c %s "$dir/base.xml") + $(stat -c %s "$dir/local.xml") + $(stat -c %s "$dir/remote.xml") ))
  read -r ours ours_kb < <(measure "$bin" merge "$dir")
  inproc=$(head -1 "$dir/out")
  read -r git git_kb < <(measure git merge-file -p "$dir/local.xml" "$dir/base.xml" "$dir/remote.xml")
  echo "scenario $scenario: inputs $((inputs / 1048576)) MiB in total"
  echo "  tarnel merge:    ${ours} s, peak ${ours_kb} KiB ($inproc)"
  echo "  git merge-file:  ${git} s, peak ${git_kb} KiB"
  awk -v a="$ours" -v b="$git" -v m="$ours_kb" -v i="$inputs" \
    'BEGIN { printf "  time ratio %.2f (goal <= 1.0), memory %.1fx the inputs (goal < 10)\n", (b > 0 ? a / b : 0), m * 1024 / i }'
done
