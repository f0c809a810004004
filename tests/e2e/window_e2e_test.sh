#!/usr/bin/env bash
# End to end: the installed program under an X server (Xvfb), driven by real pointer
# events (xdotool) against the loopback lab in a private network namespace with a
# sandbox root (tests/lab/in_lab_netns.sh). A whole optimisation: start, run, open the
# results, choose another primary, apply, open the restore area, restore; then a second
# start, the command-line word in mixed case, a close in the middle of probing and a
# product without VokUtil.so. A screenshot of each page lands in SNAPSHOTS.
#   window_e2e_test.sh BUILD_DIR PREFIX SNAPSHOTS
# Exit status 77 (skipped) when no private namespace can be made here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    # Enough to tell a program that went away from one that hangs, and a display that
    # stopped answering from a window that never came.
    if [ -n "${pid:-}" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            echo "the program ($pid) still runs: $(grep State /proc/$pid/status 2>/dev/null)" >&2
        else
            echo "the program ($pid) has ended" >&2
        fi
    fi
    if [ -n "${DISPLAY:-}" ]; then
        timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 \
            && echo "the display $DISPLAY answers" >&2 || echo "the display $DISPLAY does not answer" >&2
    fi
    [ -n "${work:-}" ] && [ -s "$work/program.log" ] && sed 's/^/program: /' "$work/program.log" >&2
    exit 1
}
step() { echo "--- $*"; }

if [ "${1:-}" != --inside ]; then
    build=$1 prefix=$2 snaps=$3
    for tool in Xvfb xdotool xprop cmake; do
        command -v $tool >/dev/null || fail "$tool is missing (scripts/debian-packages.txt)"
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$snaps"
    # The product as a person installs it.
    DESTDIR=$work/stage cmake --install "$build" >/dev/null
    program=$work/stage$prefix/VokDnsOpt/VokDnsOpt
    [ -x "$program" ] || fail "the program was not installed"
    status=0
    "$here/../lab/in_lab_netns.sh" "$build/tests/lab/vok_lab_demo" "$work/lab" -- \
        "$0" --inside "$program" "$work" "$snaps" "$build/tests/e2e/window_picture" || status=$?
    exit $status
fi

# --- Inside the lab's namespace -------------------------------------------------------
program=$2 work=$3 snaps=$4 picture=$5
resolv=$VOKDNSOPT_ROOT/etc/resolv.conf
current_primary=$(sed -n 's/^nameserver //p' "$resolv" | head -1)
lock="$VOKDNSOPT_ROOT/run/vok-mutex-{F046F58F-B942-450f-9341-8BBD58D180E8}.lock"

. "$here/x_session.sh"
start_x_server "$work"

# Helpers. Every wait polls with a deadline; no X client may hang the test.
xdotool() { timeout 15 xdotool "$@"; }  # the program, not this function
xprop() { timeout 15 xprop "$@"; }
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }
main_window() { xdotool search --onlyvisible --pid "$1" --name '^Vok DNS优选$' 2>/dev/null | head -1; }
has_main_window() { [ -n "$(main_window "$1")" ]; }
pixels() { timeout 15 "$picture" "$1" || echo unreadable; }
# The window has stopped changing (no animation, no progress) for two seconds.
settled() {
    local a b
    a=$(pixels "$1"); sleep 1; b=$(pixels "$1"); [ "$a" = "$b" ] && [ "$a" != unreadable ] || return 1
    sleep 1; [ "$(pixels "$1")" = "$b" ]
}
snap() { timeout 15 "$picture" "$1" "$snaps/e2e_$2.png" || fail "no picture of $2"; echo "snapshot $snaps/e2e_$2.png"; }
# A real pointer: moves over the window's point, rests, presses and releases.
click() {
    xdotool mousemove --window "$1" "$2" "$3"; sleep 0.3
    xdotool click 1; sleep 0.3
}
hover() { xdotool mousemove --window "$1" "$2" "$3"; sleep 0.5; }
other_window() {  # PID WINDOW: a visible window of the program other than WINDOW
    windows_of "$1" | grep -vx "$2" | head -1
}
has_other_window() { [ -n "$(other_window "$1" "$2")" ]; }
no_other_window() { [ -z "$(other_window "$1" "$2")" ]; }
exited() { ! kill -0 "$1" 2>/dev/null; }
first_server_is() { [ "$(sed -n 's/^nameserver //p' "$resolv" | head -1)" = "$1" ]; }

start() {  # ARGS...: starts the program; sets pid
    "$program" "$@" >>"$work/program.log" 2>&1 &
    pid=$!
}
finish() {  # PID: waits for the exit, fails unless 0
    local code=0
    wait_for 20 exited "$1" || fail "the program did not end"
    wait "$1" || code=$?
    [ $code -eq 0 ] || fail "exit code $code"
}

# Main window, in client pixels: the controls of template 102.
START=(543 387) RESULTS_LINK=(153 374) APPLY=(502 375) RESTORE_LINK=(426 399) CLOSE=(644 15)
# Results dialog: rows from y 89, 38 apart; the links beside the row under the pointer.
row_top() { echo $((89 + 38 * $1)); }
# Restore dialog: rows from y 65, 50 apart, the restore link at x 400 to 430.
restore_y() { echo $((65 + 50 * $1 + 22)); }

step "start"
start
wait_for 30 has_main_window $pid || fail "no main window"
w=$(main_window $pid)
wait_for 30 settled "$w" || fail "the start page does not settle"
snap "$w" 01_start

step "run"
click "$w" "${START[@]}"
sleep 0.8
snap "$w" 02_locating
wait_for 90 settled "$w" || fail "the run does not end"
snap "$w" 03_results

step "results dialog: another primary"
click "$w" "${RESULTS_LINK[@]}"
wait_for 20 has_other_window $pid "$w" || fail "the results dialog did not open"
r=$(other_window $pid "$w")
wait_for 20 settled "$r" || fail "the results dialog does not settle"
snap "$r" 04_results_dialog
# Row 4 is the fixed public resolver 114.114.114.114 (rows: current pair, the maker's
# second and first, then 114.114.114.114 and 8.8.8.8).
top=$(row_top 4)
hover "$r" 300 $((top + 18))
hover "$r" 600 $((top + 9))
snap "$r" 05_hovered_row
click "$r" 600 $((top + 9))
wait_for 10 settled "$r"
snap "$r" 06_primary_chosen
click "$r" 624 15
wait_for 20 no_other_window $pid "$w" || fail "the results dialog did not close"
wait_for 20 settled "$w"
snap "$w" 07_results_with_chosen_primary

step "apply"
click "$w" "${APPLY[@]}"
wait_for 30 first_server_is 114.114.114.114 || fail "the chosen primary was not applied: $(cat "$resolv")"
wait_for 20 settled "$w"
snap "$w" 08_applied
[ -s "$XDG_STATE_HOME/VokDnsOpt/OptimizeRecord.dat" ] || fail "no history record was written"
# The applied page's button now ends the program.
click "$w" "${APPLY[@]}"
finish $pid

step "restore area"
start
wait_for 30 has_main_window $pid || fail "no main window at the second run"
w=$(main_window $pid)
wait_for 30 settled "$w" || fail "the start page does not settle"
snap "$w" 09_start_with_history
click "$w" "${RESTORE_LINK[@]}"
wait_for 20 has_other_window $pid "$w" || fail "the restore area did not open"
d=$(other_window $pid "$w")
wait_for 20 settled "$d"
snap "$d" 10_restore_area
click "$d" 415 "$(restore_y 0)"
wait_for 30 first_server_is "$current_primary" || fail "the earlier setting was not restored: $(cat "$resolv")"
wait_for 20 settled "$d"
snap "$d" 11_restored
click "$d" 514 15
wait_for 20 no_other_window $pid "$w" || fail "the restore area did not close"

step "second start"
"$program" >>"$work/program.log" 2>&1 || fail "the second start did not end with 0"
xprop -id "$w" WM_HINTS | grep -qi urgen || fail "the first window was not flashed"
has_main_window $pid || fail "the first window went away"

step "close"
click "$w" "${CLOSE[@]}"
finish $pid

step "close in the middle of probing"
start vOkMaInPaGeRePaIr
wait_for 30 has_main_window $pid || fail "no main window with the command-line word"
w=$(main_window $pid)
wait_for 30 settled "$w"
click "$w" "${START[@]}"
sleep 3.5
snap "$w" 12_probing
click "$w" "${CLOSE[@]}"
finish $pid

step "without VokUtil.so"
broken=$work/broken
cp -a "$(dirname "$(dirname "$program")")" "$broken"
rm "$broken/VokUtil.so"
VOKDNSOPT_ROOT=$work/root-broken
mkdir -p "$VOKDNSOPT_ROOT"
"$broken/VokDnsOpt/VokDnsOpt" >>"$work/program.log" 2>&1 &
pid=$!
wait_for 20 exited $pid || fail "the program without VokUtil.so did not end"
finish $pid
[ -z "$(windows_of $pid)" ] || fail "a window appeared"
[ ! -e "$VOKDNSOPT_ROOT/run" ] || fail "the lock was taken: $(ls "$VOKDNSOPT_ROOT/run")"
echo ok
