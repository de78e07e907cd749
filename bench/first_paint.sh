#!/usr/bin/env bash
# The merge page's first drawn comparison on a translation file of about
# 580 KB per version in headless Chromium (first_paint_bench.mjs): from the
# navigation to the painted tree, the median and best of five sessions.
# Needs ui-host, node, /usr/bin/chromium and tests/browser's packages.
# Usage: bench/first_paint.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/page_bench.sh"
page_bench_setup first_paint.sh "${1:-}"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg):"
node "$here/first_paint_bench.mjs" "$build/bin/ui-host" "$dir" 5
