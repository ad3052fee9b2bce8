// The main window and its handlers.
#pragma once

#include "ui_TForm1.h"

#include "document.h"
#include "recuperation.h"

#include <cstdint>
#include <memory>

class BoiteRecherche;
class ChargementFond;
class ConversionFins;
class QProgressBar;
class QPushButton;
class SuiviRecuperation;

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class TForm1 : public QWidget, private Ui::TForm1 {
    Q_OBJECT

public:
    // Sets Form1 to the new window before running FormCreate, so that the
    // creation handler may already use it.
    explicit TForm1(QWidget* parent = nullptr);
    // Runs FormDestroy while the controls still exist.
    ~TForm1() override;

    void ButtonEnregistrerClick(QObject* Sender);
    void ButtonEnrSousClick(QObject* Sender);
    void FileNameEditOuvrirAcceptFileName(QObject* Sender, std::string& Value);
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // A file is being loaded behind its first part.
    bool EnChargement() const { return Fond_ != nullptr; }
    // Stops it and gives the editor, the caption and the field back what
    // they had before it (« Arrêter », another opening, a close).
    void ArreteChargement();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Files dropped on the window or any of its controls.
    bool eventFilter(QObject* objet, QEvent* event) override;

private:
    // The save sequence shared by both buttons; true when the file was
    // written. horsDeVue: started where the user does not see the labels
    // (from the editor, from the close question), so that a refusal is
    // also said in a box over the window.
    bool Enregistre(const std::string& P, QLabel* LabelPropre, QLabel* LabelAutre, bool horsDeVue = false);
    // What the "Enregistrer" button does; true when the file was written.
    bool EnregistreDansLeChamp(bool horsDeVue = false);
    // The keys every editor answers, from any tab.
    void InstalleRaccourcis();
    // Keys that act on the document's text bring its tab forward first.
    void MontreEditeur();
    // The find box, made the first time it is asked for.
    BoiteRecherche* Recherche();
    // The questions before a save replaces what the user has not seen: false
    // when the user cancelled.
    bool ConfirmeEcriture(const std::string& P, esd::plateforme::IdentiteFichier& Vue);
    // Before the text is dropped (a close, an opening): asks whether to save
    // a modified text. True to go on.
    bool LaisseLeTexte();
    // A document just read or written: the file it belongs to from now on.
    void RetiensFichier(const std::string& Chemin, const esd::plateforme::IdentiteFichier& Identite,
                        const esd::PertesDecodage& Pertes, esd::Encodage Source = esd::Encodage::Utf8);
    void AffichePertes();
    // The document's file decoded again, from Windows-1252, once the
    // question about a modified text is answered.
    void Rouvre1252();
    // At start: what copies that stopped left unsaved, offered newest first;
    // true when a text was brought back.
    bool ProposeRecuperations();
    void DonneBase(esd::BaseRecuperation Base);
    // Opens a file, from any way in once the question about the text held
    // is answered: its first part is shown at once, the rest loaded behind
    // it. A failure throws the error box's message, the window unchanged.
    // SuitDossier: the folders of the fields follow the file's. The bytes
    // decide UTF-8 or a marked UTF-16/32; Choisi, an 8-bit encoding the
    // user asked for.
    void OuvreFichier(const std::string& Chemin, bool SuitDossier, esd::Encodage Choisi = esd::Encodage::Utf8);
    // The loading behind the first part is over, whole or failed.
    void FinChargement();
    // A file read to its end becomes the document: the journal's base, the
    // file it is saved to, what it lost, the caption, and, when
    // SuitDossier, the folders of the fields.
    void AdopteChargement(const esd::Chargement& C, const std::string& Chemin, bool SuitDossier);
    // The caption and the field of before a loading, the refusals lifted.
    void RendsAvant();
    // While a file loads: what would change a part of the text is refused.
    void MontreChargement(bool enCours);
    // The notices over the editor (the loading, what the loading lost),
    // stacked above it on the Editeur tab.
    void PlaceEditeur();
    // The "Fins de ligne" group shows the text's breaks as they stand.
    void AfficheFins();
    void ChoisisFins(esd::FinDeLigne Fin);
    // Work on the whole text still under way ends before what needs it.
    void AcheveTravaux();
    void DefinisCaption(const std::string& Caption);
    void AfficheCaption();
    // The text differs from its file's: edited since it was read or written,
    // or brought back from a copy that stopped, until it is saved.
    bool Modifie() const;
    std::string CaptionFichier(const std::string& Chemin, bool AvecBOM,
                               esd::Encodage Source = esd::Encodage::Utf8) const;
    std::string CheminConfig() const;

    // The caption without the modified mark.
    std::string Caption_;
    // The document's file as last read or written by us (Taille -1: none),
    // the name it was known by, and what its loading could not keep.
    std::string CheminDocument_;
    esd::plateforme::IdentiteFichier FichierDocument_;
    esd::PertesDecodage Pertes_;
    // What the document's file was decoded from: anything but UTF-8 is
    // saved as UTF-8, once the user agreed.
    esd::Encodage Source_ = esd::Encodage::Utf8;
    QWidget* BandePertes_ = nullptr;
    QLabel* LabelPertes_ = nullptr;
    QPushButton* ButtonRouvrir1252_ = nullptr;
    QLabel* LabelEncodage_ = nullptr;
    QRect GeometrieEditeur_;
    // The user already chose, when the desktop session ended, to let the
    // text go.
    bool AbandonAccepte_ = false;
    bool TexteRecupere_ = false;
    // A child of the window, found by its type where a measurement runs
    // without it; gone before the editor it listens to.
    QPointer<SuiviRecuperation> Suivi_;
    std::string DossierRecuperation_;
    BoiteRecherche* Recherche_ = nullptr;
    ConversionFins* ConversionFins_ = nullptr;
    // The loading behind the first part, the file it reads, and what the
    // window showed before it.
    std::unique_ptr<ChargementFond> Fond_;
    std::string CheminCharge_;
    bool SuitDossier_ = false;
    std::uint64_t NumeroChargement_ = 0;
    struct Avant {
        std::string caption;
        std::string champ;
        QWidget* onglet = nullptr;
    };
    Avant Avant_;
    QWidget* BandeChargement_ = nullptr;
    QProgressBar* BarreChargement_ = nullptr;
    QPushButton* ButtonArreter_ = nullptr;
    QTimer* SuiviChargement_ = nullptr;
};

extern TForm1* Form1;
extern std::string Titre;
extern std::string DossierAppData;

// The command-line arguments as the system gave them, program name excluded;
// set before the window is created.
extern std::vector<std::string> ArgumentsProgramme;

// Gives a message label its text, sized to fit on one line.
void DefinisMessage(QLabel* Label, const std::string& Texte);

// The whole run after the application object exists: window, event loop,
// end. Returns the exit code.
int ExecutePlumerol();
