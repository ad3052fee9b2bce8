# Sourced by the scripts that build a library from Debian 12's own source
# packages (scripts/toolchain-windows, scripts/qscintilla-linux). The source
# packages come through a private apt source list and lists folder, signed by
# the Debian archive keyring the system already trusts; the system's apt
# configuration is not touched. The caller sets "travail" (a scratch folder)
# and defines "dit" (progress on standard error).

# Downloads the source packages named NAME=VERSION into $travail.
sources() {
    local liste="$travail/apt"
    mkdir -p "$liste/sources.list.d" "$liste/lists/partial" "$liste/archives/partial"
    cat >"$liste/sources.list.d/debian-src.sources" <<'FIN'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
FIN
    local o=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$liste/sources.list.d"
             -o "Dir::State::Lists=$liste/lists" -o "Dir::Cache=$liste"
             -o APT::Sandbox::User=root)
    dit "fetching the source packages $*"
    apt-get "${o[@]}" -qq update >&2
    (cd "$travail" && apt-get "${o[@]}" -qq source --download-only "$@" >&2)
}

# Unpacks the orig tarball of PACKAGE VERSION into DEST and applies the
# Debian patches of its series, except those named in the array
# patches_exclus (Debian's own packaging matters, or what we do not build),
# then the patches of ours given after DEST, in order. Its debian/ folder
# ends up in $travail/debian-PACKAGE/debian.
deballe() {
    local paquet=$1 version=$2 dest=$3
    shift 3
    local amont=${version%-*}
    mkdir -p "$dest" "$travail/debian-$paquet"
    tar xf "$travail/${paquet}_${amont}.orig.tar."* -C "$dest" --strip-components=1
    if [[ -f "$travail/${paquet}_${version}.diff.gz" ]]; then
        # A package in the old source format (pcre2): one diff brings debian/
        # and Debian's changes to the upstream files alike, applied whole as
        # dpkg-source would.
        gzip -dc "$travail/${paquet}_${version}.diff.gz" | patch -d "$dest" -p1 --batch --quiet >&2
        mv "$dest/debian" "$travail/debian-$paquet/debian"
    else
        tar xf "$travail/${paquet}_${version}.debian.tar.xz" -C "$travail/debian-$paquet"
    fi
    local p serie="$travail/debian-$paquet/debian/patches/series"
    [[ -f "$serie" ]] || serie=/dev/null
    while read -r p _; do
        [[ -z "$p" || "$p" == \#* ]] && continue
        if printf '%s\n' "${patches_exclus[@]}" | grep -qxF "$p"; then
            dit "$paquet: not applying $p (of no use to this build)"
            continue
        fi
        patch -d "$dest" -p1 --batch --quiet <"$travail/debian-$paquet/debian/patches/$p" >&2
    done <"$serie"
    for p in "$@"; do
        dit "$paquet: applying $(basename "$p")"
        patch -d "$dest" -p1 --batch --forward --quiet <"$p" >&2
    done
}
