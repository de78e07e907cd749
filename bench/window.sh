#!/usr/bin/env bash
# The desktop window on a virtual X server, on the bundled merge example:
#   - time from the program's start to the page's first complete paint: the
#     window's pixels are sampled as fast as the X server answers; once they
#     have not changed for 3 s the page has settled, and its first complete
#     paint is the first sample equal to the settled one;
#   - memory of the program with its web processes once settled: RSS and
#     PSS summed over the process tree (the sandbox's processes included).
# The first run starts with empty caches (cold); the others reuse them. The
# X server is kept from resetting between the runs (-noreset), when it would
# refuse the next program for a moment.
# Usage: bench/window.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: bench/window.sh BUILD_DIR}" && pwd)
if [ "${2:-}" != --inside ]; then
  for tool in xvfb-run xauth; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
  done
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  mkdir -p "$dir/cache" "$dir/config" "$dir/data" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cp -r "$(dirname "$0")/../examples/catalog" "$dir/"
  XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/runtime \
    NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" --inside "$dir"
  exit $?
fi

dir=$3
bin=$build/bin/tarnel-ui
helper=$build/tests/window/x11-window
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# tree_of PID: PID and all its descendants.
tree_of() {
  local pids=$1 next=$1 children
  while [ -n "$next" ]; do
    children=$(ps -e -o pid=,ppid= | awk -v parents=" $next " 'index(parents, " " $2 " ") { printf "%s ", $1 }')
    pids="$pids $children"
    next=$children
  done
  echo "$pids"
}

# memory_of PIDS...: "processes RSS-MiB PSS-MiB".
memory_of() {
  local p rss=0 pss=0 n=0 r s
  for p in "$@"; do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    read -r r s < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } END { print r + 0, s + 0 }' "/proc/$p/smaps_rollup")
    rss=$((rss + r))
    pss=$((pss + s))
    n=$((n + 1))
  done
  echo "$n $((rss / 1024)) $((pss / 1024))"
}

measure() {
  local start pid id t shot colours last= since=0 settled= first= memory
  rm -f "$dir/catalog/merged.xml" "$dir/samples"
  start=$(now_ms)
  "$bin" merge --base "$dir/catalog/base.xml" --local "$dir/catalog/local.xml" --remote "$dir/catalog/remote.xml" \
    --rules "$dir/catalog/rules.xml" --output "$dir/catalog/merged.xml" 2>"$dir/stderr" &
  pid=$!
  until id=$("$helper" find "$pid" 2>/dev/null); do
    [ $(($(now_ms) - start)) -lt 30000 ] || { kill "$pid"; echo "no window"; return; }
    sleep 0.01
  done
  while [ $(($(now_ms) - start)) -lt 60000 ]; do
    read -r shot colours < <("$helper" snapshot "$id")
    t=$(($(now_ms) - start))
    echo "$t $shot $colours" >>"$dir/samples"
    if [ "$shot" != "$last" ]; then
      last=$shot
      since=$t
    elif [ "$colours" -ge 32 ] && [ $((t - since)) -ge 3000 ]; then
      settled=$shot
      break
    fi
  done
  if [ -n "$settled" ]; then
    first=$(awk -v s="$settled" '$2 == s { print $1; exit }' "$dir/samples")
    memory=$(memory_of $(tree_of "$pid"))
    if [ "${memory%% *}" -lt 2 ]; then
      # No web process: what settled is the error box.
      echo "$1: the program failed: $(grep -v WARNING "$dir/stderr" | head -1)"
    else
      echo "$1: first complete paint ${first} ms; processes, RSS MiB, PSS MiB: $memory"
    fi
  else
    echo "$1: the page did not settle within 60 s"
  fi
  "$helper" close "$id"
  wait "$pid"
}

measure cold
for run in 2 3 4 5; do
  measure "warm $run"
done
