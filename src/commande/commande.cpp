#include "commande.h"

#include "chemins.h"
#include "document.h"
#include "editorconfig.h"
#include "plateforme.h"
#include "signature.h"
#include "texte.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace commande {

namespace pf = esd::plateforme;

namespace {

const char* const Aide =
    "Usage : plumerol-bom verifier|retirer|ajouter|convertir|conformer [OPTIONS] CHEMIN…\n"
    "\n"
    "  verifier   dit la classe de chaque fichier (vide, utf-32le, utf-32be, utf-16le,\n"
    "             utf-16be, binaire, avec-signature, sans-signature, ascii, pas-utf-8)\n"
    "             et ne change rien ; nomme ceux dont la signature précède « #! »\n"
    "  retirer    retire la signature UTF-8 (EF BB BF) du début des fichiers qui l'ont,\n"
    "             toutes si elle est répétée\n"
    "  ajouter    ajoute la signature aux fichiers UTF-8 et ASCII qui ne l'ont pas ;\n"
    "             refuse les fichiers qui ne sont pas en UTF-8, et ceux qui commencent\n"
    "             par « #! » (le système ne les lancerait plus)\n"
    "  convertir  convertit en UTF-8 les fichiers UTF-16 et UTF-32, avec la signature\n"
    "             s'ils avaient une marque ; laisse tels quels les fichiers UTF-8,\n"
    "             ASCII, vides et binaires ; refuse, avec sa position, ce qui ne se\n"
    "             convertit pas sans perte (une moitié de paire de substitution seule,\n"
    "             un caractère coupé par la fin, un U+0000)\n"
    "  conformer  met chaque fichier dans l'état que ses fichiers .editorconfig\n"
    "             demandent (charset utf-8 ou utf-8-bom) : retire ou ajoute la\n"
    "             signature, convertit l'UTF-16 et l'UTF-32 ; refuse ce qui demanderait\n"
    "             un autre encodage (latin1, utf-16le, utf-16be) ou une perte\n"
    "\n"
    "retirer et ajouter ne changent aucun autre octet : ni les fins de ligne, ni un\n"
    "U+FEFF plus loin ; convertir garde les fins de ligne telles quelles.\n"
    "\n"
    "  -r, --recursif      parcourt les dossiers (les liens symboliques rencontrés ne\n"
    "                      sont pas suivis)\n"
    "  --inclure MOTIF     seulement les fichiers dont le nom correspond (répétable)\n"
    "  --exclure MOTIF     ni les fichiers ni les dossiers dont le nom correspond\n"
    "                      (répétable) ; « * » : n'importe quelle suite, « ? » : un caractère\n"
    "  --essai             dit ce qui changerait, sans rien changer\n"
    "  --garder-date       garde la date de modification de chaque fichier\n"
    "  --attendu avec|sans avec verifier : l'état voulu\n"
    "  --editorconfig      avec verifier : l'état voulu est le charset que donnent les\n"
    "                      fichiers .editorconfig de chaque fichier ; les binaires et\n"
    "                      les fichiers sans charset ne sont pas jugés\n"
    "  --depuis ENCODAGE   avec convertir et conformer : convertit aussi les fichiers\n"
    "                      pas-utf-8 depuis windows-1252, iso-8859-1 ou iso-8859-15\n"
    "                      (sans elle, convertir les ignore et conformer les refuse) ;\n"
    "                      une signature EF BB BF au début reste une signature\n"
    "  --avec-bom          avec convertir : la signature sur chaque fichier converti\n"
    "  --sans-bom          avec convertir : aucune signature\n"
    "  --json              un objet JSON par ligne et par fichier\n"
    "  --sur-place         écrit sur place les fichiers qui ne peuvent pas être remplacés\n"
    "                      (autres liens physiques, dossier fermé, propriétaire...)\n"
    "  --aide              cette aide\n"
    "\n"
    "Codes de sortie : 0 tout est fait ou conforme ; 1 verifier --attendu ou\n"
    "--editorconfig a trouvé des fichiers non conformes ; 2 des fichiers ont été\n"
    "refusés ou ont échoué ; 64 usage.\n";

struct Options {
    std::string Sous;   // verifier, retirer, ajouter, convertir, conformer
    bool Recursif = false;
    std::vector<std::string> Inclure, Exclure;
    bool Essai = false;
    bool GarderDate = false;
    std::optional<bool> Attendu;   // with a signature or without
    bool Json = false;
    bool SurPlace = false;
    // convertir: the encoding of files that are not UTF-8, and the
    // signature wanted (unset: one where the file had a mark).
    std::optional<esd::Encodage> Depuis;
    std::optional<bool> Signature;
    // verifier: the state each file's .editorconfig files want.
    bool EditorConfig = false;
    std::vector<std::string> Chemins;
};

// A signature before "#!" is read as part of the program's name.
constexpr std::string_view RaisonScript = "commence par « #! » : avec une signature devant, le système ne le lancerait plus";

// What became of one file.
struct Resultat {
    std::string Chemin;
    std::string Classe;   // empty when the file could not be read
    // aucune, retiree, ajoutee, convertie, a-retirer, a-ajouter, a-convertir, conforme, non-conforme,
    // refusee, ignoree
    std::string Action;
    std::string Raison;
    bool Refuse = false;
    bool NonConforme = false;
};

std::string Echappe(std::string_view s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                r += u;
            } else {
                r += c;
            }
        }
    }
    return r;
}

std::string EnPlaceTexte(pf::EnPlace raison)
{
    switch (raison) {
    case pf::EnPlace::AutresNoms: return "d'autres liens physiques mènent à ce fichier";
    case pf::EnPlace::DossierFerme: return "son dossier refuse les nouveaux fichiers";
    case pf::EnPlace::PlusDInode: return "plus d'inode libre pour un nouveau fichier";
    case pf::EnPlace::Identite: return "un nouveau fichier ne peut pas recevoir son propriétaire ou ses attributs";
    case pf::EnPlace::MonteSurLui: return "il est monté sur son propre nom";
    case pf::EnPlace::Non: break;
    }
    return {};
}

// How many changed files wait for one flush of their file system, and how
// many bytes at most: each holds two descriptors until then.
constexpr std::size_t FichiersParLot = 200;
constexpr std::uint64_t OctetsParLot = std::uint64_t{256} << 20;

// A file held open while it is read and judged: closed when it is left,
// or handed over to the batch that replaces it.
class Tenue {
public:
    explicit Tenue(pf::Poignee p) : p_(p) {}
    ~Tenue() { pf::Ferme(p_); }
    Tenue(const Tenue&) = delete;
    Tenue& operator=(const Tenue&) = delete;
    pf::Poignee P() const { return p_; }
    pf::Poignee Cede() { return std::exchange(p_, pf::PoigneeInvalide); }

private:
    pf::Poignee p_;
};

esd::plateforme::FaconRemplacement Facon(const Options& o)
{
    esd::plateforme::FaconRemplacement f;
    f.EnPlacePermis = o.SurPlace;
    f.GardeDates = o.GarderDate;
    return f;
}

class Lot {
public:
    Lot(const Options& o, const Sorties& s) : o_(o), s_(s), lot_(Facon(o)) {}

    int Execute()
    {
        for (const std::string& chemin : o_.Chemins)
            Argument(chemin);
        Vide();
        Totaux();
        if (refus_ > 0)
            return Refus;
        return nonConformes_ > 0 ? NonConforme : Reussi;
    }

private:
    void Argument(const std::string& chemin)
    {
        // A name given on the command line is followed when it is a link.
        if (pf::DossierExiste(chemin)) {
            if (!o_.Recursif) {
                Dis({chemin, {}, "ignoree", "dossier (avec -r pour le parcourir)", true, false});
                return;
            }
            Parcourt(chemin);
            return;
        }
        if (pf::FichierExiste(chemin)) {
            Fichier(chemin);
            return;
        }
        Dis({chemin, {}, "refusee", pf::NatureDe(chemin) == pf::Nature::Absent ? "introuvable" : "pas un fichier ordinaire",
             true, false});
    }

    bool Exclu(std::string_view nom) const
    {
        return std::any_of(o_.Exclure.begin(), o_.Exclure.end(),
                           [nom](const std::string& m) { return esd::CorrespondAuMotif(nom, m, pf::CasseDesNomsDistincte()); });
    }
    bool Inclus(std::string_view nom) const
    {
        return o_.Inclure.empty() || std::any_of(o_.Inclure.begin(), o_.Inclure.end(), [nom](const std::string& m) {
                   return esd::CorrespondAuMotif(nom, m, pf::CasseDesNomsDistincte());
               });
    }

    void Parcourt(const std::string& dossier)
    {
        std::vector<std::string> noms = pf::NomsDansDossier(dossier);
        // The same order on every system and every run.
        std::sort(noms.begin(), noms.end());
        for (const std::string& nom : noms) {
            if (Exclu(nom))
                continue;
            const std::string chemin = esd::AppendPathDelim(dossier) + nom;
            switch (pf::NatureDe(chemin)) {
            case pf::Nature::Dossier:
                Parcourt(chemin);
                break;
            case pf::Nature::Fichier:
                if (Inclus(nom))
                    Fichier(chemin);
                break;
            case pf::Nature::Lien:
                if (Inclus(nom))
                    Dis({chemin, {}, "ignoree", "lien symbolique, non suivi", false, false});
                break;
            case pf::Nature::Autre:
            case pf::Nature::Absent:
                break;
            }
        }
    }

    // A refusal, with its reason.
    void Refuse(Resultat& r, std::string raison)
    {
        r.Action = "refusee";
        r.Raison = std::move(raison);
        r.Refuse = true;
        Dis(r);
    }

    // The file may be held by the batch itself (the same file named twice,
    // or through a link): it lets it go first.
    pf::Poignee Ouvre(const std::string& chemin, bool pourChanger)
    {
        const auto ouvre = [&] { return pourChanger ? pf::OuvrePourChanger(chemin) : pf::OuvreExclusif(chemin); };
        pf::Poignee p = ouvre();
        if (p == pf::PoigneeInvalide && lot_.EnAttente() > 0) {
            Vide();
            p = ouvre();
        }
        return p;
    }

    // The first bytes of a file, kept to tell a "#!" after its signatures.
    static constexpr std::size_t TailleDebut = 64;

    // What reading a file to class it gave.
    struct Lecture {
        esd::Classement k;
        std::string debut;
        // Every byte read, from the first, while a conversion may still need
        // them: the handle cannot go back, and a conversion decodes from the
        // start.
        std::vector<std::string> gardes;
    };

    // The next piece of the file, in tampon_: empty at its end; false, r
    // refused, when the read fails.
    bool LisMorceau(pf::Poignee p, Resultat& r, std::string_view& piece)
    {
        const std::int32_t lu = pf::Lis(p, tampon_.data(), static_cast<std::int32_t>(tampon_.size()));
        if (lu < 0) {
            Refuse(r, "n'a pas pu être lu en entier : " + pf::TexteDerniereErreur());
            return false;
        }
        piece = std::string_view(tampon_.data(), static_cast<std::size_t>(lu));
        return true;
    }

    // Read in pieces and classed as they come: a file of any size in
    // little memory, unless it may be converted; its bytes, when only its
    // signature changes, are copied from the file itself. False, r refused,
    // when a read fails.
    bool LisEtClasse(pf::Poignee p, bool convertible, Lecture& l, Resultat& r)
    {
        esd::Classeur classeur;
        bool garde = convertible;
        while (!classeur.Connu()) {
            std::string_view piece;
            if (!LisMorceau(p, r, piece))
                return false;
            if (piece.empty())
                break;
            classeur.Ajoute(piece);
            if (l.debut.size() < TailleDebut)
                l.debut.append(piece.substr(0, TailleDebut - l.debut.size()));
            // Only UTF-16 and UTF-32, known by their marks, and with
            // --depuis the bytes that turn out not to be UTF-8 are
            // converted: without --depuis, a file with no mark is not kept
            // beyond its first piece; with it, a file is kept until its
            // class is known, all of it when it is UTF-8.
            if (garde) {
                garde = o_.Depuis || l.debut.size() < 4 || esd::MarqueDe(l.debut).Sorte != esd::Encodage::Utf8;
                if (garde)
                    l.gardes.emplace_back(piece);
                else
                    l.gardes.clear();
            }
        }
        l.k = classeur.Fin();
        return true;
    }

    // The bytes after the signatures begin with "#!": the system runs such
    // a file with the program it names, and reads no signature before it.
    static bool Script(const Lecture& l)
    {
        const std::size_t apres = l.k.Signatures * esd::BOM.size();
        return apres < l.debut.size() && l.debut.substr(apres).starts_with("#!");
    }
    // A script that the system already cannot run.
    static bool ScriptSigne(const Lecture& l) { return l.k.Signatures > 0 && Script(l); }

    void Fichier(const std::string& chemin)
    {
        Resultat r{chemin, {}, "aucune", {}, false, false};
        // What the file's .editorconfig files want, first: a file that
        // may be converted is kept from its first byte while it is read.
        CharsetVoulu voulu;
        const bool editorconfig = o_.EditorConfig || o_.Sous == "conformer";
        if (editorconfig)
            voulu = CharsetDe(chemin);
        const bool versUtf8 = voulu.Charset == "utf-8" || voulu.Charset == "utf-8-bom";
        // A file that may change is opened once, for writing: read, classed
        // and replaced under the same hold, so that nothing can change it
        // between the reading and the writing. One that cannot be held so
        // is still read, and refused only if it needs a change.
        const bool changer = o_.Sous != "verifier" && !o_.Essai;
        pf::Poignee p = changer ? Ouvre(chemin, true) : pf::PoigneeInvalide;
        const bool ecrivable = p != pf::PoigneeInvalide;
        if (!ecrivable)
            p = Ouvre(chemin, false);
        if (p == pf::PoigneeInvalide)
            return Refuse(r, "illisible, ou tenu par un autre programme");
        Tenue tenue(p);
        const pf::IdentiteFichier avant = pf::IdentiteDe(p);
        Lecture l;
        if (!LisEtClasse(p, o_.Sous == "convertir" || (o_.Sous == "conformer" && versUtf8), l, r))
            return;
        const esd::Classement& k = l.k;
        r.Classe = std::string(esd::NomClasse(k.Sorte));
        if (k.Sorte == esd::Classe::PasUtf8)
            r.Raison = "octet invalide à la position " + std::to_string(k.Invalide);
        ++classes_[static_cast<std::size_t>(k.Sorte)];
        if (!voulu.Erreur.empty())
            return Refuse(r, "EditorConfig : " + voulu.Erreur);

        if (o_.Sous == "verifier") {
            if (o_.Attendu) {
                const bool avec = k.Sorte == esd::Classe::AvecSignature;
                // Without: any text that does not begin with one; with:
                // the signed ones, and the empty ones that have nothing to
                // sign.
                const bool conforme = *o_.Attendu ? (avec || k.Sorte == esd::Classe::Vide) : !(k.Signatures > 0);
                r.Action = conforme ? "conforme" : "non-conforme";
                r.NonConforme = !conforme;
            }
            if (editorconfig) {
                const Jugement j = Juge(r, voulu, k.Sorte);
                if (j != Jugement::NonJuge)
                    r.Action = j == Jugement::Conforme ? "conforme" : "non-conforme";
                r.NonConforme = j == Jugement::NonConforme;
            }
            if (ScriptSigne(l))
                AjouteRaison(r, "signature avant « #! » : le système ne le lance plus");
            Dis(r);
            return;
        }
        if (o_.Sous == "convertir")
            return Convertis(r, tenue, ecrivable, avant, l, o_.Signature);
        if (o_.Sous == "conformer")
            return Conforme(r, tenue, ecrivable, avant, l, voulu);
        ChangeSignature(r, tenue, ecrivable, avant, l,
                        o_.Sous == "retirer" ? esd::Operation::Retirer : esd::Operation::Ajouter);
    }

    // retirer and ajouter, and conformer when only the signature differs.
    void ChangeSignature(Resultat& r, Tenue& tenue, bool ecrivable, const pf::IdentiteFichier& avant,
                         const Lecture& l, esd::Operation op)
    {
        const esd::Decision d = esd::Decide(op, l.k);
        if (d.Quoi == esd::Action::Refus)
            return Refuse(r, d.Raison);
        if (d.Quoi == esd::Action::Change && d.Signature && Script(l))
            return Refuse(r, std::string(RaisonScript));
        if (d.Quoi != esd::Action::Change || o_.Essai) {
            if (d.Quoi == esd::Action::Change)
                r.Action = op == esd::Operation::Retirer ? "a-retirer" : "a-ajouter";
            Dis(r);
            return;
        }
        if (const std::optional<std::string> raison = Empeche(r.Chemin, ecrivable))
            return Refuse(r, *raison);
        std::vector<std::string_view> parties;
        if (d.Signature)
            parties.push_back(esd::BOM);
        r.Action = op == esd::Operation::Retirer ? "retiree" : "ajoutee";
        Ecris(r, tenue, avant, {parties, d.Depuis});
    }

    // Which classes meet each charset of EditorConfig. Binary files, and
    // files no section gives a charset (or one unknown here), are not
    // judged; r says why, or what is wanted of a file that differs.
    enum class Jugement { NonJuge, Conforme, NonConforme };
    static Jugement Juge(Resultat& r, const CharsetVoulu& voulu, esd::Classe c)
    {
        using esd::Classe;
        if (!voulu.Charset) {
            AjouteRaison(r, "aucun charset voulu");
            return Jugement::NonJuge;
        }
        const std::string& v = *voulu.Charset;
        bool conforme;
        if (v == "utf-8")
            conforme = c == Classe::Ascii || c == Classe::Vide || c == Classe::SansSignature;
        else if (v == "utf-8-bom")
            conforme = c == Classe::AvecSignature || c == Classe::Vide;
        else if (v == "utf-16le")
            conforme = c == Classe::Utf16LE;
        else if (v == "utf-16be")
            conforme = c == Classe::Utf16BE;
        else if (v == "latin1")
            conforme = c == Classe::Ascii || c == Classe::PasUtf8;
        else {
            AjouteRaison(r, "charset inconnu : " + v);
            return Jugement::NonJuge;
        }
        if (c == Classe::Binaire) {
            AjouteRaison(r, "voulu : " + v + " ; binaire, non jugé");
            return Jugement::NonJuge;
        }
        if (conforme)
            return Jugement::Conforme;
        AjouteRaison(r, "voulu : " + v);
        return Jugement::NonConforme;
    }

    // conformer: the signature put on or taken off, or UTF-16 and UTF-32
    // (and with --depuis 8-bit text) converted, as far as UTF-8 is wanted;
    // any other encoding is not written here.
    void Conforme(Resultat& r, Tenue& tenue, bool ecrivable, const pf::IdentiteFichier& avant, Lecture& l,
                  const CharsetVoulu& voulu)
    {
        // The reason is the class's own until the judgement is known.
        const std::string raisonClasse = std::exchange(r.Raison, std::string());
        const Jugement j = Juge(r, voulu, l.k.Sorte);
        if (j != Jugement::NonConforme) {
            if (j == Jugement::Conforme)
                r.Action = "conforme";
            if (ScriptSigne(l))
                AjouteRaison(r, "signature avant « #! » : le système ne le lance plus");
            Dis(r);
            return;
        }
        const std::string& v = *voulu.Charset;
        if (v != "utf-8" && v != "utf-8-bom")
            return Refuse(r, "voulu : " + v + " ; plumerol-bom n'écrit que de l'UTF-8");
        // What is done says itself.
        r.Raison.clear();
        switch (l.k.Sorte) {
        case esd::Classe::AvecSignature:
            return ChangeSignature(r, tenue, ecrivable, avant, l, esd::Operation::Retirer);
        case esd::Classe::Ascii:
        case esd::Classe::SansSignature:
            return ChangeSignature(r, tenue, ecrivable, avant, l, esd::Operation::Ajouter);
        case esd::Classe::PasUtf8:
            if (!o_.Depuis)
                return Refuse(r, "voulu : " + v + " ; pas UTF-8 (" + raisonClasse + ") : --depuis pour dire son encodage");
            break;
        default:
            break;
        }
        Convertis(r, tenue, ecrivable, avant, l, v == "utf-8-bom");
    }

    static void AjouteRaison(Resultat& r, std::string_view raison)
    {
        r.Raison += (r.Raison.empty() ? "" : " ; ") + std::string(raison);
    }

    // Why a file that must change cannot be, or nothing. Read-only files,
    // hidden and system files on Windows, and files another program holds:
    // refused as the window refuses them.
    static std::optional<std::string> Empeche(const std::string& chemin, bool ecrivable)
    {
        if (pf::EstEnLectureSeule(chemin))
            return "en lecture seule";
        if (!ecrivable)
            return "ne peut pas être écrit (tenu par un autre programme, ou caché ou système)";
        return std::nullopt;
    }

    // The new content goes to the batch, which takes the hold over; r's
    // action says the change.
    void Ecris(Resultat& r, Tenue& tenue, const pf::IdentiteFichier& avant, const pf::NouveauContenu& contenu)
    {
        // A program that writes without asking for a hold changed it while
        // it was read: what it wrote stays.
        if (!pf::Inchange(avant, pf::IdentiteDe(tenue.P())))
            return Refuse(r, "changé par un autre programme pendant la lecture");
        pf::EnPlace enPlace = pf::EnPlace::Non;
        const std::optional<pf::EtatEcriture> e = lot_.Ajoute(tenue.Cede(), r.Chemin, contenu, &enPlace);
        if (e) {
            Conclus(r, *e, enPlace);
            Dis(r);
            return;
        }
        // Written beside the file; it takes its place with the batch.
        file_.push_back({r, true});
        if (lot_.EnAttente() >= FichiersParLot || lot_.OctetsEnAttente() >= OctetsParLot)
            Vide();
    }

    // A file's text in UTF-8, a piece per piece read, and what was lost on
    // the way: the first loss stops the reading.
    struct Conversion {
        std::vector<std::string> morceaux;
        std::int64_t perte = -1;
        std::string raison;
    };

    // Decodes the file from its first byte: the pieces kept while it was
    // classed, then the rest of it. False, r refused, when a read fails.
    bool Decode(pf::Poignee p, esd::Encodage e, std::size_t marque, std::vector<std::string>& gardes, Conversion& c,
                Resultat& r)
    {
        esd::DecodeurFlux d(true, e, marque);
        // Every piece, kept or read now, is at most the reading buffer.
        sortie_.resize(esd::DecodeurFlux::Sortie(tampon_.size(), e));
        const auto ajoute = [&](std::string_view piece) {
            const std::size_t n = d.Ajoute(piece, sortie_.data());
            if (n > 0)
                c.morceaux.emplace_back(sortie_.data(), n);
            return d.PremierePerte() < 0;
        };
        bool encore = true;
        for (std::string& g : gardes) {
            encore = ajoute(g);
            std::string().swap(g);
            if (!encore)
                break;
        }
        while (encore) {
            std::string_view piece;
            if (!LisMorceau(p, r, piece))
                return false;
            if (piece.empty())
                break;
            encore = ajoute(piece);
        }
        d.Termine();
        c.perte = d.PremierePerte();
        if (c.perte < 0)
            return true;
        const esd::PertesDecodage& pertes = d.Pertes();
        const std::string ou = " à la position " + std::to_string(c.perte);
        const std::uint64_t unite = esd::TailleUnite(e);
        const bool seize = unite == 2;
        // Each of them ends the text, and a text that goes on after a U+0000
        // would be binary once converted: refused as a loss.
        // The reading stops at the first loss: only a unit the end of the
        // file cuts goes beyond what was read.
        if (pertes.PositionNul == c.perte)
            c.raison = std::string(unite > 1 ? "un caractère U+0000" : "un octet 0") + ou +
                       " : le fichier converti serait binaire";
        else if (static_cast<std::uint64_t>(c.perte) + unite > d.Lus())
            c.raison = "un caractère coupé par la fin du fichier" + ou;
        else
            c.raison = std::string(seize ? "une moitié de paire de substitution seule"
                                         : "une valeur qui n'est pas un caractère (moitié de paire de "
                                           "substitution, ou au-delà de U+10FFFF)") +
                       ou;
        return true;
    }

    // convertir, and conformer when the text is wanted in UTF-8: UTF-16
    // and UTF-32 from their marks, and with --depuis what is not UTF-8
    // from that encoding; every other file left as it is. signature: the
    // one wanted, or (unset) one where the file had a mark or a signature.
    void Convertis(Resultat& r, Tenue& tenue, bool ecrivable, const pf::IdentiteFichier& avant, Lecture& l,
                   std::optional<bool> signature)
    {
        const esd::Classement& k = l.k;
        // UTF-16 and UTF-32 are classed by the marks the decoder reads.
        const esd::Marque m = esd::MarqueDe(l.debut);
        esd::Encodage e = m.Sorte;
        switch (k.Sorte) {
        case esd::Classe::Utf16LE:
        case esd::Classe::Utf16BE:
        case esd::Classe::Utf32LE:
        case esd::Classe::Utf32BE:
            break;
        case esd::Classe::PasUtf8:
            if (!o_.Depuis) {
                r.Action = "ignoree";
                AjouteRaison(r, "--depuis pour dire son encodage");
                Dis(r);
                return;
            }
            e = *o_.Depuis;
            break;
        default:
            Dis(r);
            return;
        }
        const bool avaitMarque = k.Sorte != esd::Classe::PasUtf8 || k.Signatures > 0;
        // Every signature at the start is a signature, as retirer takes
        // them: never characters of the 8-bit encoding.
        const std::size_t marque = k.Sorte == esd::Classe::PasUtf8 ? k.Signatures * esd::BOM.size() : m.Longueur;
        const bool signe = signature.value_or(avaitMarque);
        if (!o_.Essai) {
            if (const std::optional<std::string> raison = Empeche(r.Chemin, ecrivable))
                return Refuse(r, *raison);
        }
        Conversion c;
        if (!Decode(tenue.P(), e, marque, l.gardes, c, r))
            return;
        if (c.perte >= 0)
            return Refuse(r, "ne peut pas être converti sans perte : " + c.raison);
        if (signe && CommencePar(c.morceaux, "#!"))
            return Refuse(r, std::string(RaisonScript) + (o_.Sous == "convertir" ? " ; --sans-bom le convertit sans" : ""));
        r.Raison = k.Sorte == esd::Classe::PasUtf8 ? "depuis " + std::string(esd::NomEncodage(e)) : std::string();
        if (o_.Essai) {
            r.Action = "a-convertir";
            Dis(r);
            return;
        }
        std::vector<std::string_view> parties;
        parties.reserve(c.morceaux.size() + 1);
        if (signe)
            parties.push_back(esd::BOM);
        for (const std::string& m : c.morceaux)
            parties.push_back(m);
        r.Action = "convertie";
        Ecris(r, tenue, avant, {parties, std::nullopt});
    }

    static bool CommencePar(const std::vector<std::string>& morceaux, std::string_view debut)
    {
        std::string tete;
        for (const std::string& m : morceaux) {
            tete.append(m, 0, debut.size() - tete.size());
            if (tete.size() == debut.size())
                break;
        }
        return tete == debut;
    }

    // What a write ended with, said in r (whose action says the change).
    void Conclus(Resultat& r, pf::EtatEcriture e, pf::EnPlace enPlace) const
    {
        if (e == pf::EtatEcriture::Ecrit)
            return;
        // Changed all the same: the file has its new bytes.
        if (e == pf::EtatEcriture::EcritDossierNonForce) {
            r.Raison = esd::DossierNonForce;
            return;
        }
        r.Action = "refusee";
        r.Refuse = true;
        if (enPlace != pf::EnPlace::Non && !o_.SurPlace)
            r.Raison = "il faudrait l'écrire sur place : " + EnPlaceTexte(enPlace) + " (--sur-place pour le faire)";
        else if (e == pf::EtatEcriture::CreationImpossible)
            r.Raison = "ne peut pas être écrit";
        else
            r.Raison = "écriture incomplète ; le fichier garde ses octets";
    }

    // Said in the order the files came, once those that wait are done.
    void Dis(const Resultat& r)
    {
        if (file_.empty())
            Affiche(r);
        else
            file_.push_back({r, false});
    }

    // The waiting files take their places; everything held back is said.
    void Vide()
    {
        const std::vector<pf::EtatEcriture> resultats = lot_.Termine();
        std::size_t k = 0;
        for (auto& [r, attend] : file_) {
            if (attend)
                Conclus(r, k < resultats.size() ? resultats[k++] : pf::EtatEcriture::EcritureIncomplete, pf::EnPlace::Non);
            Affiche(r);
        }
        file_.clear();
    }

    void Affiche(const Resultat& r)
    {
        if (r.Classe.empty())
            ++autres_;
        else
            ++fichiers_;
        if (r.Refuse)
            ++refus_;
        if (r.NonConforme)
            ++nonConformes_;
        if (r.Action == "retiree" || r.Action == "ajoutee" || r.Action == "convertie" || r.Action == "a-retirer" ||
            r.Action == "a-ajouter" || r.Action == "a-convertir")
            ++changes_;
        if (r.Action == "ignoree" && !r.Classe.empty())
            ++ignores_;
        const std::string nom = NomAffiche(r.Chemin);
        if (o_.Json) {
            s_.Standard("{\"chemin\":\"" + Echappe(nom) + "\",\"classe\":" +
                        (r.Classe.empty() ? std::string("null") : "\"" + r.Classe + "\"") + ",\"action\":\"" +
                        r.Action + "\",\"raison\":" + (r.Raison.empty() ? std::string("null") : "\"" + Echappe(r.Raison) + "\"") +
                        "}\n");
        } else {
            std::string ligne = nom + " : " + (r.Classe.empty() ? "-" : r.Classe);
            if (r.Action != "aucune")
                ligne += " → " + r.Action;
            if (!r.Raison.empty())
                ligne += " (" + r.Raison + ")";
            s_.Standard(ligne + "\n");
        }
        if (r.Refuse)
            s_.Erreur("plumerol-bom : " + nom + " : " + r.Raison + "\n");
        if (s_.Terminal && (fichiers_ + autres_) % 100 == 0)
            s_.Erreur("\r" + std::to_string(fichiers_) + " fichiers…\r");
    }

    void Totaux()
    {
        if (o_.Json)
            return;
        std::string t = std::to_string(fichiers_) + (fichiers_ == 1 ? " fichier" : " fichiers");
        std::string detail;
        for (std::size_t i = 0; i < std::size(classes_); ++i) {
            if (classes_[i] == 0)
                continue;
            detail += (detail.empty() ? "" : ", ") + std::to_string(classes_[i]) + " " +
                      std::string(esd::NomClasse(static_cast<esd::Classe>(i)));
        }
        if (!detail.empty())
            t += " : " + detail;
        const auto Nombre = [](std::size_t n, const char* un, const char* plusieurs) {
            return std::to_string(n) + " " + (n == 1 ? un : plusieurs);
        };
        if (o_.Sous != "verifier")
            t += " ; " + (o_.Essai ? Nombre(changes_, "à changer", "à changer") : Nombre(changes_, "changé", "changés"));
        if (nonConformes_ > 0)
            t += " ; " + Nombre(nonConformes_, "non conforme", "non conformes");
        if (ignores_ > 0)
            t += " ; " + Nombre(ignores_, "ignoré", "ignorés");
        if (refus_ > 0)
            t += " ; " + Nombre(refus_, "refusé", "refusés");
        if (autres_ > 0)
            t += " ; " + Nombre(autres_, "autre chemin non lu", "autres chemins non lus");
        s_.Standard(t + "\n");
    }

    const Options& o_;
    const Sorties& s_;
    pf::LotRemplacements lot_;
    std::vector<char> tampon_ = std::vector<char>(std::size_t{1} << 20);
    // A piece's text once decoded, before it is copied at its own size.
    std::vector<char> sortie_;
    // Results held back behind files that wait for the batch (true).
    std::vector<std::pair<Resultat, bool>> file_;
    // Files read and classed; other paths (links not followed, folders
    // without -r, paths that could not be read).
    std::size_t fichiers_ = 0, autres_ = 0, refus_ = 0, nonConformes_ = 0, changes_ = 0, ignores_ = 0;
    std::size_t classes_[10] = {};
};

constexpr const char* Commandes = "verifier, retirer, ajouter, convertir ou conformer";

int ErreurUsage(const Sorties& s, const std::string& message)
{
    s.Erreur("plumerol-bom : " + message + "\n(plumerol-bom --aide pour l'aide)\n");
    return Usage;
}

}  // namespace

std::string NomAffiche(std::string_view nom)
{
    std::string r;
    std::size_t i = 0;
    while (i < nom.size()) {
        bool horsAscii = false;
        const std::size_t invalide = esd::PremierOctetInvalide(nom.substr(i), horsAscii);
        const std::size_t fin = invalide == std::string_view::npos ? nom.size() : i + invalide;
        r.append(nom.substr(i, fin - i));
        i = fin;
        if (i < nom.size()) {
            char x[8];
            std::snprintf(x, sizeof x, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(nom[i])));
            r += x;
            ++i;
        }
    }
    return r;
}

int Execute(const std::vector<std::string>& arguments, const Sorties& sorties)
{
    Options o;
    bool finOptions = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const auto valeur = [&](std::string& v) {
            if (i + 1 >= arguments.size())
                return false;
            v = arguments[++i];
            return true;
        };
        if (!finOptions && a.size() > 1 && a[0] == '-') {
            std::string v;
            if (a == "--") {
                finOptions = true;
            } else if (a == "--aide" || a == "-h" || a == "--help") {
                sorties.Standard(Aide);
                return Reussi;
            } else if (a == "-r" || a == "--recursif") {
                o.Recursif = true;
            } else if (a == "--inclure" || a == "--exclure") {
                if (!valeur(v) || v.empty())
                    return ErreurUsage(sorties, a + " attend un motif");
                (a == "--inclure" ? o.Inclure : o.Exclure).push_back(v);
            } else if (a == "--essai") {
                o.Essai = true;
            } else if (a == "--garder-date") {
                o.GarderDate = true;
            } else if (a == "--attendu") {
                if (!valeur(v) || (v != "avec" && v != "sans"))
                    return ErreurUsage(sorties, "--attendu attend « avec » ou « sans »");
                o.Attendu = v == "avec";
            } else if (a == "--json") {
                o.Json = true;
            } else if (a == "--sur-place") {
                o.SurPlace = true;
            } else if (a == "--depuis") {
                esd::Encodage e;
                if (!valeur(v) || !esd::EncodageNomme(v, e))
                    return ErreurUsage(sorties, "--depuis attend windows-1252, iso-8859-1 ou iso-8859-15");
                o.Depuis = e;
            } else if (a == "--editorconfig") {
                o.EditorConfig = true;
            } else if (a == "--avec-bom" || a == "--sans-bom") {
                if (o.Signature && *o.Signature != (a == "--avec-bom"))
                    return ErreurUsage(sorties, "--avec-bom et --sans-bom ne vont pas ensemble");
                o.Signature = a == "--avec-bom";
            } else {
                return ErreurUsage(sorties, "option inconnue : " + NomAffiche(a));
            }
        } else if (o.Sous.empty()) {
            if (a != "verifier" && a != "retirer" && a != "ajouter" && a != "convertir" && a != "conformer")
                return ErreurUsage(sorties, "commande inconnue : " + NomAffiche(a) + " (" + Commandes + ")");
            o.Sous = a;
        } else {
            for (std::string& chemin : pf::DevelopeArgument(a))
                o.Chemins.push_back(std::move(chemin));
        }
    }
    if (o.Sous.empty())
        return ErreurUsage(sorties, "il manque la commande (" + std::string(Commandes) + ")");
    if (o.Chemins.empty())
        return ErreurUsage(sorties, "il manque au moins un chemin");
    if (o.Attendu && o.Sous != "verifier")
        return ErreurUsage(sorties, "--attendu ne va qu'avec verifier");
    if (o.Signature && o.Sous != "convertir")
        return ErreurUsage(sorties, std::string(*o.Signature ? "--avec-bom" : "--sans-bom") + " ne va qu'avec convertir");
    if (o.Depuis && o.Sous != "convertir" && o.Sous != "conformer")
        return ErreurUsage(sorties, "--depuis ne va qu'avec convertir et conformer");
    // conformer reads them always.
    if (o.EditorConfig && o.Sous != "verifier" && o.Sous != "conformer")
        return ErreurUsage(sorties, "--editorconfig ne va qu'avec verifier");
    if (o.EditorConfig && o.Attendu)
        return ErreurUsage(sorties, "--editorconfig et --attendu ne vont pas ensemble");
    Lot lot(o, sorties);
    return lot.Execute();
}

}  // namespace commande
