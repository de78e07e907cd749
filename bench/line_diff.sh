#!/usr/bin/env bash
# Speed of the text review's line diff on 50 000-line texts, under node.
# Usage: bench/line_diff.sh BUILD_DIR (the build is not needed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null 2>&1 || { echo "line_diff.sh: node is missing, skipped"; exit 0; }
node "$here/line_diff_bench.mjs"
