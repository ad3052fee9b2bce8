// What a save does when one of its steps fails: one table for every
// system, checked on every system. No test machine can make the system's
// calls fail in every order and with every code (Wine least of all), so the
// decision is checked as a table, each row with the two files (the
// document's name and the provisional file) as the failed call left them,
// and with what the answer makes of them. Each system's codes reach the
// table through their classes; Windows' are numbers, checked here too.
#include <cstdint>
#include <optional>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decisions.h"

namespace {

using namespace esd::decisions;
using esd::plateforme::EtatEcriture;

// What a file holds, in the model.
enum class Texte {
    Absent,
    Ancien,    // the document's text before the save
    Nouveau,   // the text being saved (whole or not yet)
    Autre,     // another program's or another copy's text, written meanwhile
};

struct Fichiers {
    Texte nom;          // under the document's name
    Texte provisoire;   // under the provisional name
};

const char* Nom(Texte t)
{
    switch (t) {
    case Texte::Absent:
        return "absent";
    case Texte::Ancien:
        return "ancien";
    case Texte::Nouveau:
        return "nouveau";
    case Texte::Autre:
        return "autre";
    }
    return "?";
}

// The files once the action is carried out, each call it makes succeeding.
Fichiers Applique(Action a, Fichiers f)
{
    switch (a) {
    // The decision leaves the file as it is: the writing in place comes
    // after it, once its room is reserved (the Reservation rows).
    case Action::EnPlace:
        return {f.nom, Texte::Absent};
    case Action::Abandonne:
        return {f.nom, Texte::Absent};
    case Action::PrendsLeNom:
        return {f.provisoire, Texte::Absent};
    default:
        return f;
    }
}

// The actions that end the save.
bool Finale(Etape e, Action a)
{
    switch (a) {
    case Action::Reessaie:
    case Action::AutreNom:
    case Action::AutreAppel:
    case Action::ComptePlace:
        return false;
    case Action::Continue:
        return e == Etape::RenommageParPoignee || e == Etape::RenommageParNom || e == Etape::PriseDuNom;
    default:
        return true;
    }
}

struct CasDecision {
    const char* nom;
    Etape etape;
    Erreur erreur;
    int tentative;
    Cible cible;
    Fichiers avant;   // as the step, failed or not, left them
    Action action;
    EtatEcriture resultat;   // checked when the action ends the save
};

std::ostream& operator<<(std::ostream& o, const CasDecision& c)
{
    return o << c.nom;
}

}  // namespace

namespace esd::decisions {

// Failures name the action rather than print its bytes.
void PrintTo(Action a, std::ostream* o)
{
    static const char* const noms[] = {"Continue",  "Reessaie",    "AutreNom",     "AutreAppel", "EnPlace",
                                       "ComptePlace", "Abandonne", "PrendsLeNom", "GardeLesDeux", "Echec"};
    *o << noms[static_cast<int>(a)];
}

void PrintTo(Erreur e, std::ostream* o)
{
    static const char* const noms[] = {"Aucune",     "Introuvable",  "Refuse",    "Passager", "Existe",
                                       "Plein",      "PlusDInode",   "NomTropLong", "Proprietaire", "NonOffert",
                                       "Occupe",     "AutreVolume",  "Autre"};
    *o << noms[static_cast<int>(e)];
}

}  // namespace esd::decisions

namespace esd::plateforme {

void PrintTo(EtatEcriture e, std::ostream* o)
{
    static const char* const noms[] = {"Ecrit", "CreationImpossible", "EcritureIncomplete", "EcritDossierNonForce",
                                       "ModifieEntreTemps"};
    *o << noms[static_cast<int>(e)];
}

}  // namespace esd::plateforme

namespace {

constexpr Fichiers AvantCreation{Texte::Ancien, Texte::Absent};
constexpr Fichiers Ecrits{Texte::Ancien, Texte::Nouveau};
constexpr Fichiers Remplace{Texte::Nouveau, Texte::Absent};
// The name emptied by the system's own replace, the new file left beside.
constexpr Fichiers NomVide{Texte::Absent, Texte::Nouveau};
constexpr Fichiers Ecrase{Texte::Autre, Texte::Nouveau};

const std::vector<CasDecision> Table = {
    // The file opened alone (on Windows with the right to delete it).
    {"ouverture", Etape::Ouverture, Erreur::Aucune, 1, Cible::Intacte, AvantCreation, Action::Continue, EtatEcriture::Ecrit},
    {"ouverture_tenue", Etape::Ouverture, Erreur::Passager, 1, Cible::Intacte, AvantCreation, Action::Reessaie, {}},
    {"ouverture_tenue_encore", Etape::Ouverture, Erreur::Passager, TentativesOuverture - 1, Cible::Intacte,
     AvantCreation, Action::Reessaie, {}},
    {"ouverture_tenue_qui_dure", Etape::Ouverture, Erreur::Passager, TentativesOuverture, Cible::Intacte,
     AvantCreation, Action::Echec, EtatEcriture::CreationImpossible},
    // Writable but not deletable, or not writable at all (then the in-place
    // open is refused too).
    {"ouverture_refusee", Etape::Ouverture, Erreur::Refuse, 1, Cible::Intacte, AvantCreation, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"ouverture_dossier_absent", Etape::Ouverture, Erreur::Introuvable, 1, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::CreationImpossible},
    {"ouverture_disque_plein", Etape::Ouverture, Erreur::Plein, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::CreationImpossible},
    {"ouverture_autre", Etape::Ouverture, Erreur::Autre, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::CreationImpossible},

    // The provisional file created beside it.
    {"creation", Etape::Creation, Erreur::Aucune, 1, Cible::Intacte, AvantCreation, Action::Continue, EtatEcriture::Ecrit},
    {"creation_nom_pris", Etape::Creation, Erreur::Existe, 7, Cible::Intacte, AvantCreation, Action::AutreNom, {}},
    {"creation_tous_noms_pris", Etape::Creation, Erreur::Existe, TentativesNom, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::CreationImpossible},
    {"creation_dossier_refuse", Etape::Creation, Erreur::Refuse, 1, Cible::Intacte, AvantCreation, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"creation_nom_trop_long", Etape::Creation, Erreur::NomTropLong, 1, Cible::Intacte, AvantCreation,
     Action::EnPlace, EtatEcriture::CreationImpossible},
    {"creation_proprietaire", Etape::Creation, Erreur::Proprietaire, 1, Cible::Intacte, AvantCreation,
     Action::EnPlace, EtatEcriture::CreationImpossible},
    {"creation_plus_d_inode", Etape::Creation, Erreur::PlusDInode, 1, Cible::Intacte, AvantCreation,
     Action::EnPlace, EtatEcriture::CreationImpossible},
    {"creation_disque_plein", Etape::Creation, Erreur::Plein, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::EcritureIncomplete},
    {"creation_dossier_disparu", Etape::Creation, Erreur::Introuvable, 1, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::CreationImpossible},
    {"creation_lecture_seule", Etape::Creation, Erreur::Autre, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::CreationImpossible},

    // Its text written.
    {"ecriture", Etape::Ecriture, Erreur::Aucune, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"ecriture_disque_plein", Etape::Ecriture, Erreur::Plein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"ecriture_refusee", Etape::Ecriture, Erreur::Refuse, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},

    // The file's owner, rights, attributes and streams given to it: what
    // cannot be given sends the save in place; any other failure keeps
    // the file as it was.
    {"identite", Etape::Identite, Erreur::Aucune, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"identite_refusee", Etape::Identite, Erreur::Refuse, 1, Cible::Intacte, Ecrits, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"identite_proprietaire", Etape::Identite, Erreur::Proprietaire, 1, Cible::Intacte, Ecrits, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"identite_attributs_non_offerts", Etape::Identite, Erreur::NonOffert, 1, Cible::Intacte, Ecrits,
     Action::EnPlace, EtatEcriture::CreationImpossible},
    {"identite_flux_tenu", Etape::Identite, Erreur::Passager, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"identite_disque_plein", Etape::Identite, Erreur::Plein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"identite_erreur_disque", Etape::Identite, Erreur::Autre, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},

    // All of it pushed onto the disk.
    {"forcage", Etape::Forcage, Erreur::Aucune, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"forcage_echoue", Etape::Forcage, Erreur::Autre, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"forcage_disque_plein", Etape::Forcage, Erreur::Plein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},

    // The file let go, and looked at again right before the rename.
    {"verification", Etape::Verification, Erreur::Aucune, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"verification_ecrit_ailleurs", Etape::Verification, Erreur::Aucune, 1, Cible::Changee, Ecrase, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"verification_supprime", Etape::Verification, Erreur::Aucune, 1, Cible::Absente, NomVide, Action::PrendsLeNom,
     EtatEcriture::Ecrit},
    {"verification_illisible", Etape::Verification, Erreur::Aucune, 1, Cible::Inconnue, Ecrits, Action::Reessaie, {}},
    {"verification_illisible_qui_dure", Etape::Verification, Erreur::Aucune, TentativesRenommage, Cible::Inconnue,
     Ecrits, Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},

    // The rename in one step through the new file's handle.
    {"renommage", Etape::RenommageParPoignee, Erreur::Aucune, 1, Cible::Intacte, Remplace, Action::Continue,
     EtatEcriture::Ecrit},
    {"renommage_non_offert", Etape::RenommageParPoignee, Erreur::NonOffert, 1, Cible::Intacte, Ecrits,
     Action::AutreAppel, {}},
    {"renommage_tenu", Etape::RenommageParPoignee, Erreur::Passager, 3, Cible::Intacte, Ecrits, Action::Reessaie,
     {}},
    {"renommage_refuse", Etape::RenommageParPoignee, Erreur::Refuse, 1, Cible::Intacte, Ecrits, Action::Reessaie,
     {}},
    {"renommage_tenu_qui_dure", Etape::RenommageParPoignee, Erreur::Passager, TentativesRenommage, Cible::Intacte,
     Ecrits, Action::Abandonne, EtatEcriture::EcritureIncomplete},
    {"renommage_refuse_qui_dure", Etape::RenommageParPoignee, Erreur::Refuse, TentativesRenommage, Cible::Intacte,
     Ecrits, Action::Abandonne, EtatEcriture::EcritureIncomplete},
    {"renommage_disque_plein", Etape::RenommageParPoignee, Erreur::Plein, 1, Cible::Intacte, Ecrits,
     Action::Abandonne, EtatEcriture::EcritureIncomplete},
    // The old file gone, the new one still under its provisional name.
    {"renommage_nom_vide", Etape::RenommageParPoignee, Erreur::Autre, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},
    // Another program wrote the name meanwhile: its text stays, and so does
    // the new one, beside it.
    {"renommage_echoue_nom_change", Etape::RenommageParPoignee, Erreur::Plein, 1, Cible::Changee, Ecrase,
     Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},
    {"renommage_echoue_nom_illisible", Etape::RenommageParPoignee, Erreur::Plein, 1, Cible::Inconnue, Ecrits,
     Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},

    // The same rename by names.
    {"par_nom", Etape::RenommageParNom, Erreur::Aucune, 1, Cible::Intacte, Remplace, Action::Continue, EtatEcriture::Ecrit},
    {"par_nom_non_offert", Etape::RenommageParNom, Erreur::NonOffert, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"par_nom_tenu", Etape::RenommageParNom, Erreur::Passager, 9, Cible::Intacte, Ecrits, Action::Reessaie, {}},
    {"par_nom_tenu_qui_dure", Etape::RenommageParNom, Erreur::Passager, TentativesRenommage, Cible::Intacte, Ecrits,
     Action::Abandonne, EtatEcriture::EcritureIncomplete},
    {"par_nom_nom_vide", Etape::RenommageParNom, Erreur::Autre, 1, Cible::Absente, NomVide, Action::PrendsLeNom,
     EtatEcriture::Ecrit},
    {"par_nom_disque_plein", Etape::RenommageParNom, Erreur::Plein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"par_nom_introuvable", Etape::RenommageParNom, Erreur::Introuvable, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},
    // A file mounted over its own name, or a link beyond the rename's
    // reach: its bytes only, in place.
    {"par_nom_monte_sur_lui", Etape::RenommageParNom, Erreur::Occupe, 1, Cible::Intacte, Ecrits, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"par_nom_autre_volume", Etape::RenommageParNom, Erreur::AutreVolume, 1, Cible::Intacte, Ecrits,
     Action::EnPlace, EtatEcriture::CreationImpossible},

    // The new file moved onto a name that has lost its file.
    {"prise", Etape::PriseDuNom, Erreur::Aucune, 1, Cible::Absente, Remplace, Action::Continue, EtatEcriture::Ecrit},
    {"prise_tenue", Etape::PriseDuNom, Erreur::Passager, 1, Cible::Absente, NomVide, Action::Reessaie, {}},
    {"prise_refusee_qui_dure", Etape::PriseDuNom, Erreur::Refuse, TentativesRenommage, Cible::Absente, NomVide,
     Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},
    {"prise_disque_plein", Etape::PriseDuNom, Erreur::Plein, 1, Cible::Absente, NomVide, Action::GardeLesDeux,
     EtatEcriture::EcritureIncomplete},

    // In place: the room for the new text reserved before a byte changes.
    {"reservation", Etape::Reservation, Erreur::Aucune, 1, Cible::Intacte, AvantCreation, Action::Continue,
     EtatEcriture::Ecrit},
    {"reservation_sans_effet", Etape::Reservation, Erreur::NonOffert, 1, Cible::Intacte, AvantCreation,
     Action::ComptePlace, {}},
    {"reservation_sans_place", Etape::Reservation, Erreur::Plein, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::EcritureIncomplete},
    {"reservation_erreur_disque", Etape::Reservation, Erreur::Autre, 1, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::EcritureIncomplete},
};

class DecisionRemplacement : public testing::TestWithParam<CasDecision> {};

TEST_P(DecisionRemplacement, CeQueFaitLaSauvegarde)
{
    const CasDecision& c = GetParam();
    // The row's model agrees with what it says of the name.
    switch (c.cible) {
    case Cible::Intacte:
        ASSERT_TRUE(c.avant.nom == Texte::Ancien || c.avant.nom == Texte::Nouveau);
        break;
    case Cible::Absente:
        ASSERT_TRUE(c.avant.nom == Texte::Absent || c.avant.nom == Texte::Nouveau);
        break;
    case Cible::Changee:
        ASSERT_EQ(c.avant.nom, Texte::Autre);
        break;
    case Cible::Inconnue:
        break;
    }

    const Decision d = Decide(c.etape, c.erreur, c.tentative, c.cible);
    EXPECT_EQ(d.action, c.action);
    const bool finale = Finale(c.etape, d.action);
    if (finale) {
        EXPECT_EQ(d.resultat, c.resultat);
    }

    // Whatever the answer, what stands under the name once it is carried
    // out: the text it held before, or the new one; never nothing.
    const Fichiers apres = Applique(d.action, c.avant);
    SCOPED_TRACE(std::string("before: ") + Nom(c.avant.nom) + " / " + Nom(c.avant.provisoire) +
                 ", after: " + Nom(apres.nom) + " / " + Nom(apres.provisoire));
    if (c.avant.nom != Texte::Absent) {
        EXPECT_TRUE(apres.nom == c.avant.nom || apres.nom == Texte::Nouveau);
    } else if (c.etape == Etape::PriseDuNom) {
        // The only way the name stays empty: the system refusing every
        // move onto it. The new text is then kept beside it.
        EXPECT_TRUE(apres.nom == Texte::Nouveau || apres.provisoire == Texte::Nouveau);
    } else {
        EXPECT_EQ(apres.nom, Texte::Nouveau) << "the name left without a file";
    }
    // The new text is dropped only where the name keeps the text it had.
    if (apres.nom != Texte::Nouveau && apres.provisoire != Texte::Nouveau) {
        EXPECT_NE(c.avant.nom, Texte::Absent);
        EXPECT_EQ(apres.nom, c.avant.nom);
    }
    // The report says what the files are: saved only when the name holds
    // the new text (in place, a failure is reported by the write itself).
    if (finale && d.action != Action::EnPlace) {
        EXPECT_EQ(d.resultat == EtatEcriture::Ecrit, apres.nom == Texte::Nouveau);
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, DecisionRemplacement, testing::ValuesIn(Table),
                         [](const testing::TestParamInfo<CasDecision>& i) { return std::string(i.param.nom); });

// A hold that never ends is waited out a bounded number of times, then
// gives the answer that keeps the old file.
TEST(DecisionRemplacement, AttenteBornee)
{
    for (Etape e : {Etape::Ouverture, Etape::RenommageParPoignee, Etape::RenommageParNom, Etape::PriseDuNom}) {
        int tentative = 1;
        while (Decide(e, Erreur::Passager, tentative, Cible::Intacte).action == Action::Reessaie) {
            ASSERT_LT(tentative, 50) << "waits without end";
            ++tentative;
        }
        EXPECT_EQ(tentative, e == Etape::Ouverture ? TentativesOuverture : TentativesRenommage);
    }
}

// Why a save goes in place, as the table decides it: the reason the
// command names when it refuses such a file.
TEST(DecisionRemplacement, RaisonsEnPlace)
{
    struct Cas {
        Etape etape;
        Erreur erreur;
        esd::plateforme::EnPlace pourquoi;
    };
    using esd::plateforme::EnPlace;
    const std::vector<Cas> table = {
        {Etape::Ouverture, Erreur::Refuse, EnPlace::DossierFerme},
        {Etape::Creation, Erreur::Refuse, EnPlace::DossierFerme},
        {Etape::Creation, Erreur::NomTropLong, EnPlace::DossierFerme},
        {Etape::Creation, Erreur::Proprietaire, EnPlace::Identite},
        {Etape::Creation, Erreur::PlusDInode, EnPlace::PlusDInode},
        {Etape::Identite, Erreur::Refuse, EnPlace::Identite},
        {Etape::Identite, Erreur::NonOffert, EnPlace::Identite},
        {Etape::RenommageParNom, Erreur::Occupe, EnPlace::MonteSurLui},
        {Etape::RenommageParPoignee, Erreur::AutreVolume, EnPlace::MonteSurLui},
    };
    for (const Cas& c : table) {
        const Decision d = Decide(c.etape, c.erreur, 1, Cible::Intacte);
        EXPECT_EQ(d.action, Action::EnPlace);
        EXPECT_EQ(static_cast<int>(d.pourquoi), static_cast<int>(c.pourquoi))
            << "step " << static_cast<int>(c.etape) << ", error " << static_cast<int>(c.erreur);
    }
}

// Windows' codes in the classes the table knows, with the values Windows
// documents for them.
TEST(DecisionRemplacement, ClassesDesCodesWindows)
{
    const std::vector<std::pair<std::uint32_t, Erreur>> table = {
        {0, Erreur::Aucune},          {2, Erreur::Introuvable},  {3, Erreur::Introuvable},
        {5, Erreur::Refuse},          {32, Erreur::Passager},    {33, Erreur::Passager},
        {303, Erreur::Passager},      {1175, Erreur::Passager},  {80, Erreur::Existe},
        {183, Erreur::Existe},        {39, Erreur::Plein},       {112, Erreur::Plein},
        {206, Erreur::NomTropLong},   {1307, Erreur::Proprietaire}, {1, Erreur::NonOffert},
        {50, Erreur::NonOffert},      {87, Erreur::NonOffert},   {120, Erreur::NonOffert},
        {124, Erreur::NonOffert},     {17, Erreur::AutreVolume}, {1176, Erreur::Autre},
        {1177, Erreur::Autre},        {31, Erreur::Autre},       {0xFFFFFFFFu, Erreur::Autre},
    };
    for (const auto& [code, classe] : table) {
        EXPECT_EQ(ClasseWindows(code), classe) << "code " << code;
    }
}

// A refusal for lack of room is taken for a lack of inodes only where the
// file system counts them and has none left.
TEST(DecisionRemplacement, PlusDInodeLibre)
{
    struct Cas {
        const char* nom;
        FiguresDisque disque;
        bool attendu;
    };
    const std::vector<Cas> table = {
        {"inodes epuises", {2, 0}, true},
        {"inodes restants", {1000, 10}, false},
        // btrfs keeps no inode count: out of room means out of room.
        {"sans compte d.inodes", {0, 0}, false},
    };
    for (const Cas& c : table) {
        EXPECT_EQ(PlusDInodeLibre(c.disque), c.attendu) << c.nom;
    }
}

// Where a reservation does not bind, the free room must hold the whole new
// text.
TEST(DecisionRemplacement, PlaceSuffit)
{
    struct Cas {
        const char* nom;
        std::optional<std::uint64_t> libre;
        std::uint64_t besoin;
        bool attendu;
    };
    const std::vector<Cas> table = {
        {"assez", 10 << 20, 5 << 20, true},
        {"tout juste", 5 << 20, 5 << 20, true},
        {"un octet de moins", (5 << 20) - 1, 5 << 20, false},
        {"inconnue", std::nullopt, 1, false},
        {"texte vide", 0, 0, true},
    };
    for (const Cas& c : table) {
        EXPECT_EQ(PlaceSuffit(c.libre, c.besoin), c.attendu) << c.nom;
    }
}

// The state a save was told to expect, against the file it then holds.
TEST(DecisionRemplacement, Attendu)
{
    using esd::plateforme::IdentiteFichier;
    const IdentiteFichier vu{1, 42, 100, 7};
    struct Cas {
        const char* nom;
        IdentiteFichier attendue;
        IdentiteFichier tenue;
        bool attendu;
    };
    const std::vector<Cas> table = {
        {"inchange", vu, vu, true},
        {"ecrit depuis", vu, {1, 42, 100, 8}, false},
        {"agrandi depuis", vu, {1, 42, 101, 7}, false},
        {"remplace depuis", vu, {1, 43, 100, 7}, false},
        // Missing when the user was asked: the save's own probe made it
        // empty; a file another program filled meanwhile is not ours to
        // overwrite.
        {"absent, cree vide", {}, {1, 50, 0, 9}, true},
        {"absent, cree plein", {}, {1, 50, 12, 9}, false},
    };
    for (const Cas& c : table) {
        EXPECT_EQ(Attendu(c.attendue, c.tenue), c.attendu) << c.nom;
    }
}

}  // namespace
