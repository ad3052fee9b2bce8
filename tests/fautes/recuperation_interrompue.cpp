// A copy of Plumerol, its whole window offscreen, killed while it keeps its
// edits for recovery, then started again. Two commands:
//
//   recuperation_interrompue edite DOCUMENT FACON GRAINE EDITIONS K
//
// opens DOCUMENT from the command line, makes a scripted series of edits of
// its text in the editor (tests/esd/script_editions.h), and tells on its
// standard output each point the recovery journal has on the disk:
//
//   point N     the first N edits are on the disk
//
// FACON "force" opens the error box (answered, the program going on) after
// every seventh edit, which pushes the edits to the disk at once, so that
// the journal's file calls come in the same order at every run;
// "enregistre" does the same and, after the 30th edit, saves the text as
// DOCUMENT.2 with the "Enregistrer" button, the edits then going on against
// those bytes; "minuterie" leaves it to the journal's own delay, the edits
// coming at a typist's pace with the event loop running between them, and
// the test kills it from outside at any moment. With K > 0 it kills itself
// right before its K-th file call (appels_fichiers.h) other than on its
// standard streams, the save's excepted; with K = 0 it ends, its window
// closed as when the program is killed, and prints "appels C", the count of
// them.
//
//   recuperation_interrompue demarre
//
// starts as the user would, the recovery question answered "Récupérer",
// and tells what it found:
//
//   question TEXTE             each question asked
//   texte OCTETS CONDENSAT     the editor's text: its length and digest
//   titre TITRE                the window's caption
//
// Both keep their settings where the program does, under the name of this
// executable: the test gives each run a folder of its own (XDG_CONFIG_HOME
// on Linux) or clears it (Windows).
#include "appels_fichiers.h"
#include "outils.h"
#include "recuperation.h"
#include "script_editions.h"
#include "suivirecuperation.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::atomic<long> appels = 0;
long arret = 0;

void AvantAppel(const char*, int fd)
{
    // The points told on the standard output are not the journal's calls.
    if (fd >= 0 && fd <= 2)
        return;
    if (++appels == arret)
        essais::TueCeProcessus();
}

void Dis(const char* quoi, const std::string& valeur)
{
    std::printf("%s %s\n", quoi, valeur.c_str());
    std::fflush(stdout);
}

int Edite(const std::string& document, const std::string& facon, std::uint64_t graine, long editions)
{
    const bool enregistre = facon == "enregistre";
    const bool force = facon == "force" || enregistre;
    DialoguesScriptes dialogues;
    Fenetre w = NouvelleFenetre({document});
    EditeurTexte* memo = w.Memo();
    SuiviRecuperation* suivi = w.f->findChild<SuiviRecuperation*>();
    if (!suivi || memo->Texte().empty())
        return 2;
    std::uint64_t longueur = memo->Texte().size();
    essais::ScriptEditions script(graine);
    // Edits counted from the base the journal stands on: after the save,
    // its bytes.
    long avantBase = 0;
    std::uint64_t dit = 0;
    const auto DisPoint = [&] {
        const std::uint64_t sur = static_cast<std::uint64_t>(avantBase) + suivi->Journal().OperationsSurDisque();
        if (sur > dit)
            Dis("point", std::to_string(dit = sur));
    };

    essais::InstalleCrochetAppels(AvantAppel);
    for (long i = 1; i <= editions; ++i) {
        const essais::Edition e = script.Suivante(longueur);
        if (e.insertion) {
            memo->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<uintptr_t>(e.position), e.texte.c_str());
            longueur += e.texte.size();
        } else {
            memo->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(e.position),
                                static_cast<long>(e.longueur));
            longueur -= e.longueur;
        }
        if (enregistre && i == 30) {
            // The save's own calls are another test's.
            essais::InstalleCrochetAppels(nullptr);
            w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(document + ".2");
            w.Enregistrer();
            if (!w.Message().startsWith(QStringLiteral("Enregistré sous")))
                return 2;
            avantBase = 30;
            essais::InstalleCrochetAppels(AvantAppel);
        }
        if (force) {
            if (i % 7 == 0) {
                BoiteErreurScriptee boite;
                SignaleErreur(QStringLiteral("essai"));
                DisPoint();
            }
        } else {
            QCoreApplication::processEvents();
            DisPoint();
            QThread::msleep(1);
        }
    }
    {
        BoiteErreurScriptee boite;
        SignaleErreur(QStringLiteral("essai"));
    }
    DisPoint();
    essais::InstalleCrochetAppels(nullptr);
    if (static_cast<std::uint64_t>(memo->Texte().size()) != longueur)
        return 2;
    Dis("appels", std::to_string(appels.load()));
    // Gone without a close, as when the program is killed: the journal stays.
    return 0;
}

int Demarre()
{
    DialoguesScriptes dialogues;
    dialogues.ReponsesQuestions.push_back(QStringLiteral("Récupérer"));
    Fenetre w = NouvelleFenetre();
    for (const QString& q : dialogues.TextesQuestions())
        Dis("question", q.toStdString());
    const std::string_view t = w.Memo()->Texte();
    Dis("texte", std::to_string(t.size()) + " " + std::to_string(esd::Condense(t)));
    Dis("titre", w.f->windowTitle().toStdString());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    ApplicationPlumerol application(argc, argv);
    const std::vector<std::string> arguments = esd::plateforme::ArgumentsLigneCommande(argc, argv);
    if (arguments.size() == 1 && arguments[0] == "demarre")
        return Demarre();
    if (arguments.size() != 6 || arguments[0] != "edite") {
        std::fprintf(stderr, "usage: %s edite DOCUMENT FACON GRAINE EDITIONS K | demarre\n", argv[0]);
        return 2;
    }
    arret = std::strtol(arguments[5].c_str(), nullptr, 10);
    return Edite(arguments[1], arguments[2], std::strtoull(arguments[3].c_str(), nullptr, 10),
                 std::strtol(arguments[4].c_str(), nullptr, 10));
}
