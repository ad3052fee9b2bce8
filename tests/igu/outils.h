// Shared helpers of the window tests: a temporary home per test, files as
// bytes, scripted answers for the dialogs and the error box.
#pragma once

#include "applicationplumerol.h"
#include "champsparcourir.h"
#include "editeurtexte.h"
#include "igu.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline QByteArray LisOctets(const QString& chemin)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<illisible>");
    return f.readAll();
}

inline bool EcrisOctets(const QString& chemin, const QByteArray& octets)
{
    QFile f(chemin);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(octets) == octets.size();
}

inline std::string Octets(const QString& s)
{
    return s.toStdString();
}

// Answers the browse buttons' dialogs from a script, and records what they
// were given.
class DialoguesScriptes : public Dialogues {
public:
    DialoguesScriptes() { precedents_ = Dialogues::Remplace(this); }
    ~DialoguesScriptes() override { Dialogues::Remplace(precedents_ == this ? nullptr : precedents_); }

    std::deque<std::optional<QString>> Reponses;
    int Appels = 0;
    QString DernierDepart, DerniereSelection;

    std::optional<QString> ChoisisFichier(QWidget*, const QString& depart, const QString& nom) override
    {
        return Repond(depart, nom);
    }
    std::optional<QString> ChoisisDossier(QWidget*, const QString& depart, const QString& selection) override
    {
        return Repond(depart, selection);
    }

private:
    std::optional<QString> Repond(const QString& depart, const QString& selection)
    {
        ++Appels;
        DernierDepart = depart;
        DerniereSelection = selection;
        if (Reponses.empty())
            return std::nullopt;
        auto r = Reponses.front();
        Reponses.pop_front();
        return r;
    }
    Dialogues* precedents_ = nullptr;
};

// Answers the error box and records its messages.
class BoiteErreurScriptee {
public:
    explicit BoiteErreurScriptee(bool continuer = true) : Continuer(continuer)
    {
        precedente_ = RemplaceBoiteErreur([this](const QString& titre, const QString& message) {
            Titres << titre;
            Messages << message;
            return Continuer;
        });
    }
    ~BoiteErreurScriptee()
    {
        RemplaceBoiteErreur(precedente_);
        OublieFinDemandee();
    }
    bool Continuer;
    QStringList Titres, Messages;

private:
    ReponseBoiteErreur precedente_;
};

// A temporary home and settings folder, set in the environment for the life
// of the object.
class EnvironnementTemporaire {
public:
    EnvironnementTemporaire()
    {
        ancienHome_ = qgetenv("HOME");
        ancienXdg_ = qgetenv("XDG_CONFIG_HOME");
        QDir().mkpath(Home());
        qputenv("HOME", Home().toUtf8());
        qputenv("XDG_CONFIG_HOME", Config().toUtf8());
    }
    ~EnvironnementTemporaire()
    {
        qputenv("HOME", ancienHome_);
        qputenv("XDG_CONFIG_HOME", ancienXdg_);
    }
    QString Racine() const { return dir_.path(); }
    QString Home() const { return dir_.path() + QStringLiteral("/home"); }
    QString Config() const { return dir_.path() + QStringLiteral("/config"); }
    QString DossierApplication() const { return Config() + QLatin1Char('/') + QCoreApplication::applicationName(); }
    QString FichierConfig() const { return DossierApplication() + QStringLiteral("/config.txt"); }

private:
    QTemporaryDir dir_;
    QByteArray ancienHome_, ancienXdg_;
};

template <class T>
T* Controle(QWidget* fenetre, const char* nom)
{
    T* c = fenetre->findChild<T*>(QString::fromLatin1(nom));
    if (!c)
        qWarning("control %s not found", nom);
    return c;
}

// A window made for one test, with the command-line arguments it starts
// with, and short ways to reach its controls.
struct Fenetre {
    std::unique_ptr<TForm1> f;
    template <class T>
    T* C(const char* nom) { return Controle<T>(f.get(), nom); }
    EditeurTexte* Memo() { return C<EditeurTexte>("MemoEditeur"); }
    QByteArray Texte() { return QByteArray::fromStdString(std::string(Memo()->Texte())); }
    int Onglet() { return C<QTabWidget>("PageControl1")->currentIndex(); }
    QString Message() { return C<QLabel>("LabelEnregistrerMessage")->text(); }
    QString MessageSous() { return C<QLabel>("LabelEnrSousMessage")->text(); }
    void Option(bool avecBOM) { (avecBOM ? C<QRadioButton>("RBAvecBOM") : C<QRadioButton>("RBSansBOM"))->setChecked(true); }
    void Enregistrer() { QTest::mouseClick(C<QPushButton>("ButtonEnregistrer"), Qt::LeftButton); }
    void EnregistrerSous() { QTest::mouseClick(C<QPushButton>("ButtonEnrSous"), Qt::LeftButton); }
    // Opens through the browse button, as the user does.
    void OuvreParLeChamp(const QString& chemin)
    {
        DialoguesScriptes dialogues;
        dialogues.Reponses.push_back(chemin);
        QTest::mouseClick(C<ChampFichier>("FileNameEditOuvrir")->Bouton(), Qt::LeftButton);
    }
};

inline Fenetre NouvelleFenetre(const std::vector<std::string>& arguments = {})
{
    ArgumentsProgramme = arguments;
    Fenetre w{std::make_unique<TForm1>()};
    ArgumentsProgramme.clear();
    return w;
}

// The window tests run with the program's own application object, so that
// its error box, name and translations are those of the program.
#define PLUMEROL_TEST_MAIN(Classe)                                   \
    int main(int argc, char** argv)                                  \
    {                                                                \
        ApplicationPlumerol application(argc, argv);                 \
        Classe tests;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                   \
        return QTest::qExec(&tests, argc, argv);                     \
    }
