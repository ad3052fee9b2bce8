#!/bin/bash
# The commit hooks as a user puts them in a repository of their own, around
# the plumerol-bom just built: the three lines the README shows (the same in
# both languages), and the hook that .pre-commit-hooks.yaml describes, run
# by the pre-commit framework where it is installed. A commit that brings a
# file its .editorconfig files do not want stops, naming it; one that brings
# none goes through.
#   test_crochets.sh PLUMEROL_BOM SOURCE_DIR
set -euo pipefail
bom=$1
source=$2

echec() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The hooks call the command by its name, as installed.
mkdir "$tmp/bin"
ln -s "$(realpath "$bom")" "$tmp/bin/plumerol-bom"
export PATH="$tmp/bin:$PATH"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

# The fenced blocks of the README that are a shell hook.
python3 - "$source/README.md" "$tmp/crochet" <<'FIN'
import re, sys
texte = open(sys.argv[1], encoding="utf-8").read()
blocs = [b for b in re.findall(r"```sh\n(.*?)```", texte, re.S) if b.startswith("#!/bin/sh\n")]
if len(blocs) != 2 or blocs[0] != blocs[1]:
    sys.exit(f"the README should show one hook in each language, the same: {blocs!r}")
if blocs[0].count("\n") != 3:
    sys.exit(f"the hook is not three lines: {blocs[0]!r}")
open(sys.argv[2], "w", encoding="utf-8").write(blocs[0])
FIN

# A repository whose .editorconfig wants UTF-8 for text and a signature for
# PowerShell; what the first commit brings is as wanted.
depot() {
    rm -rf "$1"
    git init -q "$1"
    git -C "$1" config user.name essai
    git -C "$1" config user.email essai@example.org
    printf 'root = true\n[*.txt]\ncharset = utf-8\n[*.ps1]\ncharset = utf-8-bom\n' >"$1/.editorconfig"
    printf 'a\n' >"$1/a.txt"
    printf '\xEF\xBB\xBFWrite-Host 1\r\n' >"$1/b.ps1"
    # A name that begins with a dash and has a space.
    printf '\xC3\xA9t\xC3\xA9\n' >"$1/-d e.txt"
    # UTF-16 holds bytes 0: not to be skipped as binary.
    printf '\xFF\xFEa\x00' >"$1/c.ps1"
}
# The file that differs, in a second commit: it stops it, and is named.
refuse() {
    local d=$1 nom=$2 octets=$3 attendu=$4 sortie
    printf "$octets" >"$d/$nom"
    git -C "$d" add -- "$nom"
    if sortie=$(git -C "$d" commit -qm mauvais 2>&1); then
        echec "$5: a commit of $nom went through"
    fi
    grep -qF -e "$nom : $attendu" <<<"$sortie" || echec "$5: $sortie"
    git -C "$d" reset -q --hard
}

d=$tmp/git
depot "$d"
install -m 755 "$tmp/crochet" "$d/.git/hooks/pre-commit"
# c.ps1 is UTF-16 where a signature is wanted.
git -C "$d" add .editorconfig a.txt b.ps1 -- "-d e.txt"
git -C "$d" commit -qm bon || echec "git hook: a commit of wanted files stopped"
refuse "$d" c.ps1 '\xFF\xFEa\x00' "utf-16le → non-conforme (voulu : utf-8-bom)" "git hook"
refuse "$d" "-d e.txt" '\xEF\xBB\xBFa\n' "avec-signature → non-conforme (voulu : utf-8)" "git hook"
# A commit that only removes a file checks nothing.
git -C "$d" rm -q a.txt
git -C "$d" commit -qm retire || echec "git hook: a removal stopped"
echo "ok   the README's git hook"

# The framework's hook, as .pre-commit-hooks.yaml gives it.
python3 - "$source/.pre-commit-hooks.yaml" <<'FIN'
import re, sys
texte = open(sys.argv[1], encoding="utf-8").read()
try:
    import yaml
    [c] = yaml.safe_load(texte)
except ImportError:
    # Without PyYAML: the keys of the one hook, each on its line.
    c = {m[1]: m[2].strip() for m in re.finditer(r"^(?:- |  )(\w+): (.*)$", texte, re.M)}
    if "types" in c:
        c["types"] = [t.strip() for t in c["types"].strip("[]").split(",")]
attendu = {"id": "plumerol-bom", "entry": "plumerol-bom verifier --editorconfig --", "language": "system"}
for cle, valeur in attendu.items():
    if c.get(cle) != valeur:
        sys.exit(f".pre-commit-hooks.yaml: {cle} is {c.get(cle)!r}, not {valeur!r}")
if c.get("types", ["file"]) != ["file"]:
    sys.exit(".pre-commit-hooks.yaml: a UTF-16 file would be left out as binary")
FIN
if ! command -v pre-commit >/dev/null; then
    echo "skip the pre-commit framework: not installed (apt-get install pre-commit)"
    exit 0
fi
# The framework takes the hooks from a commit of their repository: the
# sources as they are, committed in a copy.
copie=$tmp/plumerol
mkdir "$copie"
cp "$source/.pre-commit-hooks.yaml" "$copie/"
git -C "$copie" init -q
git -C "$copie" -c user.name=essai -c user.email=essai@example.org add .pre-commit-hooks.yaml
git -C "$copie" -c user.name=essai -c user.email=essai@example.org commit -qm crochets
export PRE_COMMIT_HOME=$tmp/cache-pre-commit
pre-commit validate-manifest "$copie/.pre-commit-hooks.yaml" || echec "pre-commit validate-manifest"
d=$tmp/cadre
depot "$d"
printf 'repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: plumerol-bom\n' \
    "$copie" "$(git -C "$copie" rev-parse HEAD)" >"$d/.pre-commit-config.yaml"
(cd "$d" && pre-commit install >/dev/null) || echec "pre-commit install"
git -C "$d" add .pre-commit-config.yaml .editorconfig a.txt b.ps1 -- "-d e.txt"
sortie=$(git -C "$d" commit -qm bon 2>&1) || echec "pre-commit: a commit of wanted files stopped: $sortie"
refuse "$d" c.ps1 '\xFF\xFEa\x00' "utf-16le → non-conforme (voulu : utf-8-bom)" "pre-commit"
refuse "$d" "-d e.txt" '\xEF\xBB\xBFa\n' "avec-signature → non-conforme (voulu : utf-8)" "pre-commit"
echo "ok   the pre-commit framework's hook"
