# What the page benchmarks share, sourced by each: page_bench_setup NAME
# BUILD_DIR sets build (the build folder), here (this folder) and dir (a
# scratch folder removed at exit), or ends the script with success when
# node, Chromium or the browser tests' packages are missing.
page_bench_setup() {
  local name=$1
  build=$(cd "${2:?usage: bench/$name BUILD_DIR}" && pwd)
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  for need in node /usr/bin/chromium "$here/../tests/browser/node_modules/playwright-core"; do
    command -v "$need" >/dev/null 2>&1 || [ -e "$need" ] || { echo "$name: $need is missing, skipped"; exit 0; }
  done
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
}
