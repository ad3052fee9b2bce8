#include "commande.h"

#include "chemins.h"
#include "document.h"
#include "plateforme.h"
#include "signature.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace commande {

namespace pf = esd::plateforme;

namespace {

const char* const Aide =
    "Usage : plumerol-bom verifier|retirer|ajouter [OPTIONS] CHEMIN…\n"
    "\n"
    "  verifier   dit la classe de chaque fichier (vide, utf-32le, utf-32be, utf-16le,\n"
    "             utf-16be, binaire, avec-signature, sans-signature, ascii, pas-utf-8)\n"
    "             et ne change rien\n"
    "  retirer    retire la signature UTF-8 (EF BB BF) du début des fichiers qui l'ont,\n"
    "             toutes si elle est répétée\n"
    "  ajouter    ajoute la signature aux fichiers UTF-8 et ASCII qui ne l'ont pas ;\n"
    "             refuse les fichiers qui ne sont pas en UTF-8\n"
    "\n"
    "Aucun autre octet ne change : ni les fins de ligne, ni un U+FEFF plus loin.\n"
    "\n"
    "  -r, --recursif      parcourt les dossiers (les liens symboliques rencontrés ne\n"
    "                      sont pas suivis)\n"
    "  --inclure MOTIF     seulement les fichiers dont le nom correspond (répétable)\n"
    "  --exclure MOTIF     ni les fichiers ni les dossiers dont le nom correspond\n"
    "                      (répétable) ; « * » : n'importe quelle suite, « ? » : un caractère\n"
    "  --essai             dit ce qui changerait, sans rien changer\n"
    "  --garder-date       garde la date de modification de chaque fichier\n"
    "  --attendu avec|sans avec verifier : l'état voulu\n"
    "  --json              un objet JSON par ligne et par fichier\n"
    "  --sur-place         écrit sur place les fichiers qui ne peuvent pas être remplacés\n"
    "                      (autres liens physiques, dossier fermé, propriétaire...)\n"
    "  --aide              cette aide\n"
    "\n"
    "Codes de sortie : 0 tout est fait ou conforme ; 1 verifier --attendu a trouvé des\n"
    "fichiers non conformes ; 2 des fichiers ont été refusés ou ont échoué ; 64 usage.\n";

struct Options {
    std::string Sous;   // verifier, retirer, ajouter
    bool Recursif = false;
    std::vector<std::string> Inclure, Exclure;
    bool Essai = false;
    bool GarderDate = false;
    std::optional<bool> Attendu;   // with a signature or without
    bool Json = false;
    bool SurPlace = false;
    std::vector<std::string> Chemins;
};

// What became of one file.
struct Resultat {
    std::string Chemin;
    std::string Classe;   // empty when the file could not be read
    std::string Action;   // aucune, retiree, ajoutee, a-retirer, a-ajouter, conforme, non-conforme, refusee, ignoree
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

    void Fichier(const std::string& chemin)
    {
        Resultat r{chemin, {}, "aucune", {}, false, false};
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
        // Read in pieces and classed as they come: a file of any size in
        // little memory; its bytes, when it changes, are copied from the
        // file itself.
        const pf::IdentiteFichier avant = pf::IdentiteDe(p);
        esd::Classeur classeur;
        while (!classeur.Connu()) {
            const std::int32_t lu = pf::Lis(p, tampon_.data(), static_cast<std::int32_t>(tampon_.size()));
            if (lu < 0)
                return Refuse(r, "n'a pas pu être lu en entier : " + pf::TexteDerniereErreur());
            if (lu == 0)
                break;
            classeur.Ajoute(std::string_view(tampon_.data(), static_cast<std::size_t>(lu)));
        }
        const esd::Classement k = classeur.Fin();
        r.Classe = std::string(esd::NomClasse(k.Sorte));
        if (k.Sorte == esd::Classe::PasUtf8)
            r.Raison = "octet invalide à la position " + std::to_string(k.Invalide);
        ++classes_[static_cast<std::size_t>(k.Sorte)];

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
            Dis(r);
            return;
        }
        const esd::Operation op = o_.Sous == "retirer" ? esd::Operation::Retirer : esd::Operation::Ajouter;
        const esd::Decision d = esd::Decide(op, k);
        if (d.Quoi != esd::Action::Change || o_.Essai) {
            if (d.Quoi == esd::Action::Refus)
                return Refuse(r, d.Raison);
            if (d.Quoi == esd::Action::Change)
                r.Action = op == esd::Operation::Retirer ? "a-retirer" : "a-ajouter";
            Dis(r);
            return;
        }
        // Read-only files, hidden and system files on Windows, and files
        // another program holds: refused as the window refuses them.
        if (pf::EstEnLectureSeule(chemin))
            return Refuse(r, "en lecture seule");
        if (!ecrivable)
            return Refuse(r, "ne peut pas être écrit (tenu par un autre programme, ou caché ou système)");
        // A program that writes without asking for a hold changed it while
        // it was read: what it wrote stays.
        if (!pf::Inchange(avant, pf::IdentiteDe(p)))
            return Refuse(r, "changé par un autre programme pendant la lecture");
        std::vector<std::string_view> parties;
        if (d.Signature)
            parties.push_back(esd::BOM);
        r.Action = op == esd::Operation::Retirer ? "retiree" : "ajoutee";
        pf::EnPlace enPlace = pf::EnPlace::Non;
        const std::optional<pf::EtatEcriture> e = lot_.Ajoute(tenue.Cede(), chemin, {parties, d.Depuis}, &enPlace);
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
        if (r.Action == "retiree" || r.Action == "ajoutee" || r.Action == "a-retirer" || r.Action == "a-ajouter")
            ++changes_;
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
    // Results held back behind files that wait for the batch (true).
    std::vector<std::pair<Resultat, bool>> file_;
    // Files read and classed; other paths (links not followed, folders
    // without -r, paths that could not be read).
    std::size_t fichiers_ = 0, autres_ = 0, refus_ = 0, nonConformes_ = 0, changes_ = 0;
    std::size_t classes_[10] = {};
};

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
            } else {
                return ErreurUsage(sorties, "option inconnue : " + NomAffiche(a));
            }
        } else if (o.Sous.empty()) {
            if (a != "verifier" && a != "retirer" && a != "ajouter")
                return ErreurUsage(sorties, "commande inconnue : " + NomAffiche(a) + " (verifier, retirer ou ajouter)");
            o.Sous = a;
        } else {
            for (std::string& chemin : pf::DevelopeArgument(a))
                o.Chemins.push_back(std::move(chemin));
        }
    }
    if (o.Sous.empty())
        return ErreurUsage(sorties, "il manque la commande (verifier, retirer ou ajouter)");
    if (o.Chemins.empty())
        return ErreurUsage(sorties, "il manque au moins un chemin");
    if (o.Attendu && o.Sous != "verifier")
        return ErreurUsage(sorties, "--attendu ne va qu'avec verifier");
    Lot lot(o, sorties);
    return lot.Execute();
}

}  // namespace commande
