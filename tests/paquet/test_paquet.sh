#!/bin/bash
# What a user installing Plumerol notices: the files `cmake --install` puts
# in place, the validators of the desktop entry and of the metainfo, the
# Debian package CPack makes from the already built tree, and the packaged
# executable started from a throw-away root the way a file manager starts it
# (the Exec line of the desktop entry, a text file as its argument).
#   test_paquet.sh BUILD_DIR SOURCE_DIR VERSION
# VERSION is the project's, as the About tab writes it (YYYY-MM-DD).
set -euo pipefail
build=$1
source=$2
version=$3
. "$source/scripts/xvfb-session.sh"

echec() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
nettoie() { xvfb_arrete; rm -rf "$tmp"; }
trap nettoie EXIT

id=org.example.plumerol
ico=$source/resources/Plumerol.ico

# The files the program installs, relative to the prefix: the executable,
# the desktop entry, the metainfo and one hicolor PNG per size of the ICO.
attendus=(bin/Plumerol bin/plumerol-bom share/man/man1/plumerol-bom.1.gz
          "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
          share/doc/plumerol/copyright)
tailles=()
nombre=$(od -An -tu2 -j4 -N2 "$ico" | tr -d ' ')
[ "$nombre" -gt 0 ] || echec "no image in $ico"
for ((i = 0; i < nombre; i++)); do
    n=$(od -An -tu1 -j $((6 + 16 * i)) -N1 "$ico" | tr -d ' ')
    [ "$n" -eq 0 ] && n=256   # the ICO writes 256 as 0
    tailles+=("$n")
    attendus+=("share/icons/hicolor/${n}x${n}/apps/plumerol.png")
done
attendu=$(printf '%s\n' "${attendus[@]}" | sort)

# --- cmake --install ---------------------------------------------------------
installe=$tmp/installe
cmake --install "$build" --prefix "$installe/usr" >/dev/null
obtenu=$(cd "$installe/usr" && find . -type f -printf '%P\n' | sort)
[ "$obtenu" = "$attendu" ] || echec "cmake --install gave
$obtenu
expected
$attendu"
for n in "${tailles[@]}"; do
    file -b "$installe/usr/share/icons/hicolor/${n}x${n}/apps/plumerol.png" | grep -q "^PNG image data, $n x $n," \
        || echec "the ${n}x${n} hicolor icon is not a $n x $n PNG"
done

# --- the Debian package ------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 \
    || { cat "$tmp/cpack.log" >&2; echec "cpack failed"; }
debs=("$tmp"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || echec "cpack made ${#debs[@]} packages"
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb -c "$deb"
dpkg-deb -f "$deb" Package Version Architecture Section Depends

# Exactly the program's files, under /usr: nothing from the tests.
obtenu=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
[ "$obtenu" = "$attendu" ] || echec "the package holds
$obtenu
expected
$attendu"

[ "$(dpkg-deb -f "$deb" Package)" = plumerol ] || echec "package name"
[ "$(dpkg-deb -f "$deb" Section)" = editors ] || echec "section"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || echec "architecture"

# The project's version, spelt with dots the way Debian compares versions.
[[ $version =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || echec "version $version is not a date"
[ "$(dpkg-deb -f "$deb" Version)" = "${version//-/.}" ] || echec "package version $(dpkg-deb -f "$deb" Version), project version $version"

# Depends comes from the libraries the executable links: each one needed must
# be owned by a package named there.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || echec "empty Depends"
paquets_depends=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
racine=$tmp/racine
dpkg -x "$deb" "$racine"
exe=$racine/usr/bin/Plumerol
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $(objdump -p "$exe" | awk '$1 == "NEEDED" {print $2}'); do
    proprietaire=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | grep -v '^diversion' | head -n1 | cut -d: -f1 || true)
    [ -n "$proprietaire" ] || echec "no package owns $soname"
    grep -Fxq "$proprietaire" <<<"$paquets_depends" || echec "Depends lacks $proprietaire (for $soname): $depends"
done
# A search path into the build tree would let the packaged program run here
# and nowhere else.
! objdump -p "$exe" | grep -Eq 'R(UN)?PATH' || echec "the packaged executable has a library search path"

# The signature command as packaged: it runs, does its work, and its manual
# page reads.
bom=$racine/usr/bin/plumerol-bom
printf '\xEF\xBB\xBFun\r\ndeux' >"$tmp/signe.txt"
# Its output read whole first: "grep -q" stops reading at its first match,
# and the command writing its totals after that would end on SIGPIPE.
sortie_bom=$("$bom" --aide) || echec "plumerol-bom --aide exited with $?"
grep -q '^Usage : plumerol-bom' <<<"$sortie_bom" || echec "plumerol-bom --aide: $sortie_bom"
sortie_bom=$("$bom" verifier "$tmp/signe.txt") || echec "plumerol-bom verifier exited with $?"
grep -q ' : avec-signature$' <<<"$sortie_bom" || echec "plumerol-bom verifier: $sortie_bom"
"$bom" retirer "$tmp/signe.txt" >/dev/null || echec "plumerol-bom retirer"
[ "$(od -An -tx1 "$tmp/signe.txt" | tr -d ' \n')" = 756e0d0a64657578 ] || echec "plumerol-bom retirer changed more than the signature"
# convertir, and the EditorConfig library as the package's Depends bring it.
printf '\xFF\xFEa\x00\r\x00\n\x00' >"$tmp/u16.txt"
"$bom" convertir "$tmp/u16.txt" >/dev/null || echec "plumerol-bom convertir"
[ "$(od -An -tx1 "$tmp/u16.txt" | tr -d ' \n')" = efbbbf610d0a ] || echec "plumerol-bom convertir gave $(od -An -tx1 "$tmp/u16.txt")"
printf 'root = true\n[*.txt]\ncharset = utf-8\n' >"$tmp/.editorconfig"
set +e; sortie_bom=$("$bom" verifier --editorconfig "$tmp/u16.txt"); code=$?; set -e
rm -f "$tmp/.editorconfig"
[ "$code" = 1 ] && grep -q 'u16.txt : avec-signature → non-conforme (voulu : utf-8)$' <<<"$sortie_bom" \
    || echec "plumerol-bom verifier --editorconfig exited with $code: $sortie_bom"
set +e; "$bom" verifier; code=$?; set -e
[ "$code" = 64 ] || echec "plumerol-bom without a path exited with $code, not 64"
page=$(zcat "$racine/usr/share/man/man1/plumerol-bom.1.gz") || echec "the manual page is no gzip"
grep -q '^\.TH PLUMEROL-BOM 1' <<<"$page" || echec "manual page"
if command -v man >/dev/null; then
    page=$(man -l "$racine/usr/share/man/man1/plumerol-bom.1.gz" 2>&1) || echec "man cannot read the page"
    grep -q 'plumerol-bom' <<<"$page" || echec "man shows no plumerol-bom"
fi

# --- validators, on the files as installed ------------------------------------
desktop=$racine/usr/share/applications/$id.desktop
metainfo=$racine/usr/share/metainfo/$id.metainfo.xml
sortie=$(desktop-file-validate "$desktop" 2>&1) || echec "desktop-file-validate: $sortie"
[ -z "$sortie" ] || echec "desktop-file-validate: $sortie"
echo "desktop-file-validate: no message"
appstreamcli validate --no-net --strict "$metainfo" || echec "appstreamcli validate"
# The tree as a whole: the launchable names the desktop entry installed.
appstreamcli validate-tree --no-net --strict "$racine" || echec "appstreamcli validate-tree"

# What the validators accept but a user would miss: opening a file from the
# file manager, the French name and comment in the menu.
cle() { sed -n "s/^$1=//p" "$desktop"; }
[[ " $(cle Exec) " == *" %f "* ]] || echec "Exec has no %f: $(cle Exec)"
[[ ";$(cle MimeType)" == *";text/plain;"* ]] || echec "MimeType lacks text/plain: $(cle MimeType)"
[ -n "$(cle 'Name\[fr\]')" ] || echec "no French name"
[ -n "$(cle 'Comment\[fr\]')" ] || echec "no French comment"
[ "$(cle Icon)" = plumerol ] || echec "the icon is not the installed hicolor one"

# The metainfo: English and French, rated, released at the project version,
# and its screenshots are the images the screenshot script saves.
grep -q '<summary>' "$metainfo" || echec "no English summary"
grep -q '<summary xml:lang="fr">' "$metainfo" || echec "no French summary"
grep -q '<p>' "$metainfo" || echec "no English description"
grep -q '<p xml:lang="fr">' "$metainfo" || echec "no French description"
grep -q '<content_rating type="oars-1\.1"' "$metainfo" || echec "no content rating"
grep -q "<release version=\"$version\" date=\"$version\"" "$metainfo" || echec "no release $version"
captures_script=$(grep -o '"\$sortie/[^"]*\.png"' "$source/scripts/screenshots" | sed 's|.*/||; s|"||' | sort || true)
captures_metainfo=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's|</image>||; s|.*/||' | sort || true)
[ -n "$captures_script" ] || echec "no image named in scripts/screenshots"
[ "$captures_metainfo" = "$captures_script" ] || echec "metainfo screenshots
$captures_metainfo
script saves
$captures_script"
# The README shows the same images, committed where it links them.
for c in $captures_script; do
    lien=$(grep -o "([^)]*/$c)" "$source/README.md" | head -n1 | tr -d '()' || true)
    [ -n "$lien" ] || echec "the README shows no $c"
    [ -f "$source/$lien" ] || echec "the README links $lien, which does not exist"
done

# The licence: GPL 3 or later in the metainfo, in Debian's copyright file
# (machine-readable, naming the libraries linked and their licences), and the
# text at the root of the sources.
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || echec "metainfo licence"
copyright=$racine/usr/share/doc/plumerol/copyright
[ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
    || echec "copyright is not in the machine-readable format"
grep -q '@[A-Z_]*@' "$copyright" && echec "copyright holds an unreplaced @VARIABLE@"
awk '/^Files: \*$/ { f = 1; next } f && /^License:/ { print $2; exit }' "$copyright" | grep -qx 'GPL-3.0-or-later' \
    || echec "copyright: Files: * is not GPL-3.0-or-later"
for l in GPL-3.0-or-later GPL-3.0-only LGPL-3.0-only; do
    grep -qx "License: $l" "$copyright" || echec "copyright: no licence paragraph $l"
done
grep -q 'Qt 6' "$copyright" && grep -q 'QScintilla' "$copyright" || echec "copyright names neither Qt nor QScintilla"
head -n2 "$source/LICENSE" | grep -q 'GNU GENERAL PUBLIC LICENSE' && grep -q 'Version 3, 29 June 2007' "$source/LICENSE" \
    || echec "LICENSE is not the GPL version 3"

# --- the packaged executable -------------------------------------------------
# The argument a file manager passes: a text file whose name has spaces and
# accents; the caption names it without its extension.
document="$tmp/notes d'été.txt"
printf 'Première ligne\nDeuxième ligne\n' >"$document"
maison=$tmp/maison
mkdir -p "$maison"
read -ra commande <<<"$(cle Exec)"
for i in "${!commande[@]}"; do
    [ "${commande[$i]}" = %f ] && commande[$i]=$document
done
lance() {
    env -u LD_LIBRARY_PATH -u QT_QPA_PLATFORM PATH="$racine/usr/bin:$PATH" HOME="$maison" XDG_CONFIG_HOME="$maison/.config" "$@"
}
[ "$(lance bash -c 'command -v "$0"' "${commande[0]}")" = "$exe" ] \
    || echec "Exec=$(cle Exec) does not start the packaged executable"

# Offscreen: the program starts from the extracted root with its file and is
# still running after a while (missing libraries, a missing platform plugin
# or a crash while loading would end it).
code=0
lance QT_QPA_PLATFORM=offscreen timeout 3 "${commande[@]}" 2>"$tmp/offscreen.log" || code=$?
[ "$code" -eq 124 ] || { cat "$tmp/offscreen.log" >&2; echec "offscreen: ended with code $code before being stopped"; }
echo "offscreen: still running after 3 s"

# Under a window manager the caption shows that the file was opened; closing
# the window as a user does ends it with code 0.
xvfb_demarre
lance "${commande[@]}" 2>"$tmp/x11.log" &
pid=$!
fenetre=$(attends_fenetre 'fichier "notes d'"'"'été"') || {
    wmctrl -l >&2; cat "$tmp/x11.log" >&2; kill "$pid" 2>/dev/null; echec "no window showing the opened file"
}
echo "window: $(wmctrl -l | grep "^$fenetre")"
wmctrl -i -c "$fenetre"
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || echec "exit code $code"
echo "PASS"
