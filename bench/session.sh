#!/usr/bin/env bash
# The interactive session on a generated keyed document (about 5 MB per
# version, about 100 conflicts): first comparison, one decision, one undo,
# the whole review tree and the root's detail as ratios to one merge of the
# same inputs, and the peak memory after 100 decisions.
# Usage: bench/session.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/session.sh BUILD_DIR}
"$build/bench/session_bench"
