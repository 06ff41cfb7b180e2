#!/usr/bin/env bash
# Opens Velmora's editor the way a Linux host does: through the plug-in's VST2 entry, in a
# plain X11 window of the size the plug-in reports, on a private X display. Checks the picture
# a user sees, then closes the editor and the plug-in cleanly.
set -euo pipefail

# With a fifth argument "memcheck" the host runs under valgrind, which must report no invalid
# access, no use of uninitialised values and no definite leak.
host=$1 plugin=$2 close_window=$3 artifacts=$4 mode=${5:-plain}
work=$(mktemp -d)
mkdir -p "$artifacts"
source "$(dirname "$0")/session.sh"

start_xvfb "$close_window"

launcher=()
startup=30 shot_name=velmora-vst2-editor
if [ "$mode" = memcheck ]; then
    launcher=(valgrind --tool=memcheck --error-exitcode=3 --track-origins=yes --leak-check=full
              --errors-for-leak-kinds=definite --show-leak-kinds=definite
              --suppressions="$(dirname "$0")/../sanitizers/valgrind.supp" --log-file="$work/valgrind.log")
    startup=240 shot_name=velmora-vst2-editor-memcheck
fi

mkfifo "$work/commands"
"${launcher[@]}" "$host" "$plugin" <"$work/commands" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
started_pids+=($host_pid)
exec 3>"$work/commands"

wait_for "$startup" grep -q '^WINDOW ' "$work/host.out" || fail "the host opened no editor window: $(cat "$work/host.err")"
read -r _ window width height < <(grep '^WINDOW ' "$work/host.out")
[ "$width" = 464 ] && [ "$height" = 492 ] || fail "editor rectangle is ${width}x${height}, not 464x492"

sleep "$([ "$mode" = memcheck ] && echo 15 || echo 2)"
shot="$artifacts/$shot_name.png"
import -window "$window" "$shot" || fail "could not take a screenshot"

brightness()
{
    convert "$shot" -crop "1x1+$1+$2" -colorspace Gray -format '%[fx:int(255*p{0,0})]' info:
}

[ "$(brightness 10 20)" -lt 70 ] || fail "the grille is not dark"
brightest=0
for x in $(seq 40 8 424); do
    value=$(brightness "$x" 135)
    [ "$value" -gt "$brightest" ] && brightest=$value
done
[ "$brightest" -gt 150 ] || fail "no light product name across row 135"
panel=$(brightness 20 300)
[ "$panel" -gt 20 ] && [ "$panel" -lt 80 ] || fail "the slider panel is not dark grey ($panel)"
[ "$(brightness 20 455)" -lt 25 ] || fail "the foot is not near-black"

# Display scales no display has (0 once ended the host with an X error, NaN and 1e9 crashed
# it) leave the editor as it was, and the host running.
echo scales >&3
wait_for "$startup" grep -q '^SCALE 1 ' "$work/host.out" || fail "the host did not get through the display scales: $(cat "$work/host.out" "$work/host.err")"
for scale in 0 -1 nan inf 1e+09 2 1; do
    grep -qx "SCALE $scale 464x492" "$work/host.out" || fail "at display scale $scale the editor is not 464x492: $(grep '^SCALE' "$work/host.out")"
done
kill -0 "$host_pid" 2>/dev/null || fail "the host ended during the display scales: $(cat "$work/host.err")"

echo close >&3
exec 3>&-
deadline=$((SECONDS + startup))
while kill -0 "$host_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the host did not finish closing the plug-in"
    sleep 0.2
done
if ! wait "$host_pid"; then
    [ -f "$work/valgrind.log" ] && cp "$work/valgrind.log" "$artifacts/velmora-memcheck.log"
    fail "the host exited with an error: $(cat "$work/host.err") $([ -f "$work/valgrind.log" ] && grep -A20 -m3 -E 'Invalid|uninitialised|definitely lost' "$work/valgrind.log")"
fi
grep -q '^CLOSED' "$work/host.out" || fail "the plug-in was not closed cleanly"

echo "PASS: Velmora's editor in a VST2 host window, 464x492, picture zones as expected"
