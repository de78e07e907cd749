#!/usr/bin/env bash
# Start-up cost: bench/startup.sh BUILD_DIR. Runs `tarnel inspect` of a small
# file side by side with `xmllint --noout` of the same file through hyperfine
# (scripts/install-deps --bench installs it), and prints the shared libraries
# each loads. Goal: tarnel within 1.5x the time of xmllint. The git driver runs
# tarnel once per file, so this cost is paid per file of every merge.
set -euo pipefail
build=$(cd "${1:?usage: bench/startup.sh BUILD_DIR}" && pwd)
tarnel="$build/bin/tarnel"
[ -x "$tarnel" ] || { echo "startup.sh: $tarnel is missing"; exit 1; }
for tool in hyperfine xmllint; do
  command -v "$tool" >/dev/null || { echo "startup.sh: $tool is missing (scripts/install-deps --bench)"; exit 0; }
done
work=$(mktemp -d /tmp/tarnel-startup-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
file="$work/small.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<a x="1"><b/><c><d>text</d></c></a>\n' >"$file"

echo "-- shared libraries loaded"
for cmd in "$tarnel inspect" "xmllint --noout"; do
  # The loader names every library it maps; the program itself is not one.
  count=$(LD_DEBUG=libs $cmd "$file" 2>&1 >/dev/null | grep -c 'calling init:' || true)
  printf "%-16s %s\n" "$(basename "${cmd%% *}")" "$count"
done

echo "-- wall time of one run"
hyperfine --shell=none --warmup 50 --runs 1000 --export-json "$work/times.json" \
  "$tarnel inspect $file" "xmllint --noout $file" | grep -E 'Time|±' || true
# Means and medians from the export, and their ratio.
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
t, x = r[0], r[1]
print(f"tarnel inspect   mean {t['mean']*1e3:.2f} ms  median {t['median']*1e3:.2f} ms")
print(f"xmllint --noout  mean {x['mean']*1e3:.2f} ms  median {x['median']*1e3:.2f} ms")
print(f"ratio (goal <= 1.5): mean {t['mean']/x['mean']:.2f}  median {t['median']/x['median']:.2f}")
PY
