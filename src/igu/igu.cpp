#include "igu.h"

#include "allerligne.h"
#include "applicationplumerol.h"
#include "boiterecherche.h"
#include "chargement.h"
#include "chargementfond.h"
#include "chemins.h"
#include "conversionfins.h"
#include "document.h"
#include "esd.h"
#include "plateforme.h"
#include "suivirecuperation.h"

#include "champsparcourir.h"

#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSessionManager>
#include <QShortcut>
#include <QUrl>
#include <Qsci/qsciglobal.h>

TForm1* Form1 = nullptr;
std::string Titre;
std::string DossierAppData;
std::vector<std::string> ArgumentsProgramme;

namespace {

constexpr const char* FichierConfig = "config.txt";

QString VersTexte(const std::string& s)
{
    return QString::fromStdString(s);
}

// Loading and writing big files takes a moment; the pointer says so.
class CurseurAttente {
public:
    CurseurAttente() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CurseurAttente() { QGuiApplication::restoreOverrideCursor(); }
    CurseurAttente(const CurseurAttente&) = delete;
    CurseurAttente& operator=(const CurseurAttente&) = delete;
};

std::string Compilateur()
{
    std::string c;
#if defined(__clang__)
    c = "Clang " __clang_version__;
#elif defined(__GNUC__)
    c = "GCC " __VERSION__;
#elif defined(_MSC_VER)
    c = "MSVC " + std::to_string(_MSC_VER);
#else
    c = "compilateur C++";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    c += ", cible x86_64 (64 bits)";
#elif defined(__aarch64__) || defined(_M_ARM64)
    c += ", cible ARM64 (64 bits)";
#else
    c += ", cible " + std::to_string(sizeof(void*) * 8) + " bits";
#endif
    return c;
}

std::string TexteAPropos()
{
    const std::string exe = esd::plateforme::CheminExecutable();
    const std::string nomExe = exe.empty() ? esd::NomApplication() : std::string(esd::ExtraisNom(exe));
    return "A propos de l'application \"Plumerol (" + nomExe + ")\"\n"
           "\n"
           "Environnement de développement : Qt " QT_VERSION_STR " (Qt Widgets) et QScintilla " QSCINTILLA_VERSION_STR "\n"
           "Compilateur : " + Compilateur() + "\n"
           "\n"
           "Version " PLUMEROL_VERSION "\n"
           "\n"
           "Les mises à jour sont disponibles sur le site web de l'auteur : " PLUMEROL_SITE_WEB "\n"
           "\n"
           PLUMEROL_AUTEUR "\n"
           "Contact : par le site web, rubrique « Contacter l'administrateur du site ».";
}

// What the error box says of each failed reading or writing of a document.
void SignaleEchec(const esd::Document& Doc, const std::string& NomFichier)
{
    switch (Doc.Etat) {
    case esd::EtatLecture::Lu:
        return;
    case esd::EtatLecture::Impossible:
        throw ErreurFichier("Unable to open file \"" + NomFichier + "\"");
    case esd::EtatLecture::TropGros:
        throw ErreurFichier("Le fichier \"" + NomFichier + "\" est trop volumineux pour être ouvert (2 Gio ou plus).");
    case esd::EtatLecture::Interrompu:
        throw ErreurFichier("Le fichier « " + NomFichier + " » n'a pas pu être lu en entier : " + Doc.Raison);
    case esd::EtatLecture::Change:
        throw ErreurFichier("Le fichier « " + NomFichier + " » a changé pendant sa lecture.");
    }
}

void SignaleEchec(esd::EtatEcriture Etat, const std::string& NomFichier)
{
    switch (Etat) {
    case esd::EtatEcriture::Ecrit:
    case esd::EtatEcriture::EcritDossierNonForce:
        return;
    case esd::EtatEcriture::CreationImpossible:
        throw ErreurFichier("Unable to create file \"" + NomFichier + "\"");
    case esd::EtatEcriture::EcritureIncomplete:
        throw ErreurFichier("Stream write error");
    case esd::EtatEcriture::ModifieEntreTemps:
        throw ErreurFichier("Le fichier \"" + NomFichier + "\" a été modifié par un autre programme pendant son enregistrement.");
    }
}

// The answers of the questions, in the order of their buttons.
enum ReponseModifications { Enregistrer, NePasEnregistrer, Annuler };

std::string Guillemets(std::string_view nom)
{
    return "« " + std::string(nom) + " »";
}

std::string NomDansLeChamp(const std::string& chemin)
{
    const std::string_view nom = esd::ExtraisNom(chemin);
    return nom.empty() ? std::string("Sans titre") : std::string(nom);
}

std::string Pluriel(std::size_t n, const char* un, const char* plusieurs)
{
    return std::to_string(n) + " " + (n == 1 ? un : plusieurs);
}

// What the loading could not keep, one fact a line.
std::string FaitsPertes(const esd::PertesDecodage& p, esd::Encodage source)
{
    std::string faits;
    if (p.Remplacees > 0 && source == esd::Encodage::Utf8)
        faits += "- " + Pluriel(p.Remplacees, "séquence d'octets non UTF-8 remplacée", "séquences d'octets non UTF-8 remplacées") +
                 " par « ? » ;\n";
    else if (p.Remplacees > 0)
        faits += "- " + Pluriel(p.Remplacees, "séquence invalide", "séquences invalides") + " en " +
                 std::string(esd::NomEncodage(source)) + (p.Remplacees == 1 ? " remplacée" : " remplacées") +
                 " par « ? » ;\n";
    if (p.CoupeeALaFin > 0)
        faits += "- un caractère coupé par la fin du fichier retiré (" +
                 Pluriel(p.CoupeeALaFin, "octet", "octets") + ") ;\n";
    if (p.PositionNul >= 0)
        faits += "- le texte s'arrête à l'octet nul de la position " + std::to_string(p.PositionNul) + " : " +
                 Pluriel(p.ApresNul, "octet", "octets") + " à partir de celui-ci ne sont pas chargés ;\n";
    if (!faits.empty())
        faits.replace(faits.size() - 3, 3, ".");
    return faits;
}

}  // namespace

void DefinisMessage(QLabel* Label, const std::string& Texte)
{
    Label->setText(VersTexte(Texte));
    Label->adjustSize();
    if (Texte.empty())
        Label->resize(1, 1);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    Form1 = this;
    setupUi(this);
    // The designed position is kept: no automatic placement. The form
    // description's position of a top-level window is not applied by uic.
    move(21, 20);
    MemoAide->setPlainText(VersTexte(TexteAPropos()));
    for (QLabel* l : {Label1, Label2, Label3})
        l->adjustSize();
    DefinisMessage(LabelEnregistrerMessage, {});
    DefinisMessage(LabelEnrSousMessage, {});
    Caption_ = windowTitle().toStdString();
    // The text differs from what was last read or written, as its undo
    // history tells.
    connect(MemoEditeur, &QsciScintilla::modificationChanged, this, [this](bool modifie) {
        AfficheCaption();
        // Back where it was read or written: nothing to bring back. A text
        // brought back is not its file's until it is saved.
        // The first part of a file being loaded is not the text held aside.
        if (!modifie && !TexteRecupere_ && Suivi_ && !MemoEditeur->EnChargement())
            Suivi_->Retire();
    });
    // The error box may end the program: the edits reach the disk first.
    AvantBoiteErreur([this] {
        if (Suivi_)
            Suivi_->Force();
    });
    // What the loading could not keep, said on the tab the opening brings
    // forward; absent, the editor keeps its designed place.
    GeometrieEditeur_ = MemoEditeur->geometry();
    // With it, for a file that is not UTF-8, the way to read it as the
    // Windows-1252 it most likely is; the user decides, nothing guesses.
    BandePertes_ = new QWidget(MemoEditeur->parentWidget());
    BandePertes_->setObjectName(QStringLiteral("BandePertes"));
    auto* dispositionPertes = new QHBoxLayout(BandePertes_);
    dispositionPertes->setContentsMargins(0, 0, 0, 0);
    const auto notice = [](QWidget* parent, const char* nom) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(nom));
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setFrameShape(QFrame::StyledPanel);
        l->setAutoFillBackground(true);
        l->setMargin(4);
        return l;
    };
    LabelPertes_ = notice(BandePertes_, "LabelPertes");
    ButtonRouvrir1252_ = new QPushButton(QStringLiteral("Rouvrir en Windows-1252"), BandePertes_);
    ButtonRouvrir1252_->setObjectName(QStringLiteral("ButtonRouvrir1252"));
    dispositionPertes->addWidget(LabelPertes_, 1);
    dispositionPertes->addWidget(ButtonRouvrir1252_, 0, Qt::AlignTop);
    BandePertes_->hide();
    connect(ButtonRouvrir1252_, &QPushButton::clicked, this, [this] { ExecuteProtege([this] { Rouvre1252(); }); });
    // A file read from another encoding is said to become UTF-8.
    LabelEncodage_ = notice(MemoEditeur->parentWidget(), "LabelEncodage");
    LabelEncodage_->hide();
    // The loading behind the first part: how far it is, and a way to stop
    // it, on the tab that shows the text.
    BandeChargement_ = new QWidget(MemoEditeur->parentWidget());
    BandeChargement_->setObjectName(QStringLiteral("BandeChargement"));
    auto* disposition = new QHBoxLayout(BandeChargement_);
    disposition->setContentsMargins(0, 0, 0, 0);
    BarreChargement_ = new QProgressBar(BandeChargement_);
    BarreChargement_->setObjectName(QStringLiteral("BarreChargement"));
    BarreChargement_->setRange(0, 100);
    BarreChargement_->setFormat(QStringLiteral("Chargement : %p %"));
    ButtonArreter_ = new QPushButton(QStringLiteral("Arrêter"), BandeChargement_);
    ButtonArreter_->setObjectName(QStringLiteral("ButtonArreter"));
    disposition->addWidget(BarreChargement_, 1);
    disposition->addWidget(ButtonArreter_);
    BandeChargement_->hide();
    connect(ButtonArreter_, &QPushButton::clicked, this, [this] { ExecuteProtege([this] { ArreteChargement(); }); });
    SuiviChargement_ = new QTimer(this);
    SuiviChargement_->setInterval(100);
    connect(SuiviChargement_, &QTimer::timeout, this, [this] {
        if (Fond_)
            BarreChargement_->setValue(Fond_->Pourcentage());
    });

    // The desktop session ending: the user is asked only where the session
    // manager lets a program ask, and a close that follows is not asked
    // about twice.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
        if (Suivi_)
            Suivi_->Force();
        if (!Modifie() || !session.allowsInteraction())
            return;
        const bool suite = LaisseLeTexte();
        session.release();
        if (suite)
            AbandonAccepte_ = true;
        else
            session.cancel();
    });

    connect(ButtonEnregistrer, &QPushButton::clicked, this,
            [this] { ExecuteProtege([this] { ButtonEnregistrerClick(ButtonEnregistrer); }); });
    connect(ButtonEnrSous, &QPushButton::clicked, this,
            [this] { ExecuteProtege([this] { ButtonEnrSousClick(ButtonEnrSous); }); });
    FileNameEditOuvrir->OnAcceptFileName = [this](QObject* Sender, std::string& Value) {
        FileNameEditOuvrirAcceptFileName(Sender, Value);
    };

    // The line breaks: the group follows the text through every change; a
    // choice converts the text.
    ConversionFins_ = new ConversionFins(MemoEditeur, this);
    connect(MemoEditeur, &EditeurTexte::FinsChangees, this, &TForm1::AfficheFins);
    connect(ConversionFins_, &ConversionFins::Terminee, this, &TForm1::AfficheFins);
    const std::pair<QRadioButton*, esd::FinDeLigne> choixFins[] = {
        {RBFinsCrLf, esd::FinDeLigne::CrLf}, {RBFinsLf, esd::FinDeLigne::Lf}, {RBFinsCr, esd::FinDeLigne::Cr}};
    for (const auto& [bouton, fin] : choixFins)
        connect(bouton, &QRadioButton::clicked, this, [this, fin] { ExecuteProtege([&] { ChoisisFins(fin); }); });
    // Shown only while the text holds several kinds; a state, not a choice.
    RBFinsMixtes->setEnabled(false);
    AfficheFins();

    InstalleRaccourcis();
    // A file dropped anywhere opens: on the window, and on the controls
    // that take drops of their own (fields, editors), which keep taking
    // dragged text.
    setAcceptDrops(true);
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        if (w->acceptDrops())
            w->installEventFilter(this);

    // An error in the creation handler skips the rest of it; the window is
    // still shown.
    ExecuteProtege([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    // Its thread writes into a document of the editor's.
    ArreteChargement();
    // Before the editor it works on goes with the other children.
    delete Recherche_;
    Recherche_ = nullptr;
    AvantBoiteErreur({});
    FormDestroy(this);
    delete Suivi_;
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::InstalleRaccourcis()
{
    // Saving and finding again also from the find box; no key reaches past
    // a modal box.
    const auto Raccourci = [this](QKeyCombination touches, std::function<void()> action,
                                  Qt::ShortcutContext contexte = Qt::WindowShortcut) {
        auto* r = new QShortcut(QKeySequence(touches), this);
        r->setContext(contexte);
        connect(r, &QShortcut::activated, this, [action = std::move(action)] { ExecuteProtege(action); });
    };
    // From the "Fichier" tab the label is in view; from anywhere else a
    // refusal is also said in a box.
    Raccourci(Qt::CTRL | Qt::Key_S, [this] { EnregistreDansLeChamp(PageControl1->currentWidget() != TabSheet1); },
              Qt::ApplicationShortcut);
    Raccourci(Qt::CTRL | Qt::Key_F, [this] {
        MontreEditeur();
        Recherche()->Ouvre(false);
    });
    Raccourci(Qt::CTRL | Qt::Key_H, [this] {
        MontreEditeur();
        Recherche()->Ouvre(true);
    });
    for (const bool suivant : {true, false}) {
        Raccourci(suivant ? QKeyCombination(Qt::Key_F3) : (Qt::SHIFT | Qt::Key_F3), [this, suivant] {
            PageControl1->setCurrentWidget(TabSheet2);
            // Nothing searched yet: the box, to say what.
            if (!Recherche_ || (!Recherche_->isVisible() && Recherche_->Texte().isEmpty())) {
                MontreEditeur();
                Recherche()->Ouvre(false);
            } else if (suivant) {
                Recherche_->Suivant();
            } else {
                Recherche_->Precedent();
            }
        }, Qt::ApplicationShortcut);
    }
    Raccourci(Qt::CTRL | Qt::SHIFT | Qt::Key_S, [this] {
        PageControl1->setCurrentWidget(TabSheet1);
        EditNomFichier->setFocus(Qt::ShortcutFocusReason);
        EditNomFichier->selectAll();
    });
    Raccourci(Qt::CTRL | Qt::Key_O, [this] { FileNameEditOuvrir->Bouton()->click(); });
    Raccourci(Qt::CTRL | Qt::Key_G, [this] {
        MontreEditeur();
        auto* boite = new BoiteAllerALaLigne(MemoEditeur, this);
        boite->open();
    });
    // The editor answers its own zoom keys while it has the focus; these
    // reach it from the other tabs too. 0 is the designed height.
    Raccourci(Qt::CTRL | Qt::Key_Plus, [this] { MemoEditeur->zoomIn(); });
    Raccourci(Qt::CTRL | Qt::Key_Equal, [this] { MemoEditeur->zoomIn(); });
    Raccourci(Qt::CTRL | Qt::Key_Minus, [this] { MemoEditeur->zoomOut(); });
    Raccourci(Qt::CTRL | Qt::Key_0, [this] { MemoEditeur->zoomTo(0); });
}

BoiteRecherche* TForm1::Recherche()
{
    if (!Recherche_) {
        Recherche_ = new BoiteRecherche(MemoEditeur, this);
        Recherche_->DefinisRemplacementPermis(!EnChargement());
    }
    return Recherche_;
}

void TForm1::MontreEditeur()
{
    PageControl1->setCurrentWidget(TabSheet2);
    MemoEditeur->setFocus(Qt::ShortcutFocusReason);
}

namespace {

// The file a drag carries, when it is one local file that is not a folder.
std::optional<std::string> FichierDepose(const QMimeData* donnees)
{
    const QList<QUrl> urls = donnees->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    // Written as the system writes paths, as its file dialog gives them.
    const std::string chemin = QDir::toNativeSeparators(urls.front().toLocalFile()).toStdString();
    if (chemin.empty() || esd::DirectoryExistsUTF8(chemin))
        return std::nullopt;
    return chemin;
}

}  // namespace

bool TForm1::eventFilter(QObject* objet, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(objet, event);
    auto* depot = static_cast<QDropEvent*>(event);
    // Dragged text goes where the control puts it.
    if (!depot->mimeData()->hasUrls())
        return false;
    const std::optional<std::string> fichier = FichierDepose(depot->mimeData());
    if (!fichier) {
        depot->ignore();
        return true;
    }
    depot->acceptProposedAction();
    if (type == QEvent::Drop) {
        // Opened once the drag is over: the question about a modified text
        // must not hold up the program the file came from.
        QMetaObject::invokeMethod(
            this, [this, chemin = *fichier] { ExecuteProtege([&] { FileNameEditOuvrir->Accepte(chemin); }); },
            Qt::QueuedConnection);
    }
    return true;
}

std::string TForm1::CheminConfig() const
{
    // Without any settings folder the name would be relative: the
    // config.txt of the current folder, which belongs to the user. Nothing
    // is read or written then.
    if (DossierAppData.empty())
        return {};
    return esd::AppendPathDelim(DossierAppData) + FichierConfig;
}

void TForm1::AfficheFins()
{
    const esd::ComptesFins c = MemoEditeur->Fins();
    QRadioButton* coche = RBFinsMixtes;
    if (c.Sortes() <= 1) {
        const esd::FinDeLigne f = c.Sortes() == 0 ? MemoEditeur->FinNouvelle()
                                  : c.CrLf > 0    ? esd::FinDeLigne::CrLf
                                  : c.Lf > 0      ? esd::FinDeLigne::Lf
                                                  : esd::FinDeLigne::Cr;
        coche = f == esd::FinDeLigne::CrLf ? RBFinsCrLf : f == esd::FinDeLigne::Lf ? RBFinsLf : RBFinsCr;
    }
    RBFinsMixtes->setVisible(coche == RBFinsMixtes);
    if (!coche->isChecked())
        coche->setChecked(true);
}

void TForm1::ChoisisFins(esd::FinDeLigne Fin)
{
    if (EnChargement())
        return;
    AcheveTravaux();
    ConversionFins_->Lance(Fin);
    AfficheFins();
}

void TForm1::AcheveTravaux()
{
    // A replacement or a conversion still putting its slices in ends
    // first: the text gets all of it or, as it began after, none.
    if (Recherche_)
        Recherche_->Acheve();
    ConversionFins_->Acheve();
}

void TForm1::DefinisCaption(const std::string& Caption)
{
    Caption_ = Caption;
    AfficheCaption();
}

bool TForm1::Modifie() const
{
    // While a file loads, the text shown is its part, unmodified.
    if (EnChargement())
        return false;
    return TexteRecupere_ || MemoEditeur->isModified();
}

void TForm1::AfficheCaption()
{
    // "[*]" is the placeholder of the modified mark in a window title; doubled
    // it stands for itself, so a file name holding it is shown as it is. The
    // mark is ours, in front, as the system's editors put it.
    QString t = VersTexte((Modifie() ? "*" : "") + Caption_);
    t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(t);
}

std::string TForm1::CaptionFichier(const std::string& Chemin, bool AvecBOM, esd::Encodage Source) const
{
    // What is not UTF-8 is named where a signed UTF-8 file says so.
    const std::string marque = Source != esd::Encodage::Utf8 ? " [" + std::string(esd::NomEncodage(Source)) + "]"
                               : AvecBOM                     ? std::string(" [BOM]")
                                                             : std::string();
    return Titre + "; fichier \"" + esd::ExtractFileNameOnly(Chemin) + "\"" + marque;
}

void TForm1::FormCreate(QObject*)
{
    PageControl1->setCurrentWidget(TabSheet1);
    const std::string DossierUser = esd::DossierUtilisateur();
    FileNameEditOuvrir->SetInitialDir(DossierUser);
    DirectoryEdit1->SetRootDir(DossierUser);
    DossierAppData = esd::GetAppConfigDirUTF8();
    if (!esd::DirectoryExistsUTF8(DossierAppData)) {
        // Without the base folder nothing could ever be remembered.
        esd::CreeDossierConfigurationBase();
        esd::CreateDirUTF8(DossierAppData);
    }
    std::string S;
    if (esd::OuvreLect(CheminConfig())) {
        if (esd::LisStr(S) && !S.empty()) {
            FileNameEditOuvrir->SetInitialDir(S);
            DirectoryEdit1->SetRootDir(S);
            DirectoryEdit1->SetDirectory(S);
        }
    }
    esd::FermeLect();
    Titre = "Plumerol";

    // What a copy that stopped left unsaved comes first: brought back, it
    // takes the place of the command-line file.
    if (!DossierAppData.empty()) {
        DossierRecuperation_ = esd::AppendPathDelim(DossierAppData) + "recuperation";
        Suivi_ = new SuiviRecuperation(MemoEditeur, DossierRecuperation_, this);
        connect(Suivi_, &SuiviRecuperation::EcritureImpossible, this, [this] {
            Dialogues::Actuels().Demande(
                this, VersTexte(Titre),
                VersTexte("Les modifications ne peuvent pas être mises à l'abri dans " + Guillemets(DossierRecuperation_) +
                          " : si Plumerol s'arrête avant qu'elles soient enregistrées, elles seront perdues."),
                {QStringLiteral("OK")}, 0, 0);
        });
        if (ProposeRecuperations())
            return;
    }

    // The one optional argument: a file to open, taken as it stands.
    if (ArgumentsProgramme.size() != 1)
        return;
    const std::string NomFichier = ArgumentsProgramme.front();
    if (!esd::FileExistsUTF8(NomFichier))
        return;
    OuvreFichier(NomFichier, false);
    FileNameEditOuvrir->SetFileName(NomFichier);
}

void TForm1::FormDestroy(QObject*)
{
    const std::string& dossier = DirectoryEdit1->Directory();
    esd::Ecris1(!dossier.empty() ? dossier : DirectoryEdit1->RootDir());
    esd::FermeEcrit1(CheminConfig());
}

void TForm1::FileNameEditOuvrirAcceptFileName(QObject*, std::string& Value)
{
    // Another opening: the one under way stops first, and the window is
    // back to what it had, which the question is then about.
    ArreteChargement();
    if (!LaisseLeTexte()) {
        // The field stays on the path it had.
        Value.clear();
        return;
    }
    OuvreFichier(Value, true);
}

void TForm1::OuvreFichier(const std::string& Chemin, bool SuitDossier, esd::Encodage Choisi)
{
    // Read first: a file that cannot be read leaves the editor, and
    // everything else, as it was. The signature is decided from the bytes,
    // on every way in.
    auto c = std::make_unique<esd::Chargement>(Chemin, Choisi);
    SignaleEchec(esd::DocumentDe(*c), Chemin);
    Avant_ = {Caption_, FileNameEditOuvrir->FileName(), PageControl1->currentWidget()};
    PageControl1->setCurrentWidget(TabSheet2);
    DefinisMessage(LabelEnregistrerMessage, {});
    if (c->Complet()) {
        CurseurAttente attente;
        MemoEditeur->Charge(c->Debut());
        AdopteChargement(*c, Chemin, SuitDossier);
        MemoEditeur->update();
        return;
    }
    // The first part now, the rest behind it: the window keeps answering,
    // and the text it replaces waits aside until the end.
    CheminCharge_ = Chemin;
    SuitDossier_ = SuitDossier;
    ILoader* chargeur = MemoEditeur->CommenceChargement(c->Debut(), static_cast<std::size_t>(c->Taille()));
    Fond_ = std::make_unique<ChargementFond>(std::move(c), chargeur);
    // Heard in an event of its own, where the loading may be let go; the
    // number tells a loading stopped since from the one under way.
    const std::uint64_t numero = ++NumeroChargement_;
    connect(
        Fond_.get(), &ChargementFond::Termine, this,
        [this, numero] {
            if (Fond_ && numero == NumeroChargement_)
                ExecuteProtege([this] { FinChargement(); });
        },
        Qt::QueuedConnection);
    MontreChargement(true);
    DefinisCaption(CaptionFichier(Chemin, Fond_->Resultat().AvecSignature(), Fond_->Resultat().Source()) +
                   " (chargement en cours)");
}

void TForm1::AdopteChargement(const esd::Chargement& C, const std::string& Chemin, bool SuitDossier)
{
    DonneBase(esd::BaseChargee(Chemin, esd::DocumentDe(C), C.Cache()));
    RetiensFichier(Chemin, C.Identite(), C.Pertes(), C.Source());
    DefinisCaption(CaptionFichier(Chemin, C.AvecSignature(), C.Source()));
    if (SuitDossier) {
        DirectoryEdit1->SetDirectory(esd::ExtraisDossier(Chemin));
        FileNameEditOuvrir->SetInitialDir(esd::ExtraisDossier(Chemin));
    }
}

void TForm1::RendsAvant()
{
    MontreChargement(false);
    DefinisCaption(Avant_.caption);
    FileNameEditOuvrir->SetFileName(Avant_.champ);
}

void TForm1::FinChargement()
{
    const std::unique_ptr<ChargementFond> fond = std::move(Fond_);
    const esd::Chargement& c = fond->Resultat();
    if (!fond->Reussi()) {
        MemoEditeur->AnnuleChargement(fond->PrendsChargeur());
        RendsAvant();
        // The error is about the opening: back where it was asked for.
        PageControl1->setCurrentWidget(Avant_.onglet);
        if (fond->MemoireEpuisee())
            throw ErreurFichier("Le fichier « " + CheminCharge_ + " » n'a pas pu être lu en entier : mémoire insuffisante");
        SignaleEchec(esd::DocumentDe(c), CheminCharge_);
        return;
    }
    MontreChargement(false);
    MemoEditeur->AcheveChargement(fond->PrendsChargeur(), c.Fins());
    AdopteChargement(c, CheminCharge_, SuitDossier_);
}

void TForm1::ArreteChargement()
{
    if (!Fond_)
        return;
    const std::unique_ptr<ChargementFond> fond = std::move(Fond_);
    fond->Arrete();
    MemoEditeur->AnnuleChargement(nullptr);
    RendsAvant();
}

void TForm1::MontreChargement(bool enCours)
{
    BarreChargement_->setValue(0);
    ButtonEnregistrer->setEnabled(!enCours);
    ButtonEnrSous->setEnabled(!enCours);
    GroupBoxFins->setEnabled(!enCours);
    if (Recherche_)
        Recherche_->DefinisRemplacementPermis(!enCours);
    if (enCours)
        SuiviChargement_->start();
    else
        SuiviChargement_->stop();
    PlaceEditeur();
}

bool TForm1::Enregistre(const std::string& P, QLabel* LabelPropre, QLabel* LabelAutre, bool horsDeVue)
{
    // A part of the text is no file's text.
    if (EnChargement())
        return false;
    AcheveTravaux();
    esd::EtatEcriture Etat;
    esd::plateforme::IdentiteFichier Ecrit;
    bool AvecBOM;
    // Asked again when another program wrote the file between the question
    // and the write: the user answers for the file as it is.
    do {
        esd::plateforme::IdentiteFichier Vue;
        if (!ConfirmeEcriture(P, Vue))
            return false;
        // The creation probe of the save: a file that cannot be created is
        // reported in the label, and nothing else changes.
        if (!esd::FermeEcrit1(P)) {
            const std::string message = "ERREUR: Le fichier \"" + P + "\" ne peut pas être créé.";
            DefinisMessage(LabelPropre, message);
            DefinisCaption(Titre);
            DefinisMessage(LabelAutre, {});
            if (horsDeVue)
                Dialogues::Actuels().Demande(this, VersTexte(Titre), VersTexte(message), {QStringLiteral("OK")}, 0, 0);
            return false;
        }
        AvecBOM = RBAvecBOM->isChecked();
        DefinisCaption(CaptionFichier(P, AvecBOM));
        esd::plateforme::FaconRemplacement facon;
        // The file as the user saw it when asked: it is held from there to
        // the end of the write.
        facon.Attendue = Vue;
        // A file written in place loses its old bytes before it has all the
        // new ones: the text goes into the journal first.
        facon.AvantEnPlace = [this, &P, AvecBOM] { return Suivi_ && Suivi_->GardeTexte(P, AvecBOM); };
        CurseurAttente attente;
        // The signature goes out beside the editor's text, which keeps its
        // text and its undo history untouched.
        Etat = esd::EcrisDocument(P, MemoEditeur->Texte(), AvecBOM, facon, &Ecrit);
    } while (Etat == esd::EtatEcriture::ModifieEntreTemps);
    SignaleEchec(Etat, P);
    // What was just written is now the document's file, and all the text
    // there is: nothing of the loading is left to lose.
    RetiensFichier(P, Ecrit, {});
    DonneBase(esd::BaseEnregistree(P, Ecrit, MemoEditeur->Texte(), AvecBOM));
    MemoEditeur->setModified(false);
    AfficheCaption();
    DefinisMessage(LabelPropre, "Enregistré sous \"" + P + "\"" +
                                    (Etat == esd::EtatEcriture::EcritDossierNonForce ? " (" + std::string(esd::DossierNonForce) + ")" : "") +
                                    ".");
    DefinisMessage(LabelAutre, {});
    return true;
}

bool TForm1::ConfirmeEcriture(const std::string& P, esd::plateforme::IdentiteFichier& Vue)
{
    const auto cible = esd::plateforme::IdentiteDe(P);
    Vue = cible;
    const bool memeNom = !CheminDocument_.empty() && P == CheminDocument_;
    const std::string nom = Guillemets(esd::ExtraisNom(P));
    const QStringList remplacer{QStringLiteral("Remplacer"), QStringLiteral("Annuler")};
    const bool versSonFichier = esd::VersFichierDuDocument(cible, FichierDocument_, memeNom);
    switch (esd::AvantEcriture(cible, FichierDocument_, memeNom)) {
    case esd::Avertissement::Aucun:
        break;
    case esd::Avertissement::ExisteDeja:
        if (Dialogues::Actuels().Demande(this, VersTexte(Titre),
                                         VersTexte(nom + " existe déjà. Voulez-vous le remplacer ?"), remplacer, 0, 1) != 0)
            return false;
        break;
    case esd::Avertissement::ModifieAilleurs:
        if (Dialogues::Actuels().Demande(this, VersTexte(Titre),
                                         VersTexte(nom + " a été modifié par un autre programme depuis son ouverture. "
                                                         "Voulez-vous le remplacer par ce texte ?"),
                                         remplacer, 0, 1) != 0)
            return false;
        break;
    }
    if (Source_ != esd::Encodage::Utf8 && versSonFichier) {
        const std::string texte = nom + " est en " + std::string(esd::NomEncodage(Source_)) + ". L'enregistrer en UTF-8 ?";
        if (Dialogues::Actuels().Demande(this, VersTexte(Titre), VersTexte(texte),
                                         {QStringLiteral("Enregistrer en UTF-8"), QStringLiteral("Annuler")}, 0, 1) != 0)
            return false;
    }
    if (!Pertes_.Aucune() && versSonFichier) {
        const std::string texte = "Enregistrer ce texte dans " + nom +
                                  " rendra définitif ce que son chargement n'a pas pu garder :\n" + FaitsPertes(Pertes_, Source_);
        if (Dialogues::Actuels().Demande(this, VersTexte(Titre), VersTexte(texte),
                                         {QStringLiteral("Enregistrer"), QStringLiteral("Annuler")}, 0, 1) != 0)
            return false;
    }
    // Asked once for a text, once every question has been agreed to.
    if (versSonFichier) {
        Source_ = esd::Encodage::Utf8;
        Pertes_ = {};
    }
    return true;
}

bool TForm1::EnregistreDansLeChamp(bool horsDeVue)
{
    const std::string P = FileNameEditOuvrir->FileName();
    if (!Enregistre(P, LabelEnregistrerMessage, LabelEnrSousMessage, horsDeVue))
        return false;
    FileNameEditOuvrir->SetInitialDir(esd::ExtraisDossier(P));
    return true;
}

void TForm1::ButtonEnregistrerClick(QObject*)
{
    EnregistreDansLeChamp();
}

void TForm1::ButtonEnrSousClick(QObject*)
{
    const std::string P = esd::AppendPathDelim(DirectoryEdit1->Directory()) + EditNomFichier->text().toStdString();
    if (Enregistre(P, LabelEnrSousMessage, LabelEnregistrerMessage)) {
        FileNameEditOuvrir->SetFileName(P);
        FileNameEditOuvrir->SetInitialDir(DirectoryEdit1->Directory());
    }
}

bool TForm1::LaisseLeTexte()
{
    AcheveTravaux();
    if (!Modifie())
        return true;
    const std::string question =
        "Voulez-vous enregistrer les modifications de " + Guillemets(NomDansLeChamp(FileNameEditOuvrir->FileName())) + " ?";
    switch (Dialogues::Actuels().Demande(this, VersTexte(Titre), VersTexte(question),
                                         {QStringLiteral("Enregistrer"), QStringLiteral("Ne pas enregistrer"),
                                          QStringLiteral("Annuler")},
                                         Enregistrer, Annuler)) {
    case Enregistrer: {
        // Goes on only once the text is safe; otherwise the save's message
        // stays in front, for "Enregistrer sous".
        bool enregistre = false;
        ExecuteProtege([&] { enregistre = EnregistreDansLeChamp(true); });
        if (!enregistre && !FinDemandee())
            PageControl1->setCurrentWidget(TabSheet1);
        return enregistre;
    }
    case NePasEnregistrer:
        return true;
    default:
        return false;
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Nothing shown is modified: the loading stops, without a question.
    if (EnChargement()) {
        ArreteChargement();
        if (Suivi_)
            Suivi_->Retire();
        event->accept();
        return;
    }
    bool fermer = true;
    if (!AbandonAccepte_)
        ExecuteProtege([&] { fermer = LaisseLeTexte(); });
    if (fermer) {
        // Saved, unmodified, or let go by the user: nothing to bring back.
        if (Suivi_)
            Suivi_->Retire();
        event->accept();
    }
    else
        event->ignore();
}

void TForm1::RetiensFichier(const std::string& Chemin, const esd::plateforme::IdentiteFichier& Identite,
                            const esd::PertesDecodage& Pertes, esd::Encodage Source)
{
    CheminDocument_ = Chemin;
    FichierDocument_ = Identite;
    Pertes_ = Pertes;
    Source_ = Source;
    AffichePertes();
}

void TForm1::Rouvre1252()
{
    if (CheminDocument_.empty() || EnChargement())
        return;
    // The text held goes, as for any other opening.
    if (!LaisseLeTexte())
        return;
    OuvreFichier(CheminDocument_, false, esd::Encodage::Windows1252);
}

void TForm1::DonneBase(esd::BaseRecuperation Base)
{
    TexteRecupere_ = false;
    if (Suivi_)
        Suivi_->NouvelleBase(std::move(Base));
}

bool TForm1::ProposeRecuperations()
{
    std::vector<esd::Orphelin> sets = esd::Orphelins(DossierRecuperation_);
    const std::string conserves = esd::AppendPathDelim(DossierAppData) + "recuperation-conservee";
    for (esd::Orphelin& o : sets) {
        esd::Reconstruction r = esd::Reconstruit(o);
        const std::string nom = Guillemets(r.CheminDocument.empty() ? std::string("Sans titre")
                                                                     : std::string(esd::ExtraisNom(r.CheminDocument)));
        // What cannot be brought back is said once, then put aside where no
        // start looks again: announced at every start, it would only be in
        // the way.
        if (r.Etat == esd::EtatReconstruction::Illisible) {
            Dialogues::Actuels().Demande(
                this, VersTexte(Titre),
                VersTexte("Des modifications laissées par un arrêt de Plumerol ne peuvent pas être lues. Elles sont mises "
                          "de côté dans " + Guillemets(conserves) + "."),
                {QStringLiteral("OK")}, 0, 0);
            esd::Conserve(std::move(o), conserves);
            continue;
        }
        if (r.Etat == esd::EtatReconstruction::BaseChangee) {
            // Replayed onto other bytes the edits would make another text;
            // the journal keeps edits, not the file's old bytes.
            const int choix = Dialogues::Actuels().Demande(
                this, VersTexte(Titre),
                VersTexte("Les modifications de " + nom + " ne peuvent pas être récupérées : le fichier a changé depuis "
                          "l'arrêt de Plumerol. « Conserver » les met de côté dans " + Guillemets(conserves) +
                          ", « Abandonner » les supprime."),
                {QStringLiteral("Conserver"), QStringLiteral("Abandonner")}, 0, -1);
            if (choix == 0)
                esd::Conserve(std::move(o), conserves);
            else if (choix == 1)
                esd::Abandonne(std::move(o));
            // Closed without an answer: asked again next time.
            continue;
        }
        const int choix = Dialogues::Actuels().Demande(
            this, VersTexte(Titre),
            VersTexte("Plumerol s'est arrêté avant que les modifications de " + nom +
                      " soient enregistrées. Voulez-vous les récupérer ?"),
            {QStringLiteral("Récupérer"), QStringLiteral("Abandonner")}, 0, -1);
        if (choix == 1) {
            esd::Abandonne(std::move(o));
            continue;
        }
        if (choix != 0)
            continue;   // closed without an answer: asked again next time
        const bool AvecSignature = r.AvecSignature;
        const std::string chemin = r.CheminDocument;
        {
            CurseurAttente attente;
            MemoEditeur->ChargeEtLibere(std::move(r.Texte));
        }
        // Written anew as this copy's own before the old set goes.
        Suivi_->Adopte(std::move(o), r);
        TexteRecupere_ = true;
        // What the base's loading could not keep is still not kept: its
        // save asks as an opened file's does.
        RetiensFichier(chemin, chemin.empty() ? esd::plateforme::IdentiteFichier{} : esd::plateforme::IdentiteDe(chemin),
                       r.Pertes, r.Base.Source);
        FileNameEditOuvrir->SetFileName(chemin);
        if (!chemin.empty())
            FileNameEditOuvrir->SetInitialDir(esd::ExtraisDossier(chemin));
        DefinisCaption(chemin.empty() ? Titre : CaptionFichier(chemin, AvecSignature, r.Base.Source));
        PageControl1->setCurrentWidget(TabSheet2);
        return true;
    }
    return false;
}

void TForm1::AffichePertes()
{
    if (!Pertes_.Aucune())
        LabelPertes_->setText(VersTexte("Le chargement de " + Guillemets(esd::ExtraisNom(CheminDocument_)) +
                                        " n'a pas pu garder tous ses octets ; l'enregistrer dans ce fichier le rendra définitif :\n" +
                                        FaitsPertes(Pertes_, Source_)));
    if (Source_ != esd::Encodage::Utf8)
        LabelEncodage_->setText(VersTexte(Guillemets(esd::ExtraisNom(CheminDocument_)) + " est en " +
                                          std::string(esd::NomEncodage(Source_)) +
                                          " : il sera enregistré en UTF-8."));
    PlaceEditeur();
}

void TForm1::PlaceEditeur()
{
    // What a loading lost is said once it is over; absent, the editor
    // keeps its designed place.
    const QRect g = GeometrieEditeur_;
    int y = g.y();
    const auto place = [&](QWidget* w, bool montre) {
        w->setVisible(montre);
        if (!montre)
            return;
        w->setFixedWidth(g.width());
        w->adjustSize();
        const int h = w->heightForWidth(g.width());
        w->setGeometry(g.x(), y, g.width(), h > 0 ? h : w->sizeHint().height());
        y += w->height() + 4;
    };
    place(BandeChargement_, EnChargement());
    // Bytes that were not UTF-8, read as UTF-8: they may be read again as
    // Windows-1252. A byte 0 alone is no sign of another encoding.
    const bool pasUtf8 = Source_ == esd::Encodage::Utf8 && (Pertes_.Remplacees > 0 || Pertes_.CoupeeALaFin > 0);
    ButtonRouvrir1252_->setVisible(pasUtf8 && !CheminDocument_.empty());
    place(BandePertes_, !EnChargement() && !Pertes_.Aucune());
    place(LabelEncodage_, !EnChargement() && Source_ != esd::Encodage::Utf8);
    MemoEditeur->setGeometry(g.x(), y, g.width(), g.height() - (y - g.y()));
}

int ExecutePlumerol()
{
    OublieFinDemandee();
    auto* fenetre = new TForm1;
    if (!FinDemandee()) {
        fenetre->show();
        QCoreApplication::exec();
    }
    delete fenetre;
    return 0;
}
