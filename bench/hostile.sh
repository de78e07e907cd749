#!/usr/bin/env bash
# Hostile sizes: an element with 100,000 attributes and an attribute value
# of 50 MB, merged as each of the three versions and round-tripped alone.
# Every case should take about as long as parsing the document once (tens
# to hundreds of milliseconds); seconds mean a step quadratic in the
# attributes or the value. Usage: bench/hostile.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/hostile.sh BUILD_DIR}
"$build/bench/hostile_bench" --benchmark_min_time=0.01
