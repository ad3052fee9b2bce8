#!/bin/bash
# What a Windows user meets in the installer and the portable archive, under
# Wine in a fresh prefix of its own with a window manager and Xvfb, as a
# table of steps run in order, each checked:
#   1. silent install: the program, the shortcut, the uninstall entry, the
#      "Ouvrir avec" entry for .txt, and the user's own .txt choices kept;
#   2. the installed program opens a file named on its command line;
#   3. the installed program running: a silent install or uninstall exits
#      with an error and changes nothing; both go through once it has ended;
#   4. a second install over it: the program replaced, one uninstall entry;
#   5. silent uninstall: nothing of ours left, the user's settings and .txt
#      choices still there;
#   6. the archive: exactly its files, and its program runs from a folder
#      whose name has spaces and accents.
#   test_installateur_windows.sh BUILD_DIR SOURCE_DIR VERSION
# VERSION is the one the packages carry (YYYY.MM.DD).
set -euo pipefail
build=$1
source=$2
version=$3
. "$source/scripts/xvfb-session.sh"
. "$source/scripts/wine-session.sh"

echec() { echo "FAIL: $*" >&2; exit 1; }

installateur=$build/Plumerol-$version-setup.exe
archive=$build/Plumerol-$version-win64.zip
exe_construit=$build/src/Plumerol.exe
bom_construit=$build/src/plumerol-bom.exe
for f in "$installateur" "$archive" "$exe_construit" "$bom_construit"; do
    [ -f "$f" ] || echec "$f is missing: run scripts/build-windows package"
done

racine=$(mktemp -d)
nettoie() { wineserver -k 2>/dev/null || true; xvfb_arrete; rm -rf "$racine"; }
xvfb_demarre
trap nettoie EXIT

# Booted once the X server is up. The server outlives its last program by
# a few seconds only, so that "wineserver -w" can wait for the copy of
# itself that the uninstaller runs.
wine_prepare "$racine/wineprefix" 3

unix() { winepath -u "$1" 2>/dev/null; }
variable() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r\n'; }
appdata=$(variable LOCALAPPDATA)
dossier=$(unix "$appdata\\Programs\\Plumerol")
[ -n "$dossier" ] || echec "no local application-data folder"
raccourci=$(unix "$(variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Plumerol.lnk")
config=$(unix "$appdata\\Plumerol\\config.txt")

desinstallation='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumerol'
progid='HKCU\Software\Classes\Plumerol.Texte'
txt='HKCU\Software\Classes\.txt'

# A registry key as UTF-8 text: "reg query" writes in the console's code
# page, "reg export" in UTF-16.
exporte() {
    local f="$racine/export.reg"
    rm -f "$f"
    wine reg export "$1" "$f" /y >/dev/null 2>&1 || return 1
    iconv -f UTF-16LE -t UTF-8 "$f" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//'
}
# One value of a key, unescaped: a string, or dword:XXXXXXXX.
valeur() {
    local cle=$1 nom=$2 ligne
    # Through the environment: awk -v would read the backslashes as escapes.
    ligne=$(exporte "$cle" | CLE="[${cle/HKCU/HKEY_CURRENT_USER}]" NOM=$nom awk '
        BEGIN { cle = ENVIRON["CLE"]; nom = ENVIRON["NOM"] }
        /^\[/ { dedans = ($0 == cle); next }
        dedans && nom == "@" && index($0, "@=") == 1 { print substr($0, 3); exit }
        dedans && index($0, "\"" nom "\"=") == 1 { print substr($0, length(nom) + 4); exit }') || return 1
    [ -n "$ligne" ] || return 1
    if [[ $ligne == \"*\" ]]; then
        ligne=${ligne:1:${#ligne}-2}
        ligne=${ligne//\\\"/\"}
        ligne=${ligne//\\\\/\\}
    fi
    printf '%s\n' "$ligne"
}
existe() { wine reg query "$1" >/dev/null 2>&1; }
attendu_valeur() {
    local obtenu
    obtenu=$(valeur "$1" "$2") || echec "$1 has no value $2"
    [ "$obtenu" = "$3" ] || echec "$1 $2 is '$obtenu', expected '$3'"
}

ouvre() { wine_ouvre_ferme "$3" "$1" "$(winepath -w "$2")" || echec "the window did not behave (above)"; }

document="$racine/lettre d'été.txt"
printf 'Bonjour\r\n' >"$document"
legende="Plumerol; fichier \"lettre d'été\""

# The user's own choices for .txt, which the installer and the uninstaller
# must leave as they are.
wine reg add "$txt" /ve /d choix.utilisateur /f >/dev/null 2>&1
wine reg add "$txt\\OpenWithProgids" /v Autre.Texte /t REG_SZ /d "" /f >/dev/null 2>&1
choix_utilisateur() {
    attendu_valeur "$txt" @ choix.utilisateur
    valeur "$txt\\OpenWithProgids" Autre.Texte >/dev/null || echec "the user's Autre.Texte is gone"
}

# The user's own PATH, as "reg query" shows it (an expandable string, which
# "reg export" would write as bytes).
chemin_actuel() {
    wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_EXPAND_SZ *//p'
}
attendu_chemin() {
    local obtenu
    obtenu=$(chemin_actuel)
    [ "$obtenu" = "$1" ] || echec "the user's PATH is '$obtenu', expected '$1'"
}
# The user's PATH before the install, with a folder of theirs in it that
# merely begins like ours.
chemin_utilisateur="C:\\outils;$appdata\\Programs\\Plumerol2"
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$chemin_utilisateur" /f >/dev/null 2>&1

# plumerol-bom from a console: a signed file in, the signature off, the
# output UTF-8 when redirected.
etape_commande() {
    local bom=$1 fichier="$racine/signé.csv" sortie
    printf '\xEF\xBB\xBFa;b\r\n' >"$fichier"
    sortie=$(wine "$bom" retirer "$(winepath -w "$fichier")" 2>/dev/null | tr -d '\r') || echec "$bom retirer ended with $?"
    grep -q 'signé.csv : avec-signature → retiree$' <<<"$sortie" || echec "$bom said: $sortie"
    [ "$(od -An -tx1 "$fichier" | tr -d ' \n')" = 613b620d0a ] || echec "$bom retirer changed more than the signature"
    # The EditorConfig library linked in: a UTF-16 file where UTF-8 is
    # wanted, converted.
    fichier=$racine/u16.txt
    printf '\xFF\xFEa\x00\r\x00\n\x00' >"$fichier"
    printf 'root = true\n[*.txt]\ncharset = utf-8\n' >"$racine/.editorconfig"
    sortie=$(wine "$bom" conformer "$(winepath -w "$fichier")" 2>/dev/null | tr -d '\r') || echec "$bom conformer ended with $?"
    rm -f "$racine/.editorconfig"
    grep -q 'u16.txt : utf-16le → convertie$' <<<"$sortie" || echec "$bom said: $sortie"
    [ "$(od -An -tx1 "$fichier" | tr -d ' \n')" = 610d0a ] || echec "$bom conformer gave $(od -An -tx1 "$fichier")"
}

etape_installation() {
    wine "$installateur" /S || echec "setup /S ended with $?"
    cmp -s "$dossier/Plumerol.exe" "$exe_construit" || echec "no installed Plumerol.exe at $dossier"
    cmp -s "$dossier/plumerol-bom.exe" "$bom_construit" || echec "no installed plumerol-bom.exe at $dossier"
    [ -f "$dossier/uninstall.exe" ] || echec "no uninstall.exe"
    [ -f "$dossier/LICENCES.txt" ] || echec "no LICENCES.txt beside the program"
    [ -f "$raccourci" ] || echec "no Start-menu shortcut at $raccourci"
    local win
    win=$(wine cmd /c "echo %LOCALAPPDATA%\\Programs\\Plumerol" 2>/dev/null | tr -d '\r\n')
    attendu_valeur "$desinstallation" DisplayName Plumerol
    attendu_valeur "$desinstallation" DisplayIcon "$win\\Plumerol.exe,0"
    attendu_valeur "$desinstallation" DisplayVersion "$version"
    attendu_valeur "$desinstallation" Publisher "L'équipe Plumerol"
    attendu_valeur "$desinstallation" UninstallString "\"$win\\uninstall.exe\""
    attendu_valeur "$desinstallation" QuietUninstallString "\"$win\\uninstall.exe\" /S"
    attendu_valeur "$desinstallation" InstallLocation "$win"
    attendu_valeur "$desinstallation" NoModify dword:00000001
    attendu_valeur "$desinstallation" NoRepair dword:00000001
    # In KiB: the folder holds about the size of the program.
    local taille kio
    taille=$(valeur "$desinstallation" EstimatedSize) || echec "no EstimatedSize"
    kio=$((16#${taille#dword:}))
    [ $((kio * 1024)) -ge "$(stat -c %s "$exe_construit")" ] || echec "EstimatedSize $kio KiB is less than the program"
    attendu_valeur "$progid\\shell\\open\\command" @ "\"$win\\Plumerol.exe\" \"%1\""
    # The shortcut starts the program in the user's profile folder: its
    # working folder, a counted UTF-16 string of the .lnk.
    python3 - "$raccourci" "$(variable USERPROFILE)" <<'FIN' || echec "the shortcut's working folder is not the profile folder"
import struct, sys
lien = open(sys.argv[1], "rb").read()
profil = sys.argv[2]
# Wine counts the string's final NUL too.
sys.exit(0 if any(struct.pack("<H", n) + profil.encode("utf-16-le") in lien
                  for n in (len(profil), len(profil) + 1)) else 1)
FIN
    attendu_valeur "$txt\\OpenWithProgids" Plumerol.Texte ""
    choix_utilisateur
    # The folder on the user's PATH, once, after what was there.
    attendu_chemin "$chemin_utilisateur;$win"
    etape_commande "$dossier/plumerol-bom.exe"
}

etape_ouverture() {
    ouvre "$dossier/Plumerol.exe" "$document" "$legende"
    [ -f "$config" ] || echec "the program wrote no config.txt at $config"
}

etape_programme_ouvert() {
    local pid id code empreinte
    wine "$dossier/Plumerol.exe" 2>/dev/null &
    pid=$!
    id=$(attends_fenetre Plumerol) || { kill "$pid"; echec "the installed program shows no window"; }
    # Marks that an install would overwrite.
    printf 'marque' >"$dossier/LICENCES.txt"
    wine reg add "$desinstallation" /v DisplayVersion /d 0.0.0 /f >/dev/null 2>&1
    empreinte=$(md5sum <"$raccourci")
    code=0
    wine "$installateur" /S || code=$?
    [ "$code" -ne 0 ] || echec "setup /S succeeded while Plumerol ran"
    cmp -s "$dossier/Plumerol.exe" "$exe_construit" || echec "setup /S changed the running Plumerol.exe"
    [ "$(cat "$dossier/LICENCES.txt")" = marque ] || echec "setup /S copied files while Plumerol ran"
    attendu_valeur "$desinstallation" DisplayVersion 0.0.0
    [ "$(md5sum <"$raccourci")" = "$empreinte" ] || echec "setup /S changed the shortcut while Plumerol ran"
    # In place (_?=), so that its exit code is its own.
    code=0
    wine "$dossier/uninstall.exe" /S "_?=$(winepath -w "$dossier")" || code=$?
    [ "$code" -ne 0 ] || echec "uninstall /S succeeded while Plumerol ran"
    for f in Plumerol.exe LICENCES.txt uninstall.exe; do
        [ -f "$dossier/$f" ] || echec "uninstall /S removed $f while Plumerol ran"
    done
    [ -f "$raccourci" ] || echec "uninstall /S removed the shortcut while Plumerol ran"
    existe "$desinstallation" || echec "uninstall /S removed the uninstall entry while Plumerol ran"
    wmctrl -i -c "$id"
    wait "$pid" || echec "Plumerol ended with $?"
    wine "$installateur" /S || echec "setup /S once Plumerol ended: $?"
    attendu_valeur "$desinstallation" DisplayVersion "$version"
    cmp -s "$dossier/LICENCES.txt" "$build/paquet/LICENCES.txt" || echec "setup /S once Plumerol ended did not copy the files"
}

etape_reinstallation() {
    # A stand-in for an older program, which the new install must replace.
    printf 'ancien' >"$dossier/Plumerol.exe"
    wine "$installateur" /S || echec "second setup /S ended with $?"
    cmp -s "$dossier/Plumerol.exe" "$exe_construit" || echec "the second install did not replace Plumerol.exe"
    local win
    win=$(wine cmd /c "echo %LOCALAPPDATA%\\Programs\\Plumerol" 2>/dev/null | tr -d '\r\n')
    attendu_chemin "$chemin_utilisateur;$win"
    local entrees
    entrees=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null |
              tr -d '\r' | grep -ci 'plumerol' || true)
    [ "$entrees" -eq 1 ] || echec "$entrees uninstall entries after installing twice"
}

etape_desinstallation() {
    wine "$dossier/uninstall.exe" /S || echec "uninstall /S ended with $?"
    # The uninstaller runs a copy of itself from the temporary folder and
    # returns at once; that copy does the work.
    wineserver -w
    wineserver -p3
    [ ! -e "$dossier" ] || echec "left behind: $(find "$dossier" | tr '\n' ' ')"
    [ ! -e "$raccourci" ] || echec "the shortcut is still there"
    ! existe "$desinstallation" || echec "the uninstall entry is still there"
    ! existe "$progid" || echec "the ProgID is still there"
    ! valeur "$txt\\OpenWithProgids" Plumerol.Texte >/dev/null || echec "the OpenWithProgids value is still there"
    choix_utilisateur
    [ -f "$config" ] || echec "the user's config.txt was removed"
    attendu_chemin "$chemin_utilisateur"
}

etape_archive() {
    local contenu portable
    contenu=$(unzip -Z1 "$archive" | sort | tr '\n' ' ')
    [ "$contenu" = "LICENCES.txt LISEZMOI.txt Plumerol.exe plumerol-bom.exe " ] || echec "the archive holds: $contenu"
    portable="$racine/Mes programmes à essayer/Plumerol portable"
    mkdir -p "$portable"
    unzip -q "$archive" -d "$portable"
    cmp -s "$portable/Plumerol.exe" "$exe_construit" || echec "the archive's Plumerol.exe is not the one built"
    cmp -s "$portable/LICENCES.txt" "$build/paquet/LICENCES.txt" || echec "the archive's licences differ from the installer's"
    for titre in "GNU GENERAL PUBLIC LICENSE" "GNU LESSER GENERAL PUBLIC LICENSE" "QScintilla" "Qt Base"; do
        grep -qi "$titre" "$portable/LICENCES.txt" || echec "LICENCES.txt lacks $titre"
    done
    # Windows line ends, and nothing left for the build to fill in.
    ! grep -q $'[^\r]$' "$portable/LISEZMOI.txt" || echec "LISEZMOI.txt has lines without CR LF"
    ! grep -q '@[A-Z_]*@' "$portable/LISEZMOI.txt" "$portable/LICENCES.txt" || echec "an unreplaced @VARIABLE@"
    grep -q "$version" "$portable/LISEZMOI.txt" || echec "LISEZMOI.txt does not name version $version"
    ouvre "$portable/Plumerol.exe" "$document" "$legende"
    etape_commande "$portable/plumerol-bom.exe"
}

etapes=(
    "1 installation silencieuse:etape_installation"
    "2 programme installé, un fichier en argument:etape_ouverture"
    "3 programme installé ouvert:etape_programme_ouvert"
    "4 réinstallation par-dessus:etape_reinstallation"
    "5 désinstallation silencieuse:etape_desinstallation"
    "6 archive portable:etape_archive"
)
for e in "${etapes[@]}"; do
    "${e##*:}"
    echo "ok ${e%%:*}"
done
echo "PASS"
