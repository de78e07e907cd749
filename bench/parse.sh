#!/usr/bin/env bash
# Parser and round-trip speed: bench/parse.sh BUILD_DIR (a build configured
# with -DTARNEL_BENCH=ON). Prints the in-process throughput of Parse and
# Bytes, then for each generated document the whole-process time and peak
# memory of `tarnel roundtrip` next to `xmllint --noout` (a tree-building
# parser) and `xmllint --stream --noout` (a streaming one), with ratios.
# Goals: roundtrip at most 0.6x the time of `xmllint --noout`, peak memory at
# most 6x the file size; the 100 MB document must cost about twice the 50 MB
# one (no quadratic behaviour); `tarnel inspect` at most 10x the file size,
# even for doc-small.xml (3 million elements of 10 bytes, where a whole tree
# costs far more than its text).
set -euo pipefail
build=$(cd "${1:?usage: bench/parse.sh BUILD_DIR}" && pwd)
tarnel="$build/bin/tarnel"
bench="$build/bench/parse_bench"
for f in "$tarnel" "$bench"; do
  [ -x "$f" ] || { echo "parse.sh: $f is missing (build with -DTARNEL_BENCH=ON)"; exit 1; }
done
work=$(mktemp -d /tmp/tarnel-parse-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$bench" --write_documents="$work"
echo "-- in-process throughput"
"$bench" --benchmark_counters_tabular=true 2>&1 | grep -E '^(BM_|Benchmark|-)' || true

have_time=0
[ -x /usr/bin/time ] && have_time=1
have_xmllint=0
command -v xmllint >/dev/null 2>&1 && have_xmllint=1

# measure OUT_PREFIX COMMAND...: best wall time of three runs and the peak
# resident memory of that run, as "seconds kilobytes".
measure() {
  local best="" best_rss=0
  for _ in 1 2 3; do
    local line
    if [ "$have_time" = 1 ]; then
      line=$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
    else
      local start end
      start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
      line="$(echo "$end - $start" | bc) 0"
    fi
    local t=${line% *} rss=${line#* }
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; best_rss=$rss; fi
  done
  echo "$best $best_rss"
}

ratio() { echo "scale=2; $1 / $2" | bc; }
mbps() { echo "scale=1; $1 / 1048576 / $2" | bc; }

declare -A seconds
for doc in doc-utf8 doc-1251 doc-resources doc-100mb doc-small; do
  file="$work/$doc.xml"
  size=$(stat -c %s "$file")
  echo "-- $doc.xml: $((size / 1048576)) MB"
  read -r t rss < <(measure "$tarnel" roundtrip "$file" "$work/out.xml")
  cmp -s "$file" "$work/out.xml" || { echo "roundtrip changed $doc.xml"; exit 1; }
  rm -f "$work/out.xml"
  [ "$t" = "0.00" ] && t=0.01
  seconds[$doc]=$t
  line="tarnel roundtrip      ${t}s  $(mbps "$size" "$t") MB/s"
  [ "$rss" != 0 ] && line+="  peak $((rss / 1024)) MB = $(ratio "$((rss * 1024))" "$size")x file"
  echo "$line"
  read -r it irss < <(measure "$tarnel" inspect "$file")
  line="tarnel inspect        ${it}s"
  [ "$irss" != 0 ] && line+="  peak $((irss / 1024)) MB = $(ratio "$((irss * 1024))" "$size")x file"
  echo "$line"
  if [ "$have_xmllint" = 1 ]; then
    read -r lt lrss < <(measure xmllint --noout "$file")
    read -r st srss < <(measure xmllint --stream --noout "$file")
    [ "$lt" = "0.00" ] && lt=0.01
    [ "$st" = "0.00" ] && st=0.01
    echo "xmllint --noout       ${lt}s  $(mbps "$size" "$lt") MB/s  peak $((lrss / 1024)) MB"
    echo "xmllint --stream      ${st}s  $(mbps "$size" "$st") MB/s  peak $((srss / 1024)) MB"
    echo "ratio roundtrip/xmllint --noout: $(ratio "$t" "$lt") (goal <= 0.6, stretch 0.3);" \
         "roundtrip/xmllint --stream: $(ratio "$t" "$st")"
  fi
done
echo "-- scaling: 100 MB catalogue / 50 MB catalogue time: $(ratio "${seconds[doc-100mb]}" "${seconds[doc-utf8]}") (about 2 is linear)"
