#!/usr/bin/env bash
# The merge page's text view of the whole generated keyed document (about
# 5 MB and 63 000 lines per version) in headless Chromium: time from the
# button "Весь документ" to the drawn view, with the node's fetch and the line
# diff beside it, and the time of one keystroke in the result pane, near the
# top and after scrolling deep into the document. Once with the document's
# scattered edits, once with a single edit (long unchanged runs).
# Needs a build with -DTARNEL_BENCH=ON (text_review_bench, ui-host), node,
# /usr/bin/chromium and tests/browser's packages (npm ci there).
# Usage: bench/text_review.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/page_bench.sh"
page_bench_setup text_review.sh "${1:-}"
"$build/bench/text_review_bench" "$dir"
for scenario in scattered sparse; do
  echo "$scenario (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  node "$here/text_review_bench.mjs" "$build/bin/ui-host" "$dir/$scenario"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
