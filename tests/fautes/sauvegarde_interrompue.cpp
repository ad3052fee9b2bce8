// A save cut short: this program saves a text over a file as the window's
// "Enregistrer" does (the probe, then the document written), or as the
// window writes config.txt at the end of a run (the write buffer), and kills
// itself right before the K-th file call of the save: SIGKILL on POSIX,
// TerminateProcess on Windows, which end it as abruptly, its files left as
// the calls made them. With K = 0 it lets the save end and prints how many
// file calls it made, so that the test can then stop it before each one in
// turn.
//
//   sauvegarde_interrompue CHEMIN SOURCE FACON K
//
// The text is the bytes of the file SOURCE; FACON is "document",
// "document-bom" (with the signature) or "reglages" (the write buffer);
// or "commande" and "commande-sur-place", where plumerol-bom takes the
// signature off CHEMIN (SOURCE unused), the second with --sur-place. A
// document written in place has its text put first in a recovery journal,
// in the folder CHEMIN.recuperation, as the window does. Exit code 0 once saved,
// 1 when the save reports a failure; killed, the code of a crash, and the
// name of the call it stopped before on the standard error.
//
// Its file calls are seen through appels_fichiers.h.
#include "appels_fichiers.h"
#include "commande.h"
#include "document.h"
#include "esd.h"
#include "plateforme.h"
#include "recuperation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long appels = 0;
long arret = 0;

void AvantAppel(const char* appel, int)
{
    if (++appels == arret) {
        // The test prints it with the failure.
        std::fprintf(stderr, "stopped before %s\n", appel);
        std::fflush(stderr);
        essais::TueCeProcessus();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // As UTF-8 on both systems: Windows gives argv in its ANSI code page.
    const std::vector<std::string> arguments = esd::plateforme::ArgumentsLigneCommande(argc, argv);
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: %s CHEMIN SOURCE FACON K\n", argv[0]);
        return 2;
    }
    const std::string& chemin = arguments[0];
    const std::string& facon = arguments[2];
    arret = std::strtol(arguments[3].c_str(), nullptr, 10);
    std::string texte;
    const esd::plateforme::Poignee source = esd::plateforme::OuvrePartage(arguments[1]);
    if (source == esd::plateforme::PoigneeInvalide) {
        return 2;
    }
    const bool lu = esd::plateforme::LisTout(source, texte) == esd::plateforme::EtatLecture::Lu;
    esd::plateforme::Ferme(source);
    if (!lu) {
        return 2;
    }

    const bool bom = facon == "document-bom";
    // Made before the calls are counted: its folder and lock are not the
    // save's.
    esd::JournalRecuperation journal(chemin + ".recuperation");
    esd::plateforme::FaconRemplacement enPlace;
    enPlace.AvantEnPlace = [&] {
        journal.NouvelleBase(esd::BaseTexteEntier(chemin, bom));
        journal.Insere(0, texte);
        return journal.Force() && !journal.EnEchec();
    };

    essais::InstalleCrochetAppels(AvantAppel);
    bool ecrit;
    if (facon == "commande" || facon == "commande-sur-place") {
        // What the command says would be read as the count: kept out.
        commande::Sorties muettes;
        muettes.Standard = [](std::string_view) {};
        muettes.Erreur = [](std::string_view) {};
        std::vector<std::string> a{"retirer", chemin};
        if (facon == "commande-sur-place")
            a.push_back("--sur-place");
        ecrit = commande::Execute(a, muettes) == commande::Reussi;
    } else if (facon == "reglages") {
        esd::Ecris1(texte);
        ecrit = esd::FermeEcrit1(chemin);
    } else {
        ecrit = esd::FermeEcrit1(chemin) &&
                esd::EcrisDocument(chemin, texte, bom, enPlace) == esd::EtatEcriture::Ecrit;
    }
    essais::InstalleCrochetAppels(nullptr);
    // Saved: the journal has nothing more to keep.
    journal.Retire();
    std::printf("%ld\n", appels);
    return ecrit ? 0 : 1;
}
