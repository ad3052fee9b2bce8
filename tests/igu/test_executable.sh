#!/bin/bash
# The real program under a real window manager, closed as a user closes it
# (the close request the window manager sends for the close box): the exit
# code is 0, the settings file holds the remembered folder byte for byte, and
# the next run shows it.
#   test_executable.sh PLUMEROL SCRIPTS_DIR
set -euo pipefail
exe=$1
. "$2/xvfb-session.sh"

echec() { echo "FAIL: $*" >&2; exit 1; }

racine=$(mktemp -d)
nettoie() { xvfb_arrete; rm -rf "$racine"; }
xvfb_demarre
trap nettoie EXIT

# A home and a settings folder with spaces and non-ASCII characters; the
# settings folder does not exist yet.
maison1="$racine/mai son/été ü1"
maison2="$racine/mai son/été ü2"
config="$racine/réglages du compte"
mkdir -p "$maison1" "$maison2"
nom=$(basename "$exe")
nom=${nom%.*}
fichier_config="$config/$nom/config.txt"

lance_et_ferme() {
    local maison=$1
    HOME=$maison XDG_CONFIG_HOME=$config "$exe" &
    local pid=$! id
    id=$(attends_fenetre Plumerol) || { kill "$pid"; echec "no window"; }
    wmctrl -i -c "$id"
    local code=0
    wait "$pid" || code=$?
    [ "$code" -eq 0 ] || echec "exit code $code"
}

# First run: nothing remembered, the home folder is written at the end.
lance_et_ferme "$maison1"
[ -f "$fichier_config" ] || echec "no settings file"
contenu=$(od -An -tx1 "$fichier_config" | tr -d ' \n')
attendu=$(printf '%s' "$maison1" | od -An -tx1 | tr -d ' \n')
[ "$contenu" = "$attendu" ] || echec "settings file holds $(cat "$fichier_config"), expected $maison1"

# Second run with another home: the folder field shows the remembered folder,
# so that one, not the new home, is written again at the end.
lance_et_ferme "$maison2"
contenu=$(od -An -tx1 "$fichier_config" | tr -d ' \n')
[ "$contenu" = "$attendu" ] || echec "second run wrote $(cat "$fichier_config"), expected $maison1"

# Two copies side by side: each reads at start and writes at its end; the
# one that ends last decides.
printf '%s' "/premier" >"$fichier_config"
HOME=$maison1 XDG_CONFIG_HOME=$config "$exe" &
pid1=$!
id1=$(attends_fenetre Plumerol) || echec "no first window"
printf '%s' "/second" >"$fichier_config"
HOME=$maison2 XDG_CONFIG_HOME=$config "$exe" &
pid2=$!
for _ in $(seq 300); do
    [ "$(wmctrl -l | grep -c Plumerol)" -ge 2 ] && break
    sleep 0.1
done
id2=$(wmctrl -l | grep Plumerol | awk '{print $1}' | grep -v "$id1" | head -n1)
[ -n "$id2" ] || echec "no second window"
wmctrl -i -c "$id2"
wait "$pid2" || echec "second copy failed"
[ "$(cat "$fichier_config")" = "/second" ] || echec "second copy wrote $(cat "$fichier_config")"
wmctrl -i -c "$id1"
wait "$pid1" || echec "first copy failed"
[ "$(cat "$fichier_config")" = "/premier" ] || echec "the copy that ended last did not decide: $(cat "$fichier_config")"
echo "PASS"
