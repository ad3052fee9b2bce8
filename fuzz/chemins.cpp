// Fuzz target for the path helpers: ExtractFileNameOnly, ExtraisDossier,
// AppendPathDelim, and the signature helpers. The input is any bytes (NUL
// included) taken as a path; it is also cut at its first NUL, or in its
// middle, into a folder part and a name part to build paths from.
//
// Nothing may crash, and the results must agree with each other: the
// folder, a delimiter and the name part make the path again; the name
// without extension comes from the name part alone; adding a delimiter is
// done once; a folder joined to a name gives that folder back.
#include "chemins.h"
#include "plateforme.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Echec(const char* quoi)
{
    std::fprintf(stderr, "chemins: %s\n", quoi);
    std::abort();
}

void Verifie(bool condition, const char* quoi)
{
    if (!condition) {
        Echec(quoi);
    }
}

bool ASeparateur(std::string_view s)
{
    for (char c : s) {
        if (esd::plateforme::EstSeparateur(c)) {
            return true;
        }
    }
    return false;
}

bool CommencePar(std::string_view s, std::string_view debut)
{
    return s.substr(0, debut.size()) == debut;
}

// The name part: what follows the last separator.
std::string_view PartieNom(std::string_view p)
{
    for (std::size_t i = p.size(); i > 0; --i) {
        if (esd::plateforme::EstSeparateur(p[i - 1])) {
            return p.substr(i);
        }
    }
    return p;
}

void VerifieDelimiteur(std::string_view d)
{
    const std::string a = esd::AppendPathDelim(d);
    if (d.empty()) {
        Verifie(a.empty(), "AppendPathDelim of nothing is not empty");
        return;
    }
    Verifie(CommencePar(a, d), "AppendPathDelim changed the folder");
    Verifie(a.size() == d.size() || a.size() == d.size() + 1, "AppendPathDelim added more than one byte");
    Verifie(esd::plateforme::EstSeparateur(a.back()), "AppendPathDelim does not end in a separator");
    Verifie(esd::AppendPathDelim(a) == a, "AppendPathDelim added a second delimiter");
}

void VerifieChemin(std::string_view p)
{
    const std::string dossier = esd::ExtraisDossier(p);
    const std::string sansExtension = esd::ExtractFileNameOnly(p);
    const std::string_view nom = PartieNom(p);

    Verifie(!ASeparateur(sansExtension), "the name without extension holds a separator");
    Verifie(CommencePar(nom, sansExtension), "the name without extension is not the start of the name");
    const std::size_t point = nom.rfind('.');
    Verifie(sansExtension.size() == (point == std::string_view::npos ? nom.size() : point),
            "the name without extension does not stop at the last dot");
    Verifie(esd::ExtractFileNameOnly(nom) == sansExtension, "the folder changed the name without extension");

    Verifie(dossier.size() < p.size() || p.empty(), "the folder is not shorter than the path");
    Verifie(CommencePar(p, dossier), "the folder is not the start of the path");
    if (!dossier.empty()) {
        Verifie(esd::plateforme::EstSeparateur(p[dossier.size()]), "no separator after the folder");
        Verifie(p.substr(dossier.size() + 1) == nom, "the folder and the name do not make the path");
        // Folder, delimiter and name make the path again, unless the folder
        // itself ends in a separator (a doubled one, "a//b").
        if (!esd::plateforme::EstSeparateur(dossier.back())) {
            Verifie(esd::AppendPathDelim(dossier) + std::string(nom) == p,
                    "AppendPathDelim(ExtraisDossier(p)) + name is not p");
        }
    } else {
        // Only a path with no separator, or with just one in front, has none.
        const std::size_t taille = nom.size();
        Verifie(taille == p.size() || taille + 1 == p.size(), "no folder, yet more than one level");
    }

    const std::string signe = esd::UTF8ToUTF8BOM(p);
    Verifie(signe.size() == p.size() + 3 && signe.compare(0, 3, "\xEF\xBB\xBF") == 0 && signe.substr(3) == p,
            "UTF8ToUTF8BOM is not the signature then the text");
    Verifie(esd::UTF8BOMToUTF8(signe) == p, "UTF8BOMToUTF8 does not undo UTF8ToUTF8BOM");
}

void VerifieAssemblage(std::string_view d, std::string_view n)
{
    // A name without separators placed in the folder.
    std::string nom;
    for (char c : n) {
        if (!esd::plateforme::EstSeparateur(c)) {
            nom += c;
        }
    }
    const std::string p = esd::AppendPathDelim(d) + nom;
    Verifie(esd::ExtractFileNameOnly(p) == esd::ExtractFileNameOnly(nom), "the folder changed the file name");
    if (!d.empty() && !esd::plateforme::EstSeparateur(d.back())) {
        Verifie(esd::ExtraisDossier(p) == d, "ExtraisDossier does not give back the folder joined to a name");
    }
    VerifieChemin(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    const std::string_view p(reinterpret_cast<const char*>(donnees), taille);
    VerifieDelimiteur(p);
    VerifieChemin(p);
    const std::size_t nul = p.find('\0');
    const std::size_t coupe = nul != std::string_view::npos ? nul : p.size() / 2;
    const std::string_view d = p.substr(0, coupe);
    const std::string_view n = p.substr(coupe < p.size() ? coupe + 1 : coupe);
    VerifieDelimiteur(d);
    VerifieAssemblage(d, n);
    return 0;
}
