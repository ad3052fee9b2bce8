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
    openbox >/dev/null 2>&1 &
    OPENBOX_PID=$!
    # The window manager is ready once it answers wmctrl.
    for _ in $(seq 100); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.1
    done
    trap xvfb_arrete EXIT
}

xvfb_arrete() {
    [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null || true
}

# Waits until a window whose title contains $1 is mapped; prints its id.
attends_fenetre() {
    local titre=$1 id
    for _ in $(seq 300); do
        id=$(wmctrl -l 2>/dev/null | grep -F -- "$titre" | awk '{print $1}' | head -n1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
