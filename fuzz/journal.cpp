// Fuzz target for the recovery journal's reader: Orphelins, Reconstruit and
// Abandonne, on a set left in a temporary recovery folder as a killed copy
// leaves it (its lock file, not held, and its journal), with a base of no
// file or of a small file written here.
//
// Input: six bytes, the base file's bytes, then the edits.
//   0  the base, % 8: 0-1 no file (an empty path); 2 a file that is gone;
//      3, 4, 5 a file whose size, date or digest is not the head's; 6-7 the
//      file as the head says
//   1  the head's flags byte, every bit as it is (the high four name the
//      encoding a decoded base is read from)
//   2  the head's Debut: below 0xF8 its value % 8, else just below 2^32
//   3  the journal's generation (low half), and where another generation
//      of the same set lies (high half, see AutreGeneration)
//   4  how that other generation is made
//   5  the base file's length, its bytes following (taken whatever the base,
//      so that changing the base leaves the edits where they were)
// then, up to the end, edits: a byte whose value % 8 says which, and its
// operands (EcrisEditions). Most are whole frames with correct lengths and
// digests, at positions inside the text, so that the reader goes deep;
// some hold a payload no edit has, a position or length out of the text,
// or are torn or damaged, as a kill or a bad disk leaves them.
//
// Checked on every input, against a plain reading of the journal's bytes
// (LisEditions) and a replay of its edits onto a std::string (Rejoue):
// - Orphelins offers the set, and Abandonne then leaves the folder empty;
// - Reconstruit's state is the reference's: the base changed when its file
//   is gone or differs from the head, unreadable when Debut is past the
//   text's end or an edit does not fit the text, else recovered;
// - recovered, its text is the reference's, its count of edits that of the
//   whole valid frames before the first that is not, the frames it carries
//   over exactly their bytes, and its base the head's;
// - the newest generation whose head is whole counts: another generation
//   beside the journal, older and whole or newer and damaged, changes
//   nothing.
#include "dossier_temporaire.h"
#include "finsdeligne.h"
#include "plateforme.h"
#include "recuperation.h"
#include "texte.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace pf = esd::plateforme;

constexpr std::string_view Marque = "PLMRJRN1";
constexpr std::string_view Id = "0123456789abcdef";

std::string racine;
std::string dossier;   // the recovery folder
std::string cheminBase;

[[noreturn]] void Echec(const char* quoi)
{
    std::fprintf(stderr, "journal: %s\n", quoi);
    std::abort();
}

void Verifie(bool condition, const char* quoi)
{
    if (!condition) {
        Echec(quoi);
    }
}

void Nettoie()
{
    for (const std::string& nom : pf::NomsDansDossier(dossier)) {
        unlink((dossier + "/" + nom).c_str());
    }
    rmdir(dossier.c_str());
    unlink(cheminBase.c_str());
    rmdir(racine.c_str());
}

void Depose(const std::string& chemin, std::string_view octets)
{
    const int fd = open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Echec("cannot write a file of the set");
    }
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = write(fd, octets.data() + fait, octets.size() - fait);
        if (n <= 0) {
            Echec("cannot write a file of the set");
        }
        fait += static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string NomJournal(std::uint64_t generation)
{
    return dossier + "/" + std::string(Id) + "." + std::to_string(generation) + ".journal";
}

// Little-endian, as the journal stores its numbers.
void Ajoute32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void Ajoute64(std::string& s, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

std::uint64_t Lu(std::string_view s, std::size_t octets)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < octets; ++i) {
        v |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    }
    return v;
}

// A frame: the payload's length, its digest seeded with that length, and
// the payload.
std::string Trame(std::string_view charge)
{
    const auto n = static_cast<std::uint32_t>(charge.size());
    std::string t;
    Ajoute32(t, n);
    Ajoute64(t, esd::Condense(charge, n));
    t.append(charge);
    return t;
}

std::string ChargeTete(unsigned char drapeaux, std::uint32_t debut, std::int64_t taille, std::int64_t date,
                       std::uint64_t condensat, std::string_view chemin)
{
    std::string c(1, 'B');
    c.push_back(static_cast<char>(drapeaux));
    Ajoute32(c, debut);
    Ajoute64(c, static_cast<std::uint64_t>(taille));
    Ajoute64(c, static_cast<std::uint64_t>(date));
    Ajoute64(c, condensat);
    c.append(chemin);
    return c;
}

std::string ChargeInsertion(std::uint64_t position, std::string_view texte)
{
    std::string c(1, 'I');
    Ajoute64(c, position);
    c.append(texte);
    return c;
}

std::string ChargeSuppression(std::uint64_t position, std::uint64_t longueur)
{
    std::string c(1, 'S');
    Ajoute64(c, position);
    Ajoute64(c, longueur);
    return c;
}

// ---------------------------------------------------------------------------
// The reference: the journal's format and its edits, read the plain way.

bool EditionValide(std::string_view charge)
{
    switch (charge[0]) {
    case 'I': return charge.size() >= 9;
    case 'S': return charge.size() == 17;
    case 'F': return charge.size() == 2 && static_cast<unsigned char>(charge[1]) <= 2;
    default: return false;
    }
}

struct Editions {
    std::vector<std::string> charges;
    std::size_t octets = 0;   // the bytes of those frames, from the first
};

// The frames after the head, up to the first that is not whole or not an
// edit.
Editions LisEditions(std::string_view s)
{
    Editions e;
    std::size_t i = 0;
    while (s.size() - i >= 12) {
        const std::uint64_t n = Lu(s.substr(i), 4);
        if (n == 0 || n >= (std::uint64_t{1} << 31) || n > s.size() - i - 12) {
            break;
        }
        const std::string_view charge = s.substr(i + 12, n);
        if (esd::Condense(charge, n) != Lu(s.substr(i + 4), 8) || !EditionValide(charge)) {
            break;
        }
        e.charges.emplace_back(charge);
        i += 12 + n;
        e.octets = i;
    }
    return e;
}

// One valid edit onto t; false when it does not fit the text.
bool Applique(std::string& t, std::string_view charge)
{
    if (charge[0] == 'F') {
        t = esd::ConvertitFins(t, static_cast<esd::FinDeLigne>(charge[1]));
        return true;
    }
    const std::uint64_t position = Lu(charge.substr(1), 8);
    if (position > t.size()) {
        return false;
    }
    if (charge[0] == 'I') {
        t.insert(position, charge.substr(9));
        return true;
    }
    const std::uint64_t longueur = Lu(charge.substr(9), 8);
    if (longueur > t.size() - position) {
        return false;
    }
    t.erase(position, longueur);
    return true;
}

// The text at the start of the edits, from the base file's bytes as the
// head's flags say they became the editor's; nothing when Debut is past it.
std::optional<std::string> TexteDeBase(std::string_view octets, unsigned char drapeaux, std::uint32_t debut)
{
    std::string t(octets);
    const auto encodage = static_cast<esd::Encodage>(drapeaux >> 4);
    if ((drapeaux & 2) && encodage != esd::Encodage::Utf8) {
        // Decoded from the encoding the high bits name; one unknown is not
        // read at all.
        if ((drapeaux >> 4) > static_cast<unsigned>(esd::Encodage::Iso885915)) {
            return std::nullopt;
        }
        esd::PertesDecodage pertes;
        t = esd::DecodeEn(encodage, octets, pertes);
    } else if (drapeaux & 2) {
        t = esd::DecodeFichier(octets);
        if (!(drapeaux & 4)) {
            t = esd::ConvertitFins(t, esd::FinDeLigne::CrLf);
        }
    }
    if (debut > t.size()) {
        return std::nullopt;
    }
    t.erase(0, debut);
    return t;
}

// ---------------------------------------------------------------------------
// The input, read a byte at a time; 0 once it is used up.

class Entree {
public:
    Entree(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool Fini() const { return i_ >= n_; }
    unsigned Octet() { return i_ < n_ ? d_[i_++] : 0; }
    std::string_view Octets(std::size_t n)
    {
        n = std::min(n, n_ - std::min(i_, n_));
        const std::string_view s(reinterpret_cast<const char*>(d_) + i_, n);
        i_ += n;
        return s;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t i_ = 0;
};

// A position in a text of longueur bytes, most often inside it, sometimes
// past its end or near the bounds of the integers.
std::uint64_t Position(Entree& in, std::uint64_t longueur)
{
    const unsigned haut = in.Octet();
    const unsigned q = haut << 8 | in.Octet();
    if (q < 0xFF00) {
        return q % (longueur + 1);
    }
    const std::uint64_t bords[] = {longueur + 1, longueur + 2, ~std::uint64_t{0}, std::uint64_t{1} << 63,
                                   std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + longueur};
    return bords[(q & 0xFF) % std::size(bords)];
}

// The edits, written as frames after the head. modele follows the text as
// the edits meant to be whole leave it, so that positions land inside it;
// whether they really are whole is for the reference to tell from the
// bytes.
std::string EcrisEditions(Entree& in, std::string modele)
{
    std::string j;
    while (!in.Fini()) {
        const unsigned sorte = in.Octet() % 8;
        std::string charge;
        if (sorte <= 2) {
            const std::uint64_t position = Position(in, modele.size());
            charge = ChargeInsertion(position, in.Octets(in.Octet() % 64));
        } else if (sorte <= 4) {
            const std::uint64_t position = Position(in, modele.size());
            const unsigned l = in.Octet();
            const std::uint64_t reste = position <= modele.size() ? modele.size() - position : 0;
            std::uint64_t longueur = l % (reste + 1);
            if (l >= 0xF0) {
                const std::uint64_t bords[] = {reste + 1, ~std::uint64_t{0}, ~std::uint64_t{0} - position + 1,
                                               std::uint64_t{1} << 63};
                longueur = bords[l % std::size(bords)];
            }
            charge = ChargeSuppression(position, longueur);
        } else if (sorte == 5) {
            // 3 and above: a kind of break no copy writes.
            const unsigned f = in.Octet();
            charge = {'F', static_cast<char>(f % 4 == 3 ? f : f % 4)};
        } else if (sorte == 6) {
            // Whole, with any payload: another letter, too short, too long.
            j += Trame(in.Octets(in.Octet() % 40));
            continue;
        } else {
            const unsigned d = in.Octet();
            std::string t = Trame(ChargeInsertion(0, "abc"));
            switch (d % 4) {
            case 0:   // bytes as they are
                j += in.Octets(in.Octet() % 32);
                break;
            case 1:   // cut short
                j += t.substr(0, (d >> 2) % t.size());
                break;
            case 2:   // a bit changed in the length, the digest or the payload
                t[(d >> 2) % t.size()] ^= static_cast<char>(1 << (in.Octet() % 8));
                j += t;
                break;
            default: {  // a length that is no frame's, or not this one's
                const std::uint32_t longueurs[] = {0, std::uint32_t{1} << 31, ~std::uint32_t{0}, 4096};
                const std::uint32_t n = longueurs[(d >> 2) % std::size(longueurs)];
                for (int i = 0; i < 4; ++i) {
                    t[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
                }
                j += t;
            }
            }
            continue;
        }
        j += Trame(charge);
        if (EditionValide(charge)) {
            std::string suite = modele;
            if (Applique(suite, charge)) {
                modele = std::move(suite);
            }
        }
    }
    return j;
}

// The other generation of the set, beside the journal: older and whole
// (left by a kill after the newer one was written), or newer with a head
// that is not whole (a kill while it was written). Each holds an edit that
// would show if it were read instead.
void AutreGeneration(unsigned position, unsigned facon, std::uint64_t generation)
{
    if (position == 0) {
        return;
    }
    const std::string edition = Trame(ChargeInsertion(0, "autre generation"));
    if (position == 1 && generation > 0) {
        const std::string tete = std::string(Marque) + Trame(ChargeTete(6, 0, 0, 0, 0, ""));
        Depose(NomJournal(facon % generation), tete + edition);
        return;
    }
    std::string tete = std::string(Marque);
    std::string charge = ChargeTete(6, 0, 0, 0, 0, "");
    std::string t = Trame(charge);
    switch (facon % 5) {
    case 0:   // cut short
        tete = (tete + t).substr(0, (facon >> 3) % (tete.size() + t.size()));
        break;
    case 1:   // a bit changed in the frame
        t[(facon >> 3) % t.size()] ^= static_cast<char>(1 << ((facon >> 5) % 8));
        tete += t;
        break;
    case 2:   // another mark
        tete = "PLMRJRN2" + t;
        break;
    case 3:   // whole, but no base
        charge[0] = 'b';
        tete += Trame(charge);
        break;
    default:  // whole, too short for a base
        tete += Trame(std::string_view(charge).substr(0, 29));
        break;
    }
    Depose(NomJournal(generation + 1 + (position + facon) % 12), tete + edition);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string modele = DossierTemporaireFuzz();
    if (modele.empty()) {
        Echec("cannot make the temporary folder");
    }
    racine = modele;
    dossier = racine + "/recuperation";
    cheminBase = racine + "/base.txt";
    if (mkdir(dossier.c_str(), 0700) != 0) {
        Echec("cannot make the recovery folder");
    }
    std::atexit(Nettoie);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    Entree in(donnees, taille);
    const unsigned sorteBase = in.Octet() % 8;
    const auto drapeaux = static_cast<unsigned char>(in.Octet());
    const unsigned d = in.Octet();
    const std::uint32_t debut = d < 0xF8 ? d % 8 : ~std::uint32_t{0} - (d & 7);
    const unsigned generations = in.Octet();
    const unsigned facon = in.Octet();
    const std::string octetsBase(in.Octets(in.Octet()));

    // The base file, and the head that describes it, wrong as the input says.
    const bool avecFichier = sorteBase >= 2;
    std::int64_t tailleTete = 0;
    std::int64_t dateTete = 0;
    std::uint64_t condensatTete = 0;
    unlink(cheminBase.c_str());
    if (avecFichier) {
        Depose(cheminBase, octetsBase);
        const pf::IdentiteFichier id = pf::IdentiteDe(cheminBase);
        Verifie(id.Taille == static_cast<std::int64_t>(octetsBase.size()), "the base file is not as written");
        tailleTete = id.Taille + (sorteBase == 3);
        dateTete = id.Date + (sorteBase == 4);
        condensatTete = esd::Condense(octetsBase) ^ (sorteBase == 5);
        if (sorteBase == 2) {
            unlink(cheminBase.c_str());
        }
    }
    const std::string chemin = avecFichier ? cheminBase : "";
    const std::string octets = avecFichier ? octetsBase : "";

    // What the editor held at the base; the edits are written against it.
    // A base whose frames hold the whole text (kept before an in-place
    // save) is never read back: its text starts empty, whatever its file.
    const bool texteEntier = (drapeaux & 8) != 0;
    const std::optional<std::string> texteBase = TexteDeBase(texteEntier ? "" : octets, drapeaux, debut);
    const std::string tete =
        std::string(Marque) + Trame(ChargeTete(drapeaux, debut, tailleTete, dateTete, condensatTete, chemin));
    const std::string editions = EcrisEditions(in, texteBase.value_or(""));

    const std::uint64_t generation = generations % 16;
    Depose(dossier + "/" + std::string(Id) + ".verrou", "");
    Depose(NomJournal(generation), tete + editions);
    AutreGeneration((generations >> 4) % 3, facon, generation);

    // What the reference expects.
    const Editions lues = LisEditions(editions);
    esd::EtatReconstruction attendu = esd::EtatReconstruction::Illisible;
    std::string texte;
    if (!texteEntier && sorteBase >= 2 && sorteBase <= 5) {
        attendu = esd::EtatReconstruction::BaseChangee;
    } else if (texteBase) {
        texte = *texteBase;
        attendu = esd::EtatReconstruction::Recupere;
        for (const std::string& charge : lues.charges) {
            if (!Applique(texte, charge)) {
                attendu = esd::EtatReconstruction::Illisible;
                break;
            }
        }
    }

    std::vector<esd::Orphelin> orphelins = esd::Orphelins(dossier);
    Verifie(orphelins.size() == 1 && orphelins[0].Id == Id, "Orphelins did not offer the set, alone");
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    Verifie(r.Etat == attendu, "the state differs from the reference's");
    if (r.Etat != esd::EtatReconstruction::Illisible) {
        Verifie(r.CheminDocument == chemin, "the document's path is not the head's");
    }
    if (r.Etat == esd::EtatReconstruction::Recupere) {
        Verifie(r.Texte == texte, "the text differs from the reference's replay");
        Verifie(r.Operations == lues.charges.size(), "not as many edits as whole valid frames before the first that is not");
        Verifie(r.Enregistrements == std::string_view(editions).substr(0, lues.octets),
                "the frames carried over are not those replayed");
        Verifie(r.AvecSignature == ((drapeaux & 1) != 0) && r.Base.AvecSignature == r.AvecSignature,
                "the signature is not the head's");
        Verifie(r.Base.Chemin == chemin && r.Base.Taille == tailleTete && r.Base.Date == dateTete &&
                    r.Base.Condensat == condensatTete && r.Base.Debut == debut,
                "the base is not the head's");
        Verifie(r.Base.Decodee == ((drapeaux & 2) != 0) && r.Base.FinsEnCrLf == ((drapeaux & 6) == 2) &&
                    r.Base.TexteEntier == texteEntier &&
                    static_cast<unsigned>(r.Base.Source) == static_cast<unsigned>(drapeaux >> 4),
                "the base's decoding is not the head's");
    }

    esd::Abandonne(std::move(orphelins[0]));
    Verifie(pf::NomsDansDossier(dossier).empty(), "Abandonne left files of the set");
    return 0;
}
