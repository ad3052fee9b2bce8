# Sourced by the scripts that run Windows programs under Wine: a prefix of
# their own, the crash check, and (with scripts/xvfb-session.sh) the real
# window opened, checked and closed as a user would.

export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko install prompts during wineboot, and no menu entries or
# file associations written into the machine's home.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="

# Boots the prefix PREFIX and keeps its server running: persistent, or for
# SECONDS after its last program when given (so that "wineserver -w" can
# wait for the programs). Wine's desktop keeps the display of the session
# that first starts the prefix's server: a script that shows windows calls
# this once its X server is up.
wine_prepare() {
    export WINEPREFIX=$1
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    # Started first: otherwise wineboot's server can go away between the
    # first start and the next wine call, which then races it.
    wineserver -p${2:-}
    wine wineboot --init 2>/dev/null
    # A crash is reported on the standard error, not in a dialog nobody
    # closes.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}

# Whether the standard error of a Wine program, kept in FILE, shows a crash:
# a program that dies of an unhandled exception can still end with status 0.
wine_plante() {
    grep -qE "Unhandled (exception|page fault)|wine: .*(crash|Unhandled)" "$1"
}

# Starts Plumerol's EXE with ARGUMENTS, waits for its window, closes it by
# its close box, and fails, saying why, unless the caption was EXPECTED and
# the program ended with 0 and without a crash.
#   wine_ouvre_ferme EXPECTED EXE [ARGUMENTS...]
wine_ouvre_ferme() {
    local attendu=$1 exe=$2
    shift 2
    local journal pid id titre code=0 erreur=""
    journal=$(mktemp)
    wine "$exe" "$@" 2>"$journal" &
    pid=$!
    if ! id=$(attends_fenetre Plumerol); then
        kill "$pid" 2>/dev/null
        rm -f "$journal"
        echo "no window for: $exe $*" >&2
        return 1
    fi
    titre=$(wmctrl -l | awk -v id="$id" '$1 == id { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }')
    wmctrl -i -c "$id"
    wait "$pid" || code=$?
    [ "$titre" = "$attendu" ] || erreur="caption '$titre', expected '$attendu'"
    [ "$code" -eq 0 ] || erreur="exit code $code"
    ! wine_plante "$journal" || erreur="crashed"
    rm -f "$journal"
    [ -z "$erreur" ] || { echo "$erreur for: $exe $*" >&2; return 1; }
}
