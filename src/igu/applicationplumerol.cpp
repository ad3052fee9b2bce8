#include "applicationplumerol.h"

#include "chemins.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

static void InitialiseRessources()
{
    Q_INIT_RESOURCE(plumerol);
}

namespace {

bool finDemandee = false;

bool DemandeALUtilisateur(const QString& titre, const QString& message)
{
    QMessageBox boite(QMessageBox::Critical, titre, message);
    boite.setTextFormat(Qt::PlainText);
    QPushButton* continuer = boite.addButton(QStringLiteral("Continuer"), QMessageBox::AcceptRole);
    boite.addButton(QStringLiteral("Terminer le programme"), QMessageBox::DestructiveRole);
    boite.setDefaultButton(continuer);
    boite.setEscapeButton(continuer);
    boite.exec();
    return boite.clickedButton() == continuer;
}

ReponseBoiteErreur reponseBoite = DemandeALUtilisateur;
std::function<void()> avantBoite;

}  // namespace

ApplicationPlumerol::ApplicationPlumerol(int& argc, char** argv) : QApplication(argc, argv)
{
    InitialiseRessources();
    // The application's name is the executable's own, which also names the
    // settings folder.
    setApplicationName(QString::fromStdString(esd::NomApplication()));
    setWindowIcon(QIcon(QStringLiteral(":/icons/Plumerol.ico")));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Qt's own texts in French: carried inside the program where it is built
    // with them (Windows), the system's elsewhere.
    auto* traduction = new QTranslator(this);
    for (const QString& dossier : {QStringLiteral(":/traductions"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (traduction->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"), dossier)) {
            installTranslator(traduction);
            break;
        }
    }
    // The editor's texts, carried inside the program on both systems. The
    // last one installed is asked first: ours fill what the component's
    // own translation leaves out.
    for (const QString& nom : {QStringLiteral("qscintilla_fr"), QStringLiteral("plumerol_fr")}) {
        auto* editeur = new QTranslator(this);
        if (editeur->load(nom, QStringLiteral(":/traductions")))
            installTranslator(editeur);
    }
}

bool ApplicationPlumerol::notify(QObject* destinataire, QEvent* evenement)
{
    bool resultat = false;
    ExecuteProtege([&] { resultat = QApplication::notify(destinataire, evenement); });
    return resultat;
}

void SignaleErreur(const QString& message)
{
    const QString titre = QCoreApplication::applicationName();
    if (avantBoite)
        avantBoite();
    if (!reponseBoite(titre, message)) {
        finDemandee = true;
        // Leaves every running event loop, a dialog's included; the window
        // is then destroyed as at a normal end.
        QCoreApplication::exit(0);
    }
}

void ExecuteProtege(const std::function<void()>& gestionnaire)
{
    try {
        gestionnaire();
    } catch (const std::exception& e) {
        SignaleErreur(QString::fromUtf8(e.what()));
    } catch (...) {
        SignaleErreur(QStringLiteral("Erreur inattendue"));
    }
}

void AvantBoiteErreur(std::function<void()> action)
{
    avantBoite = std::move(action);
}

bool FinDemandee()
{
    return finDemandee;
}

void OublieFinDemandee()
{
    finDemandee = false;
}

ReponseBoiteErreur RemplaceBoiteErreur(ReponseBoiteErreur reponse)
{
    ReponseBoiteErreur avant = reponseBoite;
    reponseBoite = reponse ? std::move(reponse) : ReponseBoiteErreur(DemandeALUtilisateur);
    return avant;
}
