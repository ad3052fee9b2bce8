// Shared helpers of the window tests: a temporary home per test, files as
// bytes, scripted answers for the dialogs and the error box.
#pragma once

#include "applicationplumerol.h"
#include "champsparcourir.h"
#include "igu.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>
#include <string>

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
