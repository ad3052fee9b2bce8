/*
 * Splits and rebuilds paths as plain UTF-8 bytes, leaving the notion of a separator and the
 * folder, environment and executable queries to plateforme. Most path functions rest on
 * DernierSeparateur, the configuration folder included. The provisional names form a pair:
 * NomProvisoire builds one around a mark from MarqueProvisoire, and EstNomProvisoireDe rebuilds a
 * model through both to recognise it, so their layouts must change together. The Windows rules use
 * their own separator test and give the same answer on any system. No state is kept between calls.
 */
#include "chemins.h"

#include <algorithm>

#include "plateforme.h"

namespace esd {

namespace {

// Position of the last path separator of this system, or npos.
std::size_t DernierSeparateur(std::string_view chemin)
{
    // i stays one past the byte examined, so the unsigned index never goes below zero and an empty
    // path falls through to npos.
    for (std::size_t i = chemin.size(); i > 0; --i) {
        if (plateforme::EstSeparateur(chemin[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// The result is a view into Chemin and must not outlive the string behind it.
std::string_view ExtraisNom(std::string_view Chemin)
{
    std::size_t sep = DernierSeparateur(Chemin);
    return sep == std::string_view::npos ? Chemin : Chemin.substr(sep + 1);
}

std::string ExtractFileNameOnly(std::string_view Chemin)
{
    std::string_view nom = ExtraisNom(Chemin);
    // The folder is already gone, so a dot in a folder name cannot cut here. "a.tar.gz" gives
    // "a.tar", and ".profil" gives an empty string.
    std::size_t point = nom.rfind('.');
    return std::string(point == std::string_view::npos ? nom : nom.substr(0, point));
}

std::string ExtraisDossier(std::string_view Chemin)
{
    std::size_t sep = DernierSeparateur(Chemin);
    if (sep == std::string_view::npos || sep == 0) {
        return {};
    }
    return std::string(Chemin.substr(0, sep));
}

std::string NomProvisoire(std::string_view Chemin, std::string_view Marque)
{
    const std::string_view nom = ExtraisNom(Chemin);
    // The 2 counts the two dots. A mark that leaves no room for even one byte of the name gives an
    // empty result too.
    if (nom.empty() || Marque.size() + 2 >= LongueurNomMax) {
        return {};
    }
    // With the 17 bytes of a MarqueProvisoire mark, 255 - 17 - 2 leaves 236 bytes for the name; a
    // shorter name is kept whole.
    std::size_t garde = std::min(nom.size(), LongueurNomMax - Marque.size() - 2);
    // Never half a character: a cut sequence would make a name that Windows
    // refuses and that shows as garbage elsewhere.
    while (garde > 0 && garde < nom.size() && (static_cast<unsigned char>(nom[garde]) & 0xC0) == 0x80) {
        --garde;
    }
    // The folder part keeps its separator, so the new name lands in the same folder: "d/a.txt"
    // with mark "m" gives "d/.a.txt.m".
    std::string resultat(Chemin.substr(0, Chemin.size() - nom.size()));
    resultat += '.';
    resultat += nom.substr(0, garde);
    resultat += '.';
    resultat += Marque;
    return resultat;
}

namespace {

constexpr std::string_view PrefixeEtendu = "\\\\?\\";

bool EstSeparateurWindows(char c)
{
    return c == '\\' || c == '/';
}

// UTF-16 units of a UTF-8 string: one per character, two beyond U+FFFF.
std::size_t UnitesUtf16(std::string_view texte)
{
    std::size_t n = 0;
    for (unsigned char c : texte) {
        // Continuation bytes are skipped and the lead byte alone counts. A lead of F0 or more
        // starts a four-byte character, which UTF-16 writes as a surrogate pair.
        if ((c & 0xC0) != 0x80) {
            n += c >= 0xF0 ? 2 : 1;
        }
    }
    return n;
}

}  // namespace

bool NomDetourneParWindows(std::string_view Chemin)
{
    std::string_view reste = Chemin;
    if (reste.starts_with(PrefixeEtendu)) {
        reste.remove_prefix(PrefixeEtendu.size());
    }
    const bool partage = (reste.size() >= 2 && EstSeparateurWindows(reste[0]) && EstSeparateurWindows(reste[1])) ||
                         (Chemin.starts_with(PrefixeEtendu) && reste.starts_with("UNC\\"));
    if (!partage && reste.size() >= 2 && reste[1] == ':' &&
        ((reste[0] >= 'A' && reste[0] <= 'Z') || (reste[0] >= 'a' && reste[0] <= 'z'))) {
        // Only this one colon is excused: "C:\a.txt" passes, while "C:\a.txt:b" still holds a
        // colon afterwards and is reported.
        reste.remove_prefix(2);
    }
    if (reste.find(':') != std::string_view::npos) {
        return true;
    }
    std::size_t debut = reste.size();
    while (debut > 0 && !EstSeparateurWindows(reste[debut - 1])) {
        --debut;
    }
    const std::string_view dernier = reste.substr(debut);
    // Only the last component is examined. A path ending in a separator has an empty one and
    // passes; one ending in ".." is reported.
    return !dernier.empty() && (dernier.back() == '.' || dernier.back() == ' ');
}

std::string FormeEtendue(std::string_view CheminComplet)
{
    const std::string_view c = CheminComplet;
    if (UnitesUtf16(c) < LongueurCheminCourt || c.starts_with(PrefixeEtendu) || c.starts_with("\\\\.\\")) {
        return std::string(c);
    }
    // The backslash is required because Windows takes what follows "\\?\" literally, without
    // turning "/" into a separator. "C:/a" and "C:a" therefore come back unchanged.
    if (c.size() >= 3 && c[1] == ':' && c[2] == '\\' &&
        ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'))) {
        return std::string(PrefixeEtendu) + std::string(c);
    }
    if (c.starts_with("\\\\")) {
        // substr(1) drops one of the two leading backslashes and the other follows "UNC":
        // "\\srv\part" becomes "\\?\UNC\srv\part".
        return std::string(PrefixeEtendu) + "UNC" + std::string(c.substr(1));
    }
    return std::string(c);
}

std::string MarqueProvisoire(std::uint64_t Alea)
{
    static constexpr char chiffres[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Mixed first: values that differ in a few low bits give marks that
    // differ everywhere.
    Alea ^= Alea >> 31;
    // The product wraps modulo 2^64, as unsigned arithmetic defines. Zero stays zero through the
    // mixing, giving "plumerol-00000000".
    Alea *= 0x9E3779B97F4A7C15ull;
    Alea ^= Alea >> 29;
    std::string marque = "plumerol-";
    // Eight base-36 digits, lowest first, keep only part of the 64 bits, so two different values
    // can still give the same mark.
    for (int i = 0; i < 8; ++i) {
        marque += chiffres[Alea % 36];
        Alea /= 36;
    }
    return marque;
}

bool EstNomProvisoireDe(std::string_view Chemin, std::string_view Nom)
{
    // Every mark has the length and the prefix of this one; only its last
    // characters vary.
    const std::string modele = MarqueProvisoire(0);
    const std::size_t prefixe = modele.find('-') + 1;
    // Copied into a string because ExtraisNom returns a view into the temporary that NomProvisoire
    // made.
    const std::string attendu(ExtraisNom(NomProvisoire(Chemin, modele)));
    // Sizes are compared first, so the subtractions below cannot wrap. For "a.txt" the model is
    // ".a.txt.plumerol-00000000", 24 bytes: the first 16 must be equal, and the last 8 need only
    // be digits or lowercase letters.
    if (attendu.empty() || Nom.size() != attendu.size() ||
        Nom.substr(0, Nom.size() - modele.size() + prefixe) != std::string_view(attendu).substr(0, attendu.size() - modele.size() + prefixe)) {
        return false;
    }
    return Nom.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", Nom.size() - modele.size() + prefixe) ==
           std::string_view::npos;
}

std::string AppendPathDelim(std::string_view Dossier)
{
    std::string resultat(Dossier);
    if (resultat.empty()) {
        return resultat;
    }
    bool termine = plateforme::EstDelimiteur(resultat.back());
    if (!termine) {
        resultat += plateforme::Delimiteur;
    }
    return resultat;
}

std::string SansDelimiteurFinal(std::string_view Dossier)
{
    std::string d(Dossier);
    // Stopping at one character keeps a root: "/" and "///" both give "/".
    while (d.size() > 1 && plateforme::EstDelimiteur(d.back())) {
        d.pop_back();
    }
    // Only Windows has separators that are not delimiters: a drive's colon.
    if (!d.empty() && plateforme::EstSeparateur(d.back()) && !plateforme::EstDelimiteur(d.back())) {
        d += plateforme::Delimiteur;
    }
    return d;
}

std::string UTF8BOMToUTF8(std::string_view S)
{
    // The size test also keeps substr from throwing on a string shorter than three bytes.
    return S.size() <= BOM.size() ? std::string() : std::string(S.substr(BOM.size()));
}

std::string UTF8ToUTF8BOM(std::string_view S)
{
    std::string resultat;
    resultat.reserve(BOM.size() + S.size());
    resultat.append(BOM);
    resultat.append(S);
    return resultat;
}

bool FileExistsUTF8(const std::string& Nom)
{
    return plateforme::FichierExiste(Nom);
}

bool DirectoryExistsUTF8(const std::string& Nom)
{
    return plateforme::DossierExiste(Nom);
}

bool CreateDirUTF8(const std::string& Nom)
{
    return plateforme::CreeDossier(Nom);
}

std::string GetEnvironmentVariableUTF8(const std::string& Nom)
{
    return plateforme::VariableEnvironnement(Nom);
}

std::string NomApplication()
{
    return ExtractFileNameOnly(plateforme::CheminExecutable());
}

std::string GetAppConfigDirUTF8()
{
    std::string base = plateforme::DossierConfigurationUtilisateur();
    std::string application = NomApplication();
    // Both parts are needed: without the application's name the result would be the base folder
    // shared with other programs. The path is only computed here; no folder is created.
    if (!base.empty() && !application.empty()) {
        return AppendPathDelim(AppendPathDelim(base) + application);
    }
    // No per-user folder: settings live beside the executable. Kept up to
    // and including the last separator so that an executable at the top of
    // a drive or of the tree still gives its folder.
    std::string executable = plateforme::CheminExecutable();
    std::size_t sep = DernierSeparateur(executable);
    if (sep == std::string::npos) {
        return {};
    }
    return AppendPathDelim(executable.substr(0, sep + 1));
}

void CreeDossierConfigurationBase()
{
    const std::string base = plateforme::DossierConfigurationUtilisateur();
    // A failed creation is not reported, and the application's own folder inside the base is not
    // created here.
    if (!base.empty() && !plateforme::DossierExiste(base)) {
        plateforme::CreeDossier(base);
    }
}

std::string DossierUtilisateur()
{
    return plateforme::DossierPersonnel();
}

namespace {

// The length of the UTF-8 character that starts at s[i] (1 for a byte that
// starts none, so that every byte is consumed).
std::size_t LongueurCaractere(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut short by the end of the string counts as a single byte, so the caller never
    // steps past the end.
    if (i + n > s.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

}  // namespace

bool CorrespondAuMotif(std::string_view Nom, std::string_view Motif, bool casse)
{
    const auto Egaux = [casse](char a, char b) {
        // Only A to Z are folded, so "É" and "é" stay different even without casse.
        const auto minuscule = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return casse ? a == b : minuscule(a) == minuscule(b);
    };
    // Greedy with one point of return, the last "*": linear in practice,
    // never exponential.
    std::size_t n = 0, m = 0;
    // etoile is the last "*" seen and reprise the place in Nom where the text after it is being
    // tried. For "abcb" against "*b", the b at 1 matches but leaves "cb" over, so reprise moves to
    // 2, then 3, where the last b ends both.
    std::size_t etoile = std::string_view::npos, reprise = 0;
    while (n < Nom.size()) {
        if (m < Motif.size() && Motif[m] == '*') {
            etoile = m++;
            reprise = n;
        } else if (m < Motif.size() && Motif[m] == '?') {
            ++m;
            n += LongueurCaractere(Nom, n);
        } else if (m < Motif.size() && Egaux(Motif[m], Nom[n])) {
            ++m;
            ++n;
        } else if (etoile != std::string_view::npos) {
            m = etoile + 1;
            // The star swallows a whole character, so that a "?" after it does not start in the
            // middle of one.
            reprise += LongueurCaractere(Nom, reprise);
            n = reprise;
        } else {
            return false;
        }
    }
    // Stars left over stand for nothing, so an empty name matches "*" as well as an empty pattern.
    while (m < Motif.size() && Motif[m] == '*')
        ++m;
    return m == Motif.size();
}

}  // namespace esd
