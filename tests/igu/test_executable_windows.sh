#!/bin/bash
# The real Plumerol.exe under Wine, a window manager and Xvfb, as a Windows
# user meets it: a file whose name holds Greek, Japanese and an emoji opened
# from the command line names itself in the caption; the close box ends the
# program with exit code 0; config.txt lands in the local application-data
# folder holding the bytes of USERPROFILE (Wine sets it for every process
# from the prefix's profile, so it is read, not chosen); two arguments, or a
# folder, open
# nothing; and the executable needs no DLL but the system's.
#   test_executable_windows.sh PLUMEROL.EXE SCRIPTS_DIR
set -euo pipefail
exe=$1
. "$2/xvfb-session.sh"
. "$2/wine-session.sh"

echec() { echo "FAIL: $*" >&2; exit 1; }

# Only system DLLs: no Qt, no C++ runtime, no threads library to ship.
systeme='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|comdlg32|comctl32|imm32|winmm|ws2_32|uxtheme|dwmapi|version|shlwapi|uuid|msvcrt|setupapi|netapi32|userenv|wtsapi32|dwrite|d3d9|d3d11|dxgi|mpr|authz|winspool\.drv|shcore|rpcrt4|bcrypt|crypt32|secur32|api-ms-win-.*)\.dll$'
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print tolower($3) }')
[ -n "$dlls" ] || echec "no import table read"
autres=$(grep -vE "$systeme" <<<"$dlls" || true)
[ -z "$autres" ] || echec "imports DLLs that are not the system's: $autres"

racine=$(mktemp -d)
nettoie() { wineserver -k 2>/dev/null || true; xvfb_arrete; rm -rf "$racine"; }
xvfb_demarre
trap nettoie EXIT

# A prefix of its own, booted once the X server is up: the suites' prefix
# was booted without any display, and a window started there would never
# reach the X server.
wine_prepare "$racine/wineprefix"

appdata_win=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
appdata=$(winepath -u "$appdata_win" 2>/dev/null)
[ -d "$appdata" ] || echec "no local application-data folder ($appdata_win)"
config="$appdata/Plumerol/config.txt"
rm -rf "$appdata/Plumerol"

maison_win=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r\n')
[ -n "$maison_win" ] || echec "no USERPROFILE"

lance() { wine_ouvre_ferme "$@" || echec "the window did not behave (above)"; }

nom="Ελληνικά 日本語 😀.txt"
printf '\xEF\xBB\xBFbonjour\r\n' >"$racine/$nom"
# Signed: the caption says so, whichever way the file came in.
lance "Plumerol; fichier \"Ελληνικά 日本語 😀\" [BOM]" "$exe" "$(winepath -w "$racine/$nom")"

[ -f "$config" ] || echec "no config.txt at $config"
contenu=$(od -An -tx1 "$config" | tr -d ' \n')
attendu=$(printf '%s' "$maison_win" | od -An -tx1 | tr -d ' \n')
[ "$contenu" = "$attendu" ] || echec "config.txt holds '$(cat "$config")', expected '$maison_win'"

lance "Plumerol" "$exe" "$(winepath -w "$racine/$nom")" "$(winepath -w "$racine/$nom")"
lance "Plumerol" "$exe" "$(winepath -w "$racine")"
lance "Plumerol" "$exe"
echo "PASS"
