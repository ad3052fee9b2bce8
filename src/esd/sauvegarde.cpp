// The one way a file is saved, on every system: the steps of
// plateforme/etapes.h strung together, each failure weighed by the decision
// table (decisions.h). Only the steps differ from one system to another.
#include "decisions.h"
#include "plateforme/crochets.h"
#include "plateforme/etapes.h"
#include "plateforme/lot.h"
#include "plateforme/remplacement.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <variant>

namespace esd::plateforme {

namespace {

namespace et = etapes;
using decisions::Action;
using decisions::Cible;
using decisions::Decide;
using decisions::Decision;
using decisions::Erreur;
using decisions::Etape;

std::uint64_t Longueur(std::span<const std::string_view> parties)
{
    std::uint64_t n = 0;
    for (std::string_view partie : parties) {
        n += partie.size();
    }
    return n;
}

// The file held alone, a passing hold waited out a few times.
Decision OuvreEnAttendant(const std::string& nom, bool pourRemplacer, et::Tenue& t)
{
    for (int tentative = 1;; ++tentative) {
        const Decision d = Decide(Etape::Ouverture, et::OuvreCible(nom, pourRemplacer, t), tentative, Cible::Intacte);
        if (d.action != Action::Reessaie) {
            return d;
        }
        if (CrochetAccesRefuse) {
            CrochetAccesRefuse(tentative);
        }
        et::Patiente();
    }
}

// Writes the held file in place, when that is allowed, with the reason
// told; refused (the file untouched) when it is not. The new text is kept
// elsewhere first (AvantEnPlace), then the room for it is reserved: no lack
// of room can cut the file halfway. From the first byte overwritten to the
// flush, a failure leaves the file neither text; the copy kept before gives
// the new one back. The hold ends either way.
EtatEcriture EcritEnPlace(et::Tenue& t, const NouveauContenu& contenu, const FaconRemplacement& facon,
                          EnPlace pourquoi, EnPlace* raison, IdentiteFichier* ecrite)
{
    if (raison) {
        *raison = pourquoi;
    }
    const auto fin = [&](EtatEcriture e) {
        et::Lache(t.P);
        return e;
    };
    if (!facon.EnPlacePermis) {
        return fin(EtatEcriture::CreationImpossible);
    }
    std::vector<std::string_view> parties(contenu.Parties.begin(), contenu.Parties.end());
    std::string suite;
    if (contenu.Suite) {
        if (et::LisSuite(t.P, *contenu.Suite, static_cast<std::uint64_t>(t.Identite.Taille), suite) != Erreur::Aucune) {
            return fin(EtatEcriture::EcritureIncomplete);
        }
        parties.push_back(suite);
    }
    const std::uint64_t longueur = Longueur(parties);
    if (facon.AvantEnPlace && !facon.AvantEnPlace()) {
        return fin(EtatEcriture::EcritureIncomplete);
    }
    Decision d = Decide(Etape::Reservation, et::Reserve(t, longueur), 1, Cible::Intacte);
    if (d.action == Action::ComptePlace) {
        d = decisions::PlaceSuffit(et::EspaceLibre(t), longueur)
                ? Decision{Action::Continue, EtatEcriture::Ecrit}
                : Decision{Action::Echec, EtatEcriture::EcritureIncomplete};
    }
    if (d.action != Action::Continue) {
        return fin(d.resultat);
    }
    if (et::Ecrase(t.P, parties) != Erreur::Aucune || et::FixeLongueur(t.P, longueur) != Erreur::Aucune ||
        et::FixeDates(t.P, t.Dates, facon.GardeDates) != Erreur::Aucune || et::Force(t.P) != Erreur::Aucune) {
        return fin(EtatEcriture::EcritureIncomplete);
    }
    if (ecrite) {
        *ecrite = IdentiteDe(t.P);
    }
    const std::string reel = t.Reel;
    fin(EtatEcriture::Ecrit);
    et::RetireRestes({reel});
    return EtatEcriture::Ecrit;
}

// A replacement written beside its file and waiting to take its place: the
// file held, and where the new one is.
struct Prepare {
    et::Tenue t;
    et::Provisoire p;
};

// The first half of a replacement: the new content written beside the
// file, and flushed when forcer says so (a batch flushes its file system
// once instead). Either a result, when it ended here (in place, refused or
// failed), or what the second half needs. A batch gives the file held
// already (tenue), read through that same handle.
std::variant<EtatEcriture, Prepare> Prepare_(Poignee tenue, const std::string& nom, const NouveauContenu& contenu,
                                             const FaconRemplacement& facon, EnPlace* raison, IdentiteFichier* ecrite,
                                             bool forcer)
{
    if (raison) {
        *raison = EnPlace::Non;
    }
    Prepare pr;
    et::Tenue& t = pr.t;
    const auto enPlace = [&](EnPlace pourquoi) {
        return EcritEnPlace(t, contenu, facon, pourquoi, raison, ecrite);
    };
    const auto attendu = [&] { return !facon.Attendue || decisions::Attendu(*facon.Attendue, t.Identite); };
    if (tenue != PoigneeInvalide && tenue != 0) {
        if (et::TiensDeja(tenue, nom, t) != Erreur::Aucune) {
            et::Lache(tenue);
            return EtatEcriture::CreationImpossible;
        }
    } else {
        const Decision d = OuvreEnAttendant(nom, true, t);
        if (d.action == Action::EnPlace) {
            // Writable perhaps, but not replaceable.
            if (et::OuvreCible(nom, false, t) != Erreur::Aucune) {
                return EtatEcriture::CreationImpossible;
            }
            if (!attendu()) {
                et::Lache(t.P);
                return EtatEcriture::ModifieEntreTemps;
            }
            return enPlace(d.pourquoi);
        }
        if (d.action != Action::Continue) {
            return d.resultat;
        }
    }
    // Decided from the handle that is held from here to the end: no write
    // can come in between the check and the save.
    if (!attendu()) {
        et::Lache(t.P);
        return EtatEcriture::ModifieEntreTemps;
    }
    // Other names share this file: a new file would leave them on the old
    // text.
    if (t.Liens > 1) {
        return enPlace(EnPlace::AutresNoms);
    }

    et::Provisoire& p = pr.p;
    Decision d{Action::Continue, EtatEcriture::Ecrit};
    for (int essai = 1;; ++essai) {
        d = Decide(Etape::Creation, et::CreeProvisoire(t, essai, p), essai, Cible::Intacte);
        if (d.action != Action::AutreNom) {
            break;
        }
    }
    if (d.action == Action::EnPlace) {
        return enPlace(d.pourquoi);
    }
    if (d.action != Action::Continue) {
        et::Lache(t.P);
        return d.resultat;
    }
    // Not worth a call for a small file, of which a batch may hold
    // thousands; a file whose own bytes are copied needs its pages until
    // then.
    const std::uint64_t taille = static_cast<std::uint64_t>(t.Identite.Taille);
    const bool grand = taille >= (std::uint64_t{1} << 20);
    if (grand && !contenu.Suite) {
        et::OublieCache(t.P);
    }
    Erreur e = et::Ecris(p.P, contenu.Parties);
    if (e == Erreur::Aucune && contenu.Suite) {
        e = et::CopieSuite(t.P, *contenu.Suite, taille, p.P);
    }
    if (grand && contenu.Suite) {
        et::OublieCache(t.P);
    }
    d = Decide(Etape::Ecriture, e, 1, Cible::Intacte);
    if (d.action == Action::Continue) {
        d = Decide(Etape::Identite, et::DonneIdentite(t, p, facon.GardeDates), 1, Cible::Intacte);
    }
    if (d.action == Action::EnPlace) {
        et::SupprimeProvisoire(p);
        return enPlace(d.pourquoi);
    }
    if (d.action == Action::Continue && forcer) {
        d = Decide(Etape::Forcage, et::Force(p.P), 1, Cible::Intacte);
    }
    if (d.action != Action::Continue) {
        et::SupprimeProvisoire(p);
        et::Lache(t.P);
        return d.resultat;
    }
    if (ecrite) {
        *ecrite = IdentiteDe(p.P);
    }
    return pr;
}

// The second half, once the new content is on the disk: it takes the
// file's place. Where only the file's bytes can change (a file mounted over
// its own name), they are written in place when contenu is given (a batch
// no longer has its parts: the file is then left as it was). The rename is
// flushed, and what earlier saves left beside the file removed, when
// parFichier says so: a batch does both once per folder, after all of its
// files.
EtatEcriture Acheve(Prepare& pr, bool parFichier, const NouveauContenu* contenu, const FaconRemplacement& facon,
                    EnPlace* raison, IdentiteFichier* ecrite)
{
    et::Tenue& t = pr.t;
    et::Provisoire& p = pr.p;
    // No handle of ours stays on the file while the new one takes its
    // name: a network share refuses to replace an open file, and may then
    // delete it and try again, and a file so marked goes when its last
    // handle closes. What the hold kept out is checked instead: the file
    // is still the one written here, untouched since.
    et::Lache(t.P);
    if (CrochetAvantRemplacement) {
        CrochetAvantRemplacement(p.Nom);
    }
    Decision d{Action::Continue, EtatEcriture::Ecrit};
    for (int tentative = 1;; ++tentative) {
        d = Decide(Etape::Verification, Erreur::Aucune, tentative, et::EtatCible(t.Reel, t.Identite));
        if (d.action != Action::Reessaie) {
            break;
        }
        et::Patiente();
    }
    if (d.action == Action::Continue) {
        Etape etape = Etape::RenommageParPoignee;
        for (int tentative = 1;; ++tentative) {
            const Erreur e = etape == Etape::RenommageParPoignee ? et::RenommeParPoignee(p, t.Reel)
                                                                 : et::RenommeParNom(p, t.Reel);
            d = Decide(etape, e, tentative, e == Erreur::Aucune ? Cible::Intacte : et::EtatCible(t.Reel, t.Identite));
            if (d.action == Action::AutreAppel) {
                etape = Etape::RenommageParNom;
                tentative = 0;
            } else if (d.action == Action::Reessaie) {
                et::Patiente();
            } else {
                break;
            }
        }
    }
    if (d.action == Action::EnPlace) {
        et::SupprimeProvisoire(p);
        et::Tenue encore;
        if (et::OuvreCible(t.Reel, false, encore) != Erreur::Aucune) {
            return EtatEcriture::EcritureIncomplete;
        }
        if (!contenu || !Inchange(encore.Identite, t.Identite)) {
            et::Lache(encore.P);
            return EtatEcriture::EcritureIncomplete;
        }
        encore.Dates = t.Dates;
        return EcritEnPlace(encore, *contenu, facon, d.pourquoi, raison, ecrite);
    }
    if (d.action == Action::PrendsLeNom) {
        for (int tentative = 1;; ++tentative) {
            d = Decide(Etape::PriseDuNom, et::RenommeParNom(p, t.Reel), tentative, Cible::Absente);
            if (d.action != Action::Reessaie) {
                break;
            }
            et::Patiente();
        }
    }
    switch (d.action) {
    case Action::Continue: {
        const Erreur force = parFichier ? et::ForceDossier(t.Reel, p) : Erreur::Aucune;
        // Held until the end: a later save takes the new file only once
        // this one is over.
        et::Lache(p.P);
        if (parFichier) {
            et::RetireRestes({t.Reel});
        }
        return force == Erreur::Aucune ? EtatEcriture::Ecrit : EtatEcriture::EcritDossierNonForce;
    }
    case Action::Abandonne:
        et::SupprimeProvisoire(p);
        return d.resultat;
    default:
        // Both files stay: neither text is the last copy to lose.
        et::Lache(p.P);
        return d.resultat;
    }
}

}  // namespace

EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties)
{
    return Remplace(nom, parties, {}, nullptr);
}

EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties,
                      const FaconRemplacement& facon, EnPlace* raison, IdentiteFichier* ecrite)
{
    const NouveauContenu contenu{parties, std::nullopt};
    std::variant<EtatEcriture, Prepare> v = Prepare_(PoigneeInvalide, nom, contenu, facon, raison, ecrite, true);
    if (const EtatEcriture* fini = std::get_if<EtatEcriture>(&v)) {
        return *fini;
    }
    return Acheve(std::get<Prepare>(v), true, &contenu, facon, raison, ecrite);
}

// How many threads put a batch's new files in their places.
constexpr std::size_t AidesDeLot = 4;

struct LotRemplacements::Etat {
    FaconRemplacement facon;
    std::vector<Prepare> attente;
    std::uint64_t octets = 0;
};

LotRemplacements::LotRemplacements(const FaconRemplacement& facon) : etat_(std::make_unique<Etat>())
{
    etat_->facon = facon;
}

LotRemplacements::~LotRemplacements()
{
    Termine();
}

std::optional<EtatEcriture> LotRemplacements::Ajoute(Poignee tenue, const std::string& nom,
                                                     const NouveauContenu& contenu, EnPlace* raison)
{
    if (tenue == PoigneeInvalide || tenue == 0) {
        return EtatEcriture::CreationImpossible;
    }
    // Without a flush of whole file systems, each file is saved at once,
    // flushed on its own.
    const bool attend = et::ForceParSysteme();
    std::variant<EtatEcriture, Prepare> v = Prepare_(tenue, nom, contenu, etat_->facon, raison, nullptr, !attend);
    if (const EtatEcriture* fini = std::get_if<EtatEcriture>(&v)) {
        return *fini;
    }
    Prepare& p = std::get<Prepare>(v);
    if (!attend) {
        return Acheve(p, true, nullptr, etat_->facon, raison, nullptr);
    }
    etat_->octets += Longueur(contenu.Parties);
    const auto taille = static_cast<std::uint64_t>(p.t.Identite.Taille);
    if (contenu.Suite && taille > *contenu.Suite) {
        etat_->octets += taille - *contenu.Suite;
    }
    etat_->attente.push_back(std::move(p));
    return std::nullopt;
}

std::size_t LotRemplacements::EnAttente() const
{
    return etat_->attente.size();
}

std::uint64_t LotRemplacements::OctetsEnAttente() const
{
    return etat_->octets;
}

std::vector<EtatEcriture> LotRemplacements::Termine()
{
    std::vector<Prepare> attente = std::move(etat_->attente);
    etat_->attente.clear();
    etat_->octets = 0;
    std::vector<EtatEcriture> resultats(attente.size(), EtatEcriture::Ecrit);
    if (attente.empty()) {
        return resultats;
    }
    // One flush per file system the new files are on, instead of one per
    // file: what makes a batch of small files cost about as much as
    // copying them. A file system that cannot be flushed keeps the old
    // files.
    std::vector<std::uint64_t> forces, echoues;
    std::vector<std::optional<std::uint64_t>> systemes(attente.size());
    for (std::size_t i = 0; i < attente.size(); ++i) {
        systemes[i] = et::Systeme(attente[i].p.P);
        if (!systemes[i] || std::find(forces.begin(), forces.end(), *systemes[i]) != forces.end() ||
            std::find(echoues.begin(), echoues.end(), *systemes[i]) != echoues.end()) {
            continue;
        }
        (et::ForceSysteme(attente[i].p.P) == Erreur::Aucune ? forces : echoues).push_back(*systemes[i]);
    }
    // Each new file takes its place; then each folder is flushed once.
    const auto prend = [&](std::size_t i) {
        Prepare& p = attente[i];
        if (!systemes[i] || std::find(forces.begin(), forces.end(), *systemes[i]) == forces.end()) {
            et::SupprimeProvisoire(p.p);
            et::Lache(p.t.P);
            resultats[i] = EtatEcriture::EcritureIncomplete;
            return;
        }
        resultats[i] = Acheve(p, false, nullptr, etat_->facon, nullptr, nullptr);
    };
    // A rename over a file frees the old one, which makes the file system
    // wait on its journal: several at a time take a third less time for
    // thousands of small files. Each file is its own; only their order
    // among themselves changes. Without a thread, one does it all.
    std::atomic<std::size_t> suivant{0};
    const auto travaille = [&] {
        for (std::size_t i = suivant++; i < attente.size(); i = suivant++) {
            prend(i);
        }
    };
    std::vector<std::thread> aides;
    for (std::size_t k = 1; k < AidesDeLot && attente.size() >= AidesDeLot * 8; ++k) {
        try {
            aides.emplace_back(travaille);
        } catch (const std::system_error&) {
            break;
        }
    }
    travaille();
    for (std::thread& aide : aides) {
        aide.join();
    }
    // The files put in place, by folder.
    std::map<std::string, std::vector<std::size_t>> parDossier;
    for (std::size_t i = 0; i < attente.size(); ++i) {
        if (resultats[i] == EtatEcriture::Ecrit) {
            parDossier[et::DossierDe(attente[i].t.Reel)].push_back(i);
        }
    }
    for (const auto& [dossier, fichiers] : parDossier) {
        const bool force = et::ForceDossierSeul(dossier) == Erreur::Aucune;
        std::vector<std::string> reels;
        for (const std::size_t i : fichiers) {
            reels.push_back(attente[i].t.Reel);
            if (!force) {
                resultats[i] = EtatEcriture::EcritDossierNonForce;
            }
        }
        et::RetireRestes(reels);
    }
    return resultats;
}

}  // namespace esd::plateforme
