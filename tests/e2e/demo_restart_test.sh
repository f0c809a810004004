#!/usr/bin/env bash
# The demo's window part (scripts/demo --run) on a terminal, against the loopback lab in
# a private network namespace under Xvfb: when the window ends, the demo offers another
# start ("y" starts it again against the same lab, anything else ends the demo).
#   demo_restart_test.sh BUILD_DIR
# Exit status 77 (skipped) when no private namespace can be made here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() {
    echo "FAIL: $*" >&2
    [ -n "${work:-}" ] && [ -s "$work/demo.log" ] && sed 's/^/demo: /' "$work/demo.log" >&2
    exit 1
}

if [ "${1:-}" != --inside ]; then
    build=$(cd "$1" && pwd)
    # The demo runs the program of the repository's own build folder.
    if [ "$build" != "$(cd "$here/../.." && pwd)/build" ]; then
        echo "the demo uses build/, not $build: skipped"
        exit 77
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    status=0
    "$here/../lab/in_lab_netns.sh" "$build/tests/lab/vok_lab_demo" "$work/lab" -- "$0" --inside "$work" || status=$?
    exit $status
fi

work=$2
. "$here/x_session.sh"
start_x_server "$work"

main_window() { timeout 15 xdotool search --onlyvisible --name '^Vok DNS优选$' 2>/dev/null | head -1; }
has_main_window() { [ -n "$(main_window)" ]; }
no_main_window() { [ -z "$(main_window)" ]; }
prompts() { [ "$(grep -c 'Start the window again' "$work/demo.log")" -ge "$1" ]; }
close_window() {  # the close button of the main window, with a real pointer
    local w
    w=$(main_window)
    timeout 15 xdotool mousemove --window "$w" 644 15; sleep 0.3
    timeout 15 xdotool click 1
    wait_for 20 no_main_window || fail "the window did not close"
}

# The demo on a terminal of its own, its input from a pipe this test writes to.
mkfifo "$work/input"
script -qefc "$here/../../scripts/demo --run 0" /dev/null <"$work/input" >"$work/demo.log" 2>&1 &
demo=$!
exec 4>"$work/input"

wait_for 30 has_main_window || fail "no window"
close_window
wait_for 20 prompts 1 || fail "no offer of another start"
echo y >&4
wait_for 30 has_main_window || fail "no window at the second start"
close_window
wait_for 20 prompts 2 || fail "no offer after the second start"
echo n >&4
wait_for 20 eval '! kill -0 $demo 2>/dev/null' || fail "the demo did not end"
code=0
wait $demo || code=$?
[ $code -eq 0 ] || fail "the demo ended with $code"
echo ok
