#!/usr/bin/env python3
# plumerol-bom convertir, as built, against Python's codecs and iconv on the
# same bytes: where both of them convert, the file must get the very bytes
# they give (our signature aside); where both refuse, it must be refused,
# untouched, at the offset they name. The few cases where we choose
# otherwise on purpose are checked for what we choose, and said.
#   test_conversion.py PLUMEROL_BOM
import os
import random
import re
import subprocess
import sys
import tempfile

bom = sys.argv[1]
BOM = b"\xef\xbb\xbf"
echecs = []


def reference_python(octets, codec):
    """The UTF-8 Python gives, or the offset its strict decoder stops at."""
    try:
        return octets.decode(codec).encode("utf-8"), None
    except UnicodeDecodeError as e:
        return None, e.start


def reference_iconv(octets, nom):
    """The UTF-8 iconv gives, or the offset it names (None when it names
    none, as for a character cut by the end)."""
    r = subprocess.run(["iconv", "-f", nom, "-t", "UTF-8"], input=octets, capture_output=True)
    if r.returncode == 0:
        return r.stdout, None
    m = re.search(rb"at position (\d+)", r.stderr)
    return None, int(m.group(1)) if m else -1


def convertit(dossier, nom, octets, options):
    chemin = os.path.join(dossier, nom)
    with open(chemin, "wb") as f:
        f.write(octets)
    r = subprocess.run([bom, "convertir", *options, chemin], capture_output=True)
    with open(chemin, "rb") as f:
        return r.returncode, f.read(), r.stdout.decode("utf-8", "replace")


def verifie(nom, condition, detail):
    if not condition:
        echecs.append(f"{nom}: {detail}")


# (name, bytes, Python codec, iconv name, --depuis value or None)
cas = []
texte = "a\nb\r\nc\rd é € œ – ” \u00a0 ĳ 日本 \U0001f600 \U0010fffd \ufeff fin\n"
for codec, nom_iconv, marque in [("utf-16-le", "UTF-16", b"\xff\xfe"), ("utf-16-be", "UTF-16", b"\xfe\xff"),
                                 ("utf-32-le", "UTF-32", b"\xff\xfe\x00\x00"), ("utf-32-be", "UTF-32", b"\x00\x00\xfe\xff")]:
    cas.append((f"{codec} texte", marque + texte.encode(codec), codec[:6], nom_iconv, None))
    cas.append((f"{codec} vide", marque, codec[:6], nom_iconv, None))
    # Random characters of every plane, surrogates left out, a long text
    # read in several pieces.
    alea = random.Random(codec)
    points = [alea.choice([alea.randrange(0x20, 0x80), alea.randrange(0x80, 0xD800), alea.randrange(0xE000, 0x10000),
                           alea.randrange(0x10000, 0x110000)]) for _ in range(700000)]
    cas.append((f"{codec} au hasard", marque + "".join(map(chr, points)).encode(codec), codec[:6], nom_iconv, None))
# What the strict decoders refuse, at an offset they name.
cas += [
    ("utf-16le basse seule", b"\xff\xfea\x00\x00\xdcb\x00", "utf-16", "UTF-16", None),
    ("utf-16be haute seule", b"\xfe\xff\x00a\xd8\x3d\x00b", "utf-16", "UTF-16", None),
    ("utf-16le haute a la fin", b"\xff\xfea\x00\x3d\xd8", "utf-16", "UTF-16", None),
    ("utf-16le octet impair", b"\xff\xfea\x00b", "utf-16", "UTF-16", None),
    ("utf-16le basse seule loin", b"\xff\xfe" + "x".encode("utf-16-le") * 600000 + b"\x00\xdc", "utf-16", "UTF-16", None),
    ("utf-32le au-dela de 10ffff", b"\xff\xfe\x00\x00\x00\x00\x11\x00", "utf-32", "UTF-32", None),
    ("utf-32be substitut", b"\x00\x00\xfe\xff\x00\x00\xd8\x00", "utf-32", "UTF-32", None),
    ("utf-32le coupe", b"\xff\xfe\x00\x00a\x00\x00\x00b\x00", "utf-32", "UTF-32", None),
]
# The 8-bit encodings, every byte but 0 (and the five that Windows-1252
# leaves undefined, which both references refuse), the bytes not UTF-8.
tous = bytes(range(1, 256))
indefinis = b"\x81\x8d\x8f\x90\x9d"
cas += [
    ("windows-1252", bytes(b for b in tous if b not in indefinis) + b"\r\n", "cp1252", "CP1252", "windows-1252"),
    ("iso-8859-1", tous, "latin-1", "ISO-8859-1", "iso-8859-1"),
    ("iso-8859-15", tous, "iso8859-15", "ISO-8859-15", "iso-8859-15"),
    ("windows-1252 accents", "Déjà l'été : 5 € – « œuvre »\r\n".encode("cp1252") * 50000, "cp1252", "CP1252",
     "windows-1252"),
]

with tempfile.TemporaryDirectory() as dossier:
    for i, (nom, octets, codec, nom_iconv, depuis) in enumerate(cas):
        py, py_ou = reference_python(octets, codec)
        ic, ic_ou = reference_iconv(octets, nom_iconv)
        options = ["--depuis", depuis] if depuis else []
        if py is not None and ic is not None:
            verifie(nom, py == ic, "Python and iconv disagree")
            # A UTF-16 or UTF-32 file had a mark: signed unless told.
            signe = depuis is None
            for sans in (False, True) if signe else (False,):
                code, apres, sortie = convertit(dossier, f"{i}{sans}", octets, options + (["--sans-bom"] if sans else []))
                attendu = py if sans or not signe else BOM + py
                verifie(nom, code == 0, f"exit {code}: {sortie}")
                verifie(nom, apres == attendu, f"bytes differ from the references{' (--sans-bom)' if sans else ''}")
        elif py is None and ic is None:
            code, apres, sortie = convertit(dossier, str(i), octets, options)
            verifie(nom, code == 2, f"exit {code}, not refused: {sortie}")
            verifie(nom, apres == octets, "a refused file changed")
            ours = re.search(r"à la position (\d+)\)", sortie)
            verifie(nom, ours is not None and int(ours.group(1)) == py_ou, f"offset said: {sortie.strip()}, Python: {py_ou}")
            if ic_ou is not None and ic_ou >= 0:
                verifie(nom, int(ours.group(1)) == ic_ou if ours else False, f"iconv names {ic_ou}: {sortie.strip()}")
        else:
            echecs.append(f"{nom}: the references disagree (Python {py_ou}, iconv {ic_ou}); no verdict")
        print(f"{'FAIL' if echecs and echecs[-1].startswith(nom + ':') else 'ok  '} {nom}")

    # Our choices where the references differ or accept: the undefined
    # bytes of Windows-1252 become their C1 controls (both references
    # refuse them), a U+0000 is refused (both give it).
    code, apres, sortie = convertit(dossier, "indefinis", indefinis, ["--depuis", "windows-1252"])
    verifie("windows-1252 indefinis", reference_python(indefinis, "cp1252")[0] is None
            and reference_iconv(indefinis, "CP1252")[0] is None, "a reference now accepts them")
    verifie("windows-1252 indefinis", code == 0 and apres == indefinis.decode("latin-1").encode("utf-8"),
            f"exit {code}, {apres!r}")
    nul = b"\xff\xfea\x00\x00\x00b\x00"
    code, apres, sortie = convertit(dossier, "nul", nul, [])
    verifie("utf-16le U+0000", code == 2 and apres == nul and "position 4 " in sortie, sortie)
    print("ok   our own choices" if not echecs else "")

for e in echecs:
    print("FAIL:", e, file=sys.stderr)
sys.exit(1 if echecs else 0)
