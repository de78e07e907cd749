#!/usr/bin/env bash
# The comparison step of the merge page on the session benchmark's generated
# keyed document (about 5 MB per version, about 50 000 rows) in headless
# Chromium: time to draw the tree, and one decision's full round trip
# (resolve, navigation, redraw) as a ratio to the bare Resolve of a session
# over the same files, with the session's own Navigation (the rows the page
# fetches after every change) beside it.
# Needs a build with -DTARNEL_BENCH=ON (comparison_bench, ui-host), node,
# /usr/bin/chromium and tests/browser's packages (npm ci there).
# Usage: bench/comparison.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/page_bench.sh"
page_bench_setup comparison.sh "${1:-}"
"$build/bench/comparison_bench" "$dir" >"$dir/bare.txt"
node "$here/comparison_bench.mjs" "$build/bin/ui-host" "$dir" "$(awk '/^resolve/ {print $2}' "$dir/bare.txt")"
awk '/^navigation / {printf "  bare Navigation (the rows alone) %.3f s\n", $2}
     /^navigation_after_resolve/ {printf "    right after a Resolve         %.3f s\n", $2}
     /^rows_json/ {printf "  the rows as JSON (server)       %.3f s\n", $2}
     /^changed_rows/ {printf "  the changed rows, none (server) %.3f s\n", $2}' "$dir/bare.txt"
