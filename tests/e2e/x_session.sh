# Sourced by the end-to-end scripts (which define fail): a private X server (Xvfb)
# whose display DISPLAY names, ended with the script, and polling with a deadline.
#   start_x_server WORK_DIR
#   wait_for SECONDS COMMAND...   true once the command succeeds

start_x_server() {
    exec 3>"$1/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true; jobs -p | xargs -r kill 2>/dev/null || true' EXIT
    for _ in $(seq 300); do [ -s "$1/display" ] && break; sleep 0.1; done
    [ -s "$1/display" ] || fail "Xvfb did not start: $(cat "$1/xvfb.log")"
    export DISPLAY=:$(cat "$1/display")
    unset WAYLAND_DISPLAY
}

wait_for() {
    # VOK_WAIT_SCALE stretches every deadline for slow (sanitizer) builds.
    local until=$((SECONDS + $1 * ${VOK_WAIT_SCALE:-1})); shift
    until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.1; done
}
