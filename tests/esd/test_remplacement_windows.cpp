// What a Windows save does when one of its steps fails, checked on every
// system: Wine cannot make the system's calls fail in the orders and with
// the codes that Windows has, so the decision is checked as a table, each
// row with the two files (the document's name and the provisional file) as
// the failed call left them, and with what the answer makes of them.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remplacement_windows.h"

namespace {

using namespace esd::remplacement;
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
    case Action::EnPlace:
        return {Texte::Nouveau, Texte::Absent};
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
    std::uint32_t code;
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

namespace esd::remplacement {

// Failures name the action rather than print its bytes.
void PrintTo(Action a, std::ostream* o)
{
    static const char* const noms[] = {"Continue", "Reessaie", "AutreNom", "AutreAppel", "EnPlace",
                                       "Abandonne", "PrendsLeNom", "GardeLesDeux", "Echec"};
    *o << noms[static_cast<int>(a)];
}

}  // namespace esd::remplacement

namespace esd::plateforme {

void PrintTo(EtatEcriture e, std::ostream* o)
{
    static const char* const noms[] = {"Ecrit", "CreationImpossible", "EcritureIncomplete"};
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
    // The document opened alone, with the right to delete it.
    {"ouverture", Etape::Ouverture, Succes, 1, Cible::Intacte, AvantCreation, Action::Continue, EtatEcriture::Ecrit},
    {"ouverture_partage", Etape::Ouverture, ViolationPartage, 1, Cible::Intacte, AvantCreation, Action::Reessaie, {}},
    {"ouverture_verrou", Etape::Ouverture, ViolationVerrou, 4, Cible::Intacte, AvantCreation, Action::Reessaie, {}},
    {"ouverture_partage_qui_dure", Etape::Ouverture, ViolationPartage, TentativesOuverture, Cible::Intacte,
     AvantCreation, Action::Echec, EtatEcriture::CreationImpossible},
    // Writable but not deletable, or not writable at all (then the in-place
    // open is refused too).
    {"ouverture_refusee", Etape::Ouverture, AccesRefuse, 1, Cible::Intacte, AvantCreation, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"ouverture_dossier_absent", Etape::Ouverture, CheminIntrouvable, 1, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::CreationImpossible},
    {"ouverture_disque_plein", Etape::Ouverture, DisquePlein, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::CreationImpossible},

    // The provisional file created beside it.
    {"creation", Etape::Creation, Succes, 1, Cible::Intacte, AvantCreation, Action::Continue, EtatEcriture::Ecrit},
    {"creation_nom_pris", Etape::Creation, FichierExistant, 1, Cible::Intacte, AvantCreation, Action::AutreNom, {}},
    {"creation_nom_pris_183", Etape::Creation, DejaExistant, 7, Cible::Intacte, AvantCreation, Action::AutreNom, {}},
    {"creation_tous_noms_pris", Etape::Creation, FichierExistant, TentativesNom, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::CreationImpossible},
    {"creation_dossier_refuse", Etape::Creation, AccesRefuse, 1, Cible::Intacte, AvantCreation, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"creation_nom_trop_long", Etape::Creation, NomTropLong, 1, Cible::Intacte, AvantCreation, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"creation_proprietaire", Etape::Creation, ProprietaireInvalide, 1, Cible::Intacte, AvantCreation,
     Action::EnPlace, EtatEcriture::CreationImpossible},
    {"creation_disque_plein", Etape::Creation, DisquePlein, 1, Cible::Intacte, AvantCreation, Action::Echec,
     EtatEcriture::EcritureIncomplete},
    {"creation_disque_plein_39", Etape::Creation, DisquePleinPoignee, 1, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::EcritureIncomplete},
    {"creation_dossier_disparu", Etape::Creation, CheminIntrouvable, 1, Cible::Intacte, AvantCreation,
     Action::Echec, EtatEcriture::CreationImpossible},

    // Its text written.
    {"ecriture", Etape::Ecriture, Succes, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"ecriture_disque_plein", Etape::Ecriture, DisquePlein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"ecriture_refusee", Etape::Ecriture, AccesRefuse, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},

    // The document's attributes and streams given to it, all flushed.
    {"identite", Etape::Identite, Succes, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"identite_refusee", Etape::Identite, AccesRefuse, 1, Cible::Intacte, Ecrits, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"identite_flux_tenu", Etape::Identite, ViolationPartage, 1, Cible::Intacte, Ecrits, Action::EnPlace,
     EtatEcriture::CreationImpossible},
    {"identite_disque_plein", Etape::Identite, DisquePlein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},

    // The document let go, and looked at again right before the rename.
    {"verification", Etape::Verification, Succes, 1, Cible::Intacte, Ecrits, Action::Continue, EtatEcriture::Ecrit},
    {"verification_ecrit_ailleurs", Etape::Verification, Succes, 1, Cible::Changee, Ecrase, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"verification_supprime", Etape::Verification, Succes, 1, Cible::Absente, NomVide, Action::PrendsLeNom,
     EtatEcriture::Ecrit},
    {"verification_illisible", Etape::Verification, AccesRefuse, 1, Cible::Inconnue, Ecrits, Action::Reessaie, {}},
    {"verification_illisible_qui_dure", Etape::Verification, AccesRefuse, TentativesRenommage, Cible::Inconnue,
     Ecrits, Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},

    // The rename in one step through the new file's handle.
    {"renommage", Etape::RenommageParPoignee, Succes, 1, Cible::Intacte, Remplace, Action::Continue,
     EtatEcriture::Ecrit},
    {"renommage_non_offert_87", Etape::RenommageParPoignee, ParametreInvalide, 1, Cible::Intacte, Ecrits,
     Action::AutreAppel, {}},
    {"renommage_non_offert_50", Etape::RenommageParPoignee, NonPrisEnCharge, 1, Cible::Intacte, Ecrits,
     Action::AutreAppel, {}},
    {"renommage_non_offert_120", Etape::RenommageParPoignee, AppelNonImplemente, 1, Cible::Intacte, Ecrits,
     Action::AutreAppel, {}},
    {"renommage_non_offert_1", Etape::RenommageParPoignee, FonctionInvalide, 1, Cible::Intacte, Ecrits,
     Action::AutreAppel, {}},
    {"renommage_non_offert_124", Etape::RenommageParPoignee, NiveauInvalide, 1, Cible::Intacte, Ecrits,
     Action::AutreAppel, {}},
    {"renommage_partage", Etape::RenommageParPoignee, ViolationPartage, 1, Cible::Intacte, Ecrits,
     Action::Reessaie, {}},
    {"renommage_verrou", Etape::RenommageParPoignee, ViolationVerrou, 3, Cible::Intacte, Ecrits, Action::Reessaie,
     {}},
    {"renommage_suppression_en_cours", Etape::RenommageParPoignee, AccesRefuse, 1, Cible::Intacte, Ecrits,
     Action::Reessaie, {}},
    {"renommage_suppression_en_attente", Etape::RenommageParPoignee, SuppressionEnAttente, 1, Cible::Intacte,
     Ecrits, Action::Reessaie, {}},
    {"renommage_tenu_1175", Etape::RenommageParPoignee, RemplaceIndeplacable, 1, Cible::Intacte, Ecrits,
     Action::Reessaie, {}},
    {"renommage_tenu_qui_dure", Etape::RenommageParPoignee, ViolationPartage, TentativesRenommage, Cible::Intacte,
     Ecrits, Action::Abandonne, EtatEcriture::EcritureIncomplete},
    {"renommage_refuse_qui_dure", Etape::RenommageParPoignee, AccesRefuse, TentativesRenommage, Cible::Intacte,
     Ecrits, Action::Abandonne, EtatEcriture::EcritureIncomplete},
    {"renommage_disque_plein", Etape::RenommageParPoignee, DisquePlein, 1, Cible::Intacte, Ecrits,
     Action::Abandonne, EtatEcriture::EcritureIncomplete},
    // The old file gone, the new one still under its provisional name.
    {"renommage_1176", Etape::RenommageParPoignee, RemplacantIndeplacable, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},
    // The old one under another name, the new one beside.
    {"renommage_1177", Etape::RenommageParPoignee, RemplacantIndeplacable2, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},
    // Another program wrote the name meanwhile: its text stays, and so does
    // the new one, beside it.
    {"renommage_echoue_nom_change", Etape::RenommageParPoignee, DisquePlein, 1, Cible::Changee, Ecrase,
     Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},
    {"renommage_echoue_nom_illisible", Etape::RenommageParPoignee, DisquePlein, 1, Cible::Inconnue, Ecrits,
     Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},

    // The same rename by names.
    {"par_nom", Etape::RenommageParNom, Succes, 1, Cible::Intacte, Remplace, Action::Continue, EtatEcriture::Ecrit},
    {"par_nom_87", Etape::RenommageParNom, ParametreInvalide, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"par_nom_partage", Etape::RenommageParNom, ViolationPartage, 9, Cible::Intacte, Ecrits, Action::Reessaie, {}},
    {"par_nom_tenu_1175_qui_dure", Etape::RenommageParNom, RemplaceIndeplacable, TentativesRenommage,
     Cible::Intacte, Ecrits, Action::Abandonne, EtatEcriture::EcritureIncomplete},
    {"par_nom_1176", Etape::RenommageParNom, RemplacantIndeplacable, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},
    {"par_nom_1177", Etape::RenommageParNom, RemplacantIndeplacable2, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},
    {"par_nom_disque_plein", Etape::RenommageParNom, DisquePlein, 1, Cible::Intacte, Ecrits, Action::Abandonne,
     EtatEcriture::EcritureIncomplete},
    {"par_nom_introuvable", Etape::RenommageParNom, FichierIntrouvable, 1, Cible::Absente, NomVide,
     Action::PrendsLeNom, EtatEcriture::Ecrit},

    // The new file moved onto a name that has lost its file.
    {"prise", Etape::PriseDuNom, Succes, 1, Cible::Absente, Remplace, Action::Continue, EtatEcriture::Ecrit},
    {"prise_partage", Etape::PriseDuNom, ViolationPartage, 1, Cible::Absente, NomVide, Action::Reessaie, {}},
    {"prise_refusee_qui_dure", Etape::PriseDuNom, AccesRefuse, TentativesRenommage, Cible::Absente, NomVide,
     Action::GardeLesDeux, EtatEcriture::EcritureIncomplete},
    {"prise_disque_plein", Etape::PriseDuNom, DisquePlein, 1, Cible::Absente, NomVide, Action::GardeLesDeux,
     EtatEcriture::EcritureIncomplete},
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

    const Decision d = Decide(c.etape, c.code, c.tentative, c.cible);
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
        while (Decide(e, ViolationPartage, tentative, Cible::Intacte).action == Action::Reessaie) {
            ASSERT_LT(tentative, 50) << "waits without end";
            ++tentative;
        }
        EXPECT_EQ(tentative, e == Etape::Ouverture ? TentativesOuverture : TentativesRenommage);
    }
}

}  // namespace
