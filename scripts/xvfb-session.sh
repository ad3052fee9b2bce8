# Sourced by the scripts that drive the real window: starts a private X
# server with a small window manager, and stops both on exit.
# Needs Xvfb, openbox, wmctrl (Debian xvfb, openbox, wmctrl).

xvfb_demarre() {
    local fd_dir
    fd_dir=$(mktemp -d)
    # Xvfb picks a free display and writes its number on the given pipe.
    mkfifo "$fd_dir/affichage"
    Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$fd_dir/affichage" >/dev/null 2>&1 &
    XVFB_PID=$!
    local numero
    read -r -t 20 numero <"$fd_dir/affichage" || { echo "Xvfb did not start" >&2; return 1; }
    rm -rf "$fd_dir"
    export DISPLAY=":$numero"
    # A script that cleans up on its own calls xvfb_arrete from its trap.
    [ -n "$(trap -p EXIT)" ] || trap xvfb_arrete EXIT
    # The window manager is ready once it answers wmctrl. On a busy machine
    # that can take seconds; without it no window would ever be listed.
    # Started beside another session's, it has been seen to give up at once:
    # it is then started again, up to three times.
    local essai _
    for essai in 1 2 3; do
        openbox >/dev/null 2>&1 &
        OPENBOX_PID=$!
        for _ in $(seq 600); do
            wmctrl -m >/dev/null 2>&1 && return 0
            kill -0 "$OPENBOX_PID" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$OPENBOX_PID" 2>/dev/null; then
            echo "openbox did not answer within 60 s" >&2
            return 1
        fi
        echo "openbox ended at start (attempt $essai)" >&2
        sleep 0.5
    done
    return 1
}

# Stops everything the script started in the background, the programs under
# test first: one left running would keep the test runner waiting on its
# output forever.
xvfb_arrete() {
    local pid
    for pid in $(jobs -p); do
        [ "$pid" = "${OPENBOX_PID:-}" ] || [ "$pid" = "${XVFB_PID:-}" ] && continue
        pkill -KILL -P "$pid" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}

# Waits until a window whose title contains $1 is mapped; prints its id.
# A minute: a program built with sanitizers on a loaded machine is slow to
# show itself.
attends_fenetre() {
    local titre=$1 id _
    for _ in $(seq 600); do
        id=$(wmctrl -l 2>/dev/null | grep -F -- "$titre" | awk '{print $1}' | head -n1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
