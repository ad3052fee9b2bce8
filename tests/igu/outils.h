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
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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

    // The questions asked, and the buttons to answer them with, by their
    // text; without one, the default button, as Enter would.
    struct Question {
        QString Titre, Texte;
        QStringList Boutons;
        QString Defaut, Echap;
    };
    std::deque<QString> ReponsesQuestions;
    QList<Question> Questions;
    int Demande(QWidget*, const QString& titre, const QString& texte, const QStringList& boutons, int defaut,
                int echap) override
    {
        Questions.append({titre, texte, boutons, boutons.value(defaut), boutons.value(echap)});
        if (ReponsesQuestions.empty())
            return defaut;
        const QString r = ReponsesQuestions.front();
        ReponsesQuestions.pop_front();
        const int i = static_cast<int>(boutons.indexOf(r));
        if (i < 0)
            qWarning("no button %s in the question %s", qPrintable(r), qPrintable(texte));
        return i < 0 ? echap : i;
    }
    QStringList TextesQuestions() const
    {
        QStringList t;
        for (const Question& q : Questions)
            t << q.Texte;
        return t;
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

// A path as this system writes it, and as its own file dialogs give it back:
// with backslashes on Windows.
inline QString Natif(const QString& chemin)
{
    return QDir::toNativeSeparators(chemin);
}

// The same for a path of bytes, which need not be UTF-8 on Linux.
inline QByteArray NatifOctets(QByteArray chemin)
{
#ifdef _WIN32
    chemin.replace('/', '\\');
#endif
    return chemin;
}

// The variable that names the user's home folder.
#ifdef _WIN32
inline constexpr char VariableHome[] = "USERPROFILE";
#else
inline constexpr char VariableHome[] = "HOME";
#endif

// Environment variables as the program reads them: bytes on Linux; on
// Windows UTF-8 text, set in the wide environment (the C library's copy and
// the system's, so that an empty value is kept rather than removed).
inline QByteArray LisVariable(const char* nom)
{
#ifdef _WIN32
    return qEnvironmentVariable(nom).toUtf8();
#else
    return qgetenv(nom);
#endif
}

inline void DefinisVariable(const char* nom, const QByteArray& valeur)
{
#ifdef _WIN32
    const std::wstring n = QString::fromLatin1(nom).toStdWString();
    const std::wstring v = QString::fromUtf8(valeur).toStdWString();
    _wputenv((n + L'=' + v).c_str());
    SetEnvironmentVariableW(n.c_str(), v.c_str());
#else
    qputenv(nom, valeur);
#endif
}

// A temporary home, set in the environment for the life of the object, and
// a settings folder of the test's own. On Linux the settings base folder is
// temporary too (XDG_CONFIG_HOME). On Windows the system gives the base
// folder, the account's local application data, whatever the environment
// says: the settings folder is the real one of the application's name, which
// is the test executable's, so no settings of the program itself are
// touched; it is removed before and after each test.
class EnvironnementTemporaire {
public:
#ifdef _WIN32
    static constexpr bool BaseTemporaire = false;
#else
    static constexpr bool BaseTemporaire = true;
#endif

    EnvironnementTemporaire()
    {
        ancienHome_ = LisVariable(VariableHome);
        QDir().mkpath(Home());
        DefinisVariable(VariableHome, Home().toUtf8());
        if constexpr (BaseTemporaire) {
            ancienXdg_ = qgetenv("XDG_CONFIG_HOME");
            qputenv("XDG_CONFIG_HOME", Config().toUtf8());
        } else {
            RetireDossierApplication();
        }
    }
    ~EnvironnementTemporaire()
    {
        DefinisVariable(VariableHome, ancienHome_);
        if constexpr (BaseTemporaire)
            qputenv("XDG_CONFIG_HOME", ancienXdg_);
        else
            RetireDossierApplication();
    }
    QString Racine() const { return Natif(dir_.path()); }
    // A path under the temporary folder, from a relative one written with "/".
    QString Chemin(const QString& relatif) const { return Natif(dir_.path() + QLatin1Char('/') + relatif); }
    // A file of these bytes under the temporary folder; its path.
    QString Fichier(const QString& relatif, const QByteArray& octets) const
    {
        const QString p = Chemin(relatif);
        if (!EcrisOctets(p, octets))
            qWarning("cannot write %s", qPrintable(p));
        return p;
    }
    QString Home() const { return Chemin(QStringLiteral("home")); }
    // The settings base folder.
    QString Config() const
    {
        if constexpr (BaseTemporaire)
            return Chemin(QStringLiteral("config"));
        return Natif(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    }
    QString DossierApplication() const { return Natif(Config() + QLatin1Char('/') + QCoreApplication::applicationName()); }
    QString FichierConfig() const { return Natif(DossierApplication() + QStringLiteral("/config.txt")); }

private:
    // Whatever stands there, a folder or a file, read-only or not.
    void RetireDossierApplication() const
    {
        const QString d = DossierApplication();
        if (QFileInfo(d).isDir()) {
            QDir(d).removeRecursively();
        } else {
            QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(d);
        }
    }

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

// A window shown and active, as keyboard shortcuts need it.
inline bool Active(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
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
    // The question about a modified text, if asked, is answered as given,
    // else as Enter would.
    // A file bigger than its first part is then loaded to its end, unless
    // attendre says not to.
    void OuvreParLeChamp(const QString& chemin, const QString& reponse = {}, bool attendre = true)
    {
        {
            DialoguesScriptes dialogues;
            dialogues.Reponses.push_back(chemin);
            if (!reponse.isEmpty())
                dialogues.ReponsesQuestions.push_back(reponse);
            QTest::mouseClick(C<ChampFichier>("FileNameEditOuvrir")->Bouton(), Qt::LeftButton);
        }
        if (attendre)
            AttendsChargement();
    }
    // Runs the event loop until the file being loaded behind its first
    // part is all there (or refused); false if it takes over a minute.
    bool AttendsChargement()
    {
        return QTest::qWaitFor([&] { return !f->EnChargement(); }, 60000);
    }
};

inline Fenetre NouvelleFenetre(const std::vector<std::string>& arguments = {})
{
    ArgumentsProgramme = arguments;
    Fenetre w{std::make_unique<TForm1>()};
    ArgumentsProgramme.clear();
    w.AttendsChargement();
    return w;
}

// The window tests run with the program's own application object, so that
// its error box, name and translations are those of the program.
// A question no test scripted is answered as Enter would, never left open.
#define PLUMEROL_TEST_MAIN(Classe)                                   \
    int main(int argc, char** argv)                                  \
    {                                                                \
        ApplicationPlumerol application(argc, argv);                 \
        DialoguesScriptes parDefaut;                                 \
        Classe tests;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                   \
        return QTest::qExec(&tests, argc, argv);                     \
    }
