#!/usr/bin/env bash
# The application window end to end, on a virtual X server (xvfb-run) without
# a window manager, closed the way a window manager's close button closes it:
#   - a merge session of the bundled example: the window's size, minimum size
#     and title, a screenshot once the page has painted, Ctrl+plus zooms, closing without a
#     save ends with 3 and writes no output;
#   - a merge session with a decision not yet saved (Alt+Shift+Down selects
#     the first change, Ctrl+2 or Ctrl+1 takes the side it offers): the
#     close request asks instead of
#     ending; "Отмена" keeps the window, "Не сохранять" ends it with 3;
#   - on screens smaller than the usual size in logical pixels (1366 × 768,
#     1280 × 720, 960 × 680; 2560 × 1600 and 1280 × 1024 at GDK_SCALE=2) the
#     first window and its least size fit the screen; on a 3840 × 2160
#     screen at scale 2 too; screenshots show the page on some of them;
#   - the standalone rules editor closed at once, before its page is ready,
#     and closed after its page is ready (the page is asked and ends the
#     session): both end with 0;
#   - without WebKitGTK (where the test may hide it) and without a display:
#     standard error and 2, before anything is written;
#   - the program does not load WebKitGTK through the loader, and the web view
#     leaves no storage in the user's folders.
# Usage: window_test.sh BIN_DIR X11_WINDOW OUT_DIR
# The screenshots are OUT_DIR/window*.png. Exit 77 (skipped) without xvfb-run,
# xauth or ImageMagick's import.
set -uo pipefail

bin=$(cd "${1:?usage: window_test.sh BIN_DIR X11_WINDOW OUT_DIR}" && pwd)
helper=${2:?}
out=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
import=/usr/bin/import  # by full path: a stand-in of the same name may come first on PATH
title='Tarnel — правила соответствия'
pid=

fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -s "$work/stderr" ] && { echo "--- standard error of tarnel-ui:" >&2; cat "$work/stderr" >&2; }
  exit 1
}

# Within a deadline, so that a fault ends the test instead of hanging it.
window_of() {
  local i id
  for i in $(seq 600); do
    id=$("$helper" find "$1" 2>/dev/null) && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Painted: many colours, and the same pixels for half a second.
wait_painted() {
  local i shot colours last= same=0
  for i in $(seq 600); do
    read -r shot colours < <("$helper" snapshot "$1") || return 1
    if [ "$colours" -ge 32 ] && [ "$shot" = "$last" ]; then
      same=$((same + 1))
      [ "$same" -ge 5 ] && return 0
    else
      same=0
    fi
    last=$shot
    sleep 0.1
  done
  return 1
}

# exit_code_of PID: the program's exit code once it has ended.
exit_code_of() {
  local i
  for i in $(seq 600); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "tarnel-ui did not end after its window was closed"
  wait "$1"
}

start_ui() {
  "$bin/tarnel-ui" "$@" 2>>"$work/stderr" &
  pid=$!
}

merge_session() {
  start_ui merge --base "$work/catalog/base.xml" --local "$work/catalog/local.xml" \
    --remote "$work/catalog/remote.xml" --rules "$work/catalog/rules.xml" --output "$work/catalog/merged.xml"
  local id description code
  id=$(window_of "$pid") || fail "the merge window did not appear"
  description=$("$helper" describe "$id")
  grep -qx 'size 1280x900' <<<"$description" || fail "window size: $description"
  grep -qx 'minimum 960x680' <<<"$description" || fail "minimum size: $description"
  grep -qx "title $title" <<<"$description" || fail "title: $description"
  wait_painted "$id" || fail "the merge page was not painted"
  "$import" -window root "$out/window.png" || fail "no screenshot"
  local shot colours
  read -r shot colours < <("$helper" snapshot "$id")
  "$helper" keys "$id" ctrl+plus || fail "could not press Ctrl+plus"
  changed "$shot" "$id" || fail "Ctrl+plus did not zoom the page"
  wait_painted "$id" || fail "the zoomed page was not painted"
  "$import" -window root "$out/window-zoomed.png" || fail "no screenshot of the zoomed page"
  "$helper" keys "$id" ctrl+0 || fail "could not press Ctrl+0"
  "$helper" close "$id" || fail "could not send the close request"
  exit_code_of "$pid"
  code=$?
  pid=
  [ "$code" -eq 3 ] || fail "a merge window closed without a save ended with $code, not 3"
  [ ! -e "$work/catalog/merged.xml" ] || fail "closing without a save wrote the output"
}

# changed SHOT ID: the window's pixels differ from SHOT within a deadline.
changed() {
  local i shot colours
  for i in $(seq 100); do
    read -r shot colours < <("$helper" snapshot "$2") || return 1
    [ "$shot" != "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

unsaved_session() {
  start_ui merge --base "$work/catalog/base.xml" --local "$work/catalog/local.xml" \
    --remote "$work/catalog/remote.xml" --rules "$work/catalog/rules.xml" --output "$work/catalog/merged.xml"
  local id shot colours code
  id=$(window_of "$pid") || fail "the merge window did not appear"
  wait_painted "$id" || fail "the merge page was not painted"
  read -r shot colours < <("$helper" snapshot "$id")
  "$helper" keys "$id" alt+shift+Down ctrl+2 || fail "could not press the keys"
  sleep 1
  "$helper" keys "$id" ctrl+1 || fail "could not press the keys"
  changed "$shot" "$id" || fail "the keys changed nothing on the page"
  sleep 2  # the decision is recomputed meanwhile
  wait_painted "$id" || fail "the page did not settle after the decision"
  read -r shot colours < <("$helper" snapshot "$id")
  "$helper" close "$id" || fail "could not send the close request"
  changed "$shot" "$id" || fail "the close request with an unsaved decision showed no question"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the window closed with an unsaved decision instead of asking"
  wait_painted "$id" || fail "the question was not painted"
  "$import" -window root "$out/window-unsaved.png" || fail "no screenshot of the question"
  # The question opens on "Отмена"; the next button is "Не сохранять".
  "$helper" keys "$id" Return || fail "could not answer the question"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "\"Отмена\" closed the window"
  "$helper" close "$id" || fail "could not send the second close request"
  sleep 1
  "$helper" keys "$id" Tab Return || fail "could not answer the question"
  exit_code_of "$pid"
  code=$?
  pid=
  [ "$code" -eq 3 ] || fail "\"Не сохранять\" ended with $code, not 3"
  [ ! -e "$work/catalog/merged.xml" ] || fail "\"Не сохранять\" wrote the output"
}

# editor_session before|after: close the standalone editor's window at once
# (its page cannot have announced itself yet) or once its page has painted
# (it has: the page asks, finds nothing unsaved and cancels the session).
editor_session() {
  start_ui rules --rules "$work/editor-rules-$1.xml"
  local id code
  id=$(window_of "$pid") || fail "the editor window did not appear"
  if [ "$1" = after ]; then
    wait_painted "$id" || fail "the editor page was not painted"
  fi
  "$helper" close "$id" || fail "could not send the close request"
  exit_code_of "$pid"
  code=$?
  pid=
  [ "$code" -eq 0 ] || fail "the editor closed $1 its page was ready ended with $code, not 0"
}

# screen_session SCREEN SCALE SIZE MINIMUM SHOT: on a screen of SCREEN
# physical pixels with GDK_SCALE=SCALE, the first window is SIZE and its
# least size MINIMUM (physical pixels), both within the screen; SHOT, unless
# "-", names a screenshot of the painted page in OUT_DIR.
screen_session() {
  local screen=$1 size=$3 minimum=$4 shot=$5
  local -x GDK_SCALE=$2
  start_ui merge --base "$work/catalog/base.xml" --local "$work/catalog/local.xml" \
    --remote "$work/catalog/remote.xml" --rules "$work/catalog/rules.xml" --output "$work/catalog/merged.xml"
  local id description code
  id=$(window_of "$pid") || fail "the merge window did not appear on the $screen screen"
  description=$("$helper" describe "$id")
  grep -qx "size $size" <<<"$description" || fail "window size on a $screen screen at scale $GDK_SCALE: $description"
  grep -qx "minimum $minimum" <<<"$description" ||
    fail "minimum size on a $screen screen at scale $GDK_SCALE: $description"
  within "$size" "$screen" || fail "the window ($size) is larger than the $screen screen"
  within "$minimum" "$screen" || fail "the minimum size ($minimum) is larger than the $screen screen"
  if [ "$shot" != - ]; then
    wait_painted "$id" || fail "the merge page was not painted on the $screen screen"
    "$import" -window root "$out/$shot" || fail "no screenshot on the $screen screen"
  fi
  "$helper" close "$id" || fail "could not send the close request"
  exit_code_of "$pid"
  code=$?
  pid=
  [ "$code" -eq 3 ] || fail "the window on the $screen screen ended with $code, not 3"
}

# within WxH WxH: the first size fits into the second.
within() {
  local w=${1%x*} h=${1#*x} screen_w=${2%x*} screen_h=${2#*x}
  [ "$w" -le "$screen_w" ] && [ "$h" -le "$screen_h" ]
}

inside() {
  "$helper" find 0 >/dev/null 2>&1
  [ $? -eq 2 ] && exit 125  # no display after all: the caller tries another
  merge_session
  unsaved_session
  editor_session before
  editor_session after
  exit 0
}

if [ "${4:-}" = --inside ]; then
  work=$5
  inside
fi
if [ "${4:-}" = --inside-screen ]; then
  work=$5
  "$helper" find 0 >/dev/null 2>&1
  [ $? -eq 2 ] && exit 125
  screen_session "${@:6}"
  exit 0
fi

for tool in xvfb-run xauth "$import"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/data" "$work/cache" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$examples/catalog" "$work/"
rm -f "$out"/window*.png
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1

if readelf -d "$bin/tarnel-ui" | grep NEEDED | grep -qi webkit; then
  fail "tarnel-ui needs WebKitGTK from the loader, so a machine without it cannot even start it"
fi

# Without WebKitGTK, shown by covering the library with an empty file in a
# mount namespace of this test's own (which needs root; skipped otherwise).
webkit=$(readlink -f /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0)
if unshare -m true 2>/dev/null; then
  code=0
  unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec env -u DISPLAY -u WAYLAND_DISPLAY "$@"' sh \
    "$webkit" "$bin/tarnel-ui" rules --rules "$work/no-webkit.xml" 2>"$work/no-webkit.err" || code=$?
  [ "$code" -eq 2 ] || fail "without WebKitGTK the exit code is $code, not 2"
  grep -q '^для окна Tarnel требуется WebKitGTK 4.1: ' "$work/no-webkit.err" ||
    fail "without WebKitGTK: $(cat "$work/no-webkit.err")"
  [ ! -e "$work/no-webkit.xml" ] || fail "without WebKitGTK the rules file was created all the same"
fi

code=0
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/tarnel-ui" rules --rules "$work/no-display.xml" 2>"$work/no-display.err" || code=$?
[ "$code" -eq 2 ] || fail "without a display the exit code is $code, not 2"
grep -q 'не удалось открыть дисплей' "$work/no-display.err" || fail "without a display: $(cat "$work/no-display.err")"
[ ! -e "$work/no-display.xml" ] || fail "without a display the rules file was created all the same"

# An X server resets itself whenever its last client leaves, and refuses
# connections meanwhile; between two flows nobody is connected, so it must
# not (-noreset). Other programs start virtual X servers at the same time;
# xvfb-run -a can lose the race for a display number, and then the flows are
# run again.
for attempt in 1 2 3; do
  code=0
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$bin" "$helper" "$out" --inside "$work" || code=$?
  [ "$code" -eq 125 ] || break
done
[ "$code" -eq 0 ] || exit "$code"
# Screens smaller than the usual 1280 × 900 logical pixels: 1366 × 768 and
# 1280 × 720 (as a 1080p screen at 150 %), one of the least size, 2560 ×
# 1600 at scale 2 (1280 × 800 logical), and one smaller than the least size
# at scale 2 (640 × 512 logical); and a 4K screen at scale 2. Some are
# photographed. Columns: screen, GDK_SCALE, the first
# size and the least size in physical pixels, the screenshot.
while read -r -u 3 screen scale size minimum shot; do
  for attempt in 1 2 3; do
    code=0
    xvfb-run -a -s "-screen 0 ${screen}x24 -noreset" "$0" "$bin" "$helper" "$out" --inside-screen "$work" \
      "$screen" "$scale" "$size" "$minimum" "$shot" || code=$?
    [ "$code" -eq 125 ] || break
  done
  [ "$code" -eq 0 ] || exit "$code"
done 3<<'SCREENS'
1366x768 1 1280x768 960x680 -
1280x720 1 1280x720 960x680 window-1280x720.png
960x680 1 960x680 960x680 window-960x680.png
2560x1600 2 2560x1600 1920x1360 window-2560x1600-scale-2.png
1280x1024 2 1280x1024 1280x1024 -
3840x2160 2 2560x1800 1920x1360 window-4k-scale-2.png
SCREENS

[ -z "$(ls -A "$work/data")" ] || fail "the web view stored data: $(ls -A "$work/data")"
[ ! -e "$work/cache/tarnel-ui" ] || fail "the web view left a cache"
echo "window test passed; screenshot: $out/window.png"
