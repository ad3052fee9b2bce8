// The account around the program is not as expected: the settings folder
// cannot be written, is missing or is a file; HOME is unset; file names
// hold bytes that are not UTF-8; paths are longer than the system allows.
// Each time the window starts, the failures are clear and nothing is lost.
#include "editeurtexte.h"
#include "esd.h"
#include "montage.h"
#include "outils.h"
#include "plateforme.h"

#include <QLabel>
#include <QLineEdit>

#include <climits>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The longest name and the longest path the system takes. Windows counts
// UTF-16 units, and keeps to MAX_PATH for programs that do not declare
// themselves aware of long paths, as neither the program nor its tests do.
#ifdef _WIN32
constexpr int NomMax = 255;
constexpr int CheminMax = MAX_PATH;
#else
constexpr int NomMax = NAME_MAX;
constexpr int CheminMax = PATH_MAX;
#endif

// The names in a folder, sorted: as bytes on Linux, as UTF-8 on Windows.
QList<QByteArray> Noms(const QString& dossier)
{
    QList<QByteArray> noms;
#ifdef _WIN32
    for (const QString& n : QDir(dossier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        noms << n.toUtf8();
#else
    if (DIR* d = opendir(QFile::encodeName(dossier).constData())) {
        while (dirent* e = readdir(d)) {
            const QByteArray n(e->d_name);
            if (n != "." && n != "..")
                noms << n;
        }
        closedir(d);
    }
#endif
    std::sort(noms.begin(), noms.end());
    return noms;
}

#ifndef _WIN32
// Writes through the system's own calls, for names Qt cannot hold.
bool Depose(const QByteArray& chemin, const QByteArray& octets)
{
    FILE* f = std::fopen(chemin.constData(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(octets.constData(), 1, octets.size(), f) == static_cast<std::size_t>(octets.size());
    return std::fclose(f) == 0 && ok;
}

QByteArray Lis(const QByteArray& chemin)
{
    QByteArray octets;
    FILE* f = std::fopen(chemin.constData(), "rb");
    if (!f)
        return "<illisible>";
    char bloc[4096];
    std::size_t n;
    while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0)
        octets.append(bloc, static_cast<qsizetype>(n));
    std::fclose(f);
    return octets;
}
#endif

#ifndef _WIN32
// Removes, at the end of a test, files and folders named by bytes.
struct Retrait {
    QList<QByteArray> chemins;
    ~Retrait()
    {
        for (const QByteArray& c : chemins)
            if (::unlink(c.constData()) != 0)
                ::rmdir(c.constData());
    }
};
#endif

// A file under a name that the system keeps but that text cannot carry,
// which is how a file dialog gives its answer: bytes that are not UTF-8 on
// Linux; on Windows a UTF-16 name holding a lone surrogate. Removed at the
// end of the test.
class FichierIntraduisible {
public:
    FichierIntraduisible(const QString& dossier, const QByteArray& octets)
#ifdef _WIN32
        : nom_(Natif(dossier + QStringLiteral("/caf")) + QChar(0xD800) + QStringLiteral(".txt"))
    {
        cree_ = EcrisOctets(nom_, octets);
    }
    ~FichierIntraduisible() { QFile::remove(nom_); }
    QString CommeLeDialogue() const { return nom_; }
    QByteArray Contenu() const { return LisOctets(nom_); }
#else
        : chemin_(QFile::encodeName(dossier) + "/caf\xE9.txt")
    {
        cree_ = Depose(chemin_, octets);
    }
    ~FichierIntraduisible() { ::unlink(chemin_.constData()); }
    QString CommeLeDialogue() const { return QFile::decodeName(chemin_); }
    QByteArray Contenu() const { return Lis(chemin_); }
#endif
    FichierIntraduisible(const FichierIntraduisible&) = delete;
    FichierIntraduisible& operator=(const FichierIntraduisible&) = delete;
    bool Cree() const { return cree_; }

private:
#ifdef _WIN32
    QString nom_;
#else
    QByteArray chemin_;
#endif
    bool cree_ = false;
};

// What stands for a settings folder made read-only when it cannot be mounted
// so: permission bits on Linux, of the base folder as well; on Windows, where
// the read-only attribute of a folder keeps nobody from writing in it, the
// file's attribute, and the base folder is the account's own.
QStringList ProtegeablesSansMontage(const EnvironnementTemporaire& env)
{
#ifdef _WIN32
    return {env.FichierConfig()};
#else
    return {env.FichierConfig(), env.DossierApplication(), env.Config()};
#endif
}

// Whether this account can write there all the same: a file opened for
// writing (not changed), or a file made in a folder (removed at once).
bool EcritQuandMeme(const QString& chemin)
{
    if (QFileInfo(chemin).isDir()) {
        QFile sonde(chemin + QStringLiteral("/sonde"));
        if (!sonde.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        sonde.remove();
        return true;
    }
    QFile f(chemin);
    return f.open(QIODevice::ReadWrite);
}

// Where the settings go when the account has no home folder: beside the
// program on Linux, whose settings base folder comes from the home; on
// Windows the system gives the base folder, home or not.
QString ReglagesSansHome(const EnvironnementTemporaire& env)
{
#ifdef _WIN32
    return env.FichierConfig();
#else
    Q_UNUSED(env);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config.txt");
#endif
}

// The current folder for the life of the object.
class DossierCourant {
public:
    explicit DossierCourant(const QString& dossier) : avant_(QDir::currentPath()) { QDir::setCurrent(dossier); }
    ~DossierCourant() { QDir::setCurrent(avant_); }

private:
    QString avant_;
};

// Restores an environment variable as it was.
class Variable {
public:
    explicit Variable(const char* nom) : nom_(nom), avant_(LisVariable(nom)), existait_(qEnvironmentVariableIsSet(nom)) {}
    ~Variable()
    {
        if (existait_)
            DefinisVariable(nom_, avant_);
        else
            qunsetenv(nom_);
    }

private:
    const char* nom_;
    QByteArray avant_;
    bool existait_;
};

}  // namespace

class TestEnvironnement : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;
    Montages montages;

    // The write buffer after a refused end-of-run write: what it holds goes
    // out whole with the next successful write.
    QByteArray Vidange()
    {
        const QString f = env->Chemin(QStringLiteral("vidange.txt"));
        if (!esd::FermeEcrit1(Octets(f)))
            return "<vidange impossible>";
        return LisOctets(f);
    }

private Q_SLOTS:
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup()
    {
        montages.Demonte();
        env.reset();
    }

    void dossierDeReglages_data()
    {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QByteArray>("retenu");   // the folder shown at start
        QTest::newRow("en lecture seule") << "lecture seule" << QByteArray("/dossier retenu");
        QTest::newRow("en lecture seule, sans dossier Plumerol") << "lecture seule vide" << QByteArray();
        QTest::newRow("absent, son parent aussi") << "absent" << QByteArray();
        QTest::newRow("XDG_CONFIG_HOME est un fichier") << "fichier" << QByteArray();
        QTest::newRow("XDG_CONFIG_HOME plus long que PATH_MAX") << "long" << QByteArray();
    }
    // The window starts as usual, from the remembered folder when it can be
    // read and from the home folder otherwise. At the end the folder the
    // user chose cannot be written: nothing is said, nothing that was there
    // changes, nothing is created elsewhere, and the folder stays whole in
    // the write buffer.
    void dossierDeReglages()
    {
        QFETCH(QString, genre);
        QFETCH(QByteArray, retenu);
        if (!EnvironnementTemporaire::BaseTemporaire && genre != QLatin1String("lecture seule"))
            QSKIP("Windows gives the settings base folder itself, the account's local application data: "
                  "a test can neither make it read-only, remove it, replace it nor lengthen its path");
        Variable xdg("XDG_CONFIG_HOME");
        const QString config = env->Config();
        QString aVerifier;          // a file that must keep its bytes
        QByteArray sesOctets;
        // The temporary folder can only be removed once writable again.
        const std::unique_ptr<void, std::function<void(void*)>> rendsEcrivable(this, [&](void*) {
            for (const QString& f : ProtegeablesSansMontage(*env))
                QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (genre.startsWith(QLatin1String("lecture seule"))) {
            QVERIFY(QDir().mkpath(config));
            if (genre == QLatin1String("lecture seule")) {
                QVERIFY(QDir().mkpath(env->DossierApplication()));
                QVERIFY(EcrisOctets(env->FichierConfig(), retenu));
                aVerifier = env->FichierConfig();
                sesOctets = retenu;
            }
            if (!montages.LectureSeule(config)) {
                for (const QString& f : ProtegeablesSansMontage(*env))
                    if (QFileInfo::exists(f))
                        QVERIFY(QFile::setPermissions(f, QFileInfo(f).isDir() ? QFile::ReadOwner | QFile::ExeOwner
                                                                              : QFile::ReadOwner));
                if (EcritQuandMeme(aVerifier.isEmpty() ? config : aVerifier))
                    QSKIP("this account writes whatever the permissions say (root without a read-only mount, "
                          "or Wine run as root)");
            }
        } else if (genre == QLatin1String("absent")) {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(env->Racine() + QStringLiteral("/absent/config")));
        } else if (genre == QLatin1String("fichier")) {
            QVERIFY(EcrisOctets(config, "un fichier, pas un dossier"));
            aVerifier = config;
            sesOctets = "un fichier, pas un dossier";
        } else if (genre == QLatin1String("long")) {
            QByteArray long_ = QFile::encodeName(env->Racine());
            while (long_.size() <= PATH_MAX)
                long_ += "/niveau";
            qputenv("XDG_CONFIG_HOME", long_);
        }
        const QList<QByteArray> avant = Noms(env->Racine());
        const QList<QByteArray> avantReglages = Noms(env->DossierApplication());

        BoiteErreurScriptee boite;
        {
            Fenetre w = NouvelleFenetre();
            QCOMPARE(QByteArray::fromStdString(w.C<ChampDossier>("DirectoryEdit1")->Directory()), retenu);
            QCOMPARE(QByteArray::fromStdString(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir()),
                     retenu.isEmpty() ? env->Home().toUtf8() : retenu);
            // The window works: a document opens and saves.
            const QString doc = Natif(env->Home() + QStringLiteral("/doc.txt"));
            QVERIFY(EcrisOctets(doc, "document"));
            w.OuvreParLeChamp(doc);
            QCOMPARE(w.Texte(), QByteArray("document"));
            w.Enregistrer();
            QCOMPARE(LisOctets(doc), QByteArray("document"));
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory("/choisi par l'utilisateur");
        }
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(Vidange(), QByteArray("/choisi par l'utilisateur"));
        if (!aVerifier.isEmpty())
            QCOMPARE(LisOctets(aVerifier), sesOctets);
        QList<QByteArray> apres = Noms(env->Racine());
        apres.removeAll("vidange.txt");
        QCOMPARE(apres, avant);
        QCOMPARE(Noms(env->DossierApplication()), avantReglages);
        QVERIFY(!QFileInfo::exists(env->DossierApplication()) || genre == QLatin1String("lecture seule"));
    }

    // A relative XDG_CONFIG_HOME is ignored, as other desktop programs
    // ignore it: the settings go to $HOME/.config, and nothing lands in
    // the current folder.
    void xdgRelatif()
    {
        if (!EnvironnementTemporaire::BaseTemporaire)
            QSKIP("Windows gives the settings base folder itself: XDG_CONFIG_HOME means nothing there");
        Variable xdg("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "reglages-relatifs");
        {
            const DossierCourant courant(env->Racine());
            Fenetre w = NouvelleFenetre();
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory("/retenu");
        }
        QVERIFY(!QFileInfo::exists(env->Racine() + QStringLiteral("/reglages-relatifs")));
        QCOMPARE(LisOctets(env->Home() + QStringLiteral("/.config/") + QCoreApplication::applicationName()
                           + QStringLiteral("/config.txt")),
                 QByteArray("/retenu"));
    }

    void sansHome_data()
    {
        QTest::addColumn<bool>("homeVide");
        QTest::newRow("HOME absent") << false;
        QTest::newRow("HOME vide") << true;
    }
    // Neither HOME nor XDG_CONFIG_HOME (no USERPROFILE on Windows): the
    // fields start empty, documents still open and save, and the settings go
    // beside the program (on Windows, to their usual folder).
    void sansHome()
    {
        QFETCH(bool, homeVide);
        Variable home(VariableHome);
        Variable xdg("XDG_CONFIG_HOME");
        if (homeVide)
            DefinisVariable(VariableHome, "");
        else
            qunsetenv(VariableHome);
        qunsetenv("XDG_CONFIG_HOME");
        const QString aCote = ReglagesSansHome(*env);
        const QString garde = env->Chemin(QStringLiteral("config-d-avant.txt"));
        const bool existait = QFile::exists(aCote);
        if (existait)
            QVERIFY(QFile::rename(aCote, garde));
        BoiteErreurScriptee boite;
        {
            Fenetre w = NouvelleFenetre();
            QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), std::string());
            QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->RootDir(), std::string());
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), std::string());
            const QString doc = env->Chemin(QStringLiteral("doc.txt"));
            QVERIFY(EcrisOctets(doc, "sans maison"));
            w.OuvreParLeChamp(doc);
            QCOMPARE(w.Texte(), QByteArray("sans maison"));
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory("/retenu sans maison");
        }
        const QByteArray ecrit = LisOctets(aCote);
        QFile::remove(aCote);
        if (existait)
            QVERIFY(QFile::rename(garde, aCote));
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(ecrit, QByteArray("/retenu sans maison"));
    }

    // No settings folder can be had at all: no HOME, no XDG_CONFIG_HOME,
    // and the program cannot tell where it lives (no /proc, as in some
    // chroots). Nothing is remembered then, and above all nothing is read
    // from or written to a config.txt of whatever folder the program was
    // started from: that one is the user's.
    void aucunDossierDeReglages()
    {
#ifdef _WIN32
        QSKIP("Windows always gives a program its local application data and its own path");
#endif
        Variable home("HOME");
        Variable xdg("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        const QString docs = env->Chemin(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(docs));
        const QByteArray aEux = "notes personnelles\r\nà garder";
        QVERIFY(EcrisOctets(docs + QStringLiteral("/config.txt"), aEux));
        const DossierCourant courant(docs);
        Montages sansProc;
        if (!sansProc.Tmpfs(QStringLiteral("/proc"), "size=4k"))
            QSKIP("mounts are refused here: /proc cannot be hidden from the program");
        QVERIFY(esd::plateforme::CheminExecutable().empty());
        {
            Fenetre w = NouvelleFenetre();
            QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), std::string());
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory("/choisi");
        }
        sansProc.Demonte();
        QCOMPARE(LisOctets(docs + QStringLiteral("/config.txt")), aEux);
        QCOMPARE(Noms(docs), QList<QByteArray>{"config.txt"});
    }

    // Names are bytes on this system. From the command line such a file
    // opens and saves back to itself, whatever the caption shows. Into a
    // folder with such a name, "Enregistrer sous" writes where it should.
    void nomNonUtf8()
    {
#ifdef _WIN32
        QSKIP("Windows names are UTF-16: bytes that are not UTF-8 name no file there");
#else
        const QByteArray docs = QFile::encodeName(env->Racine()) + "/docs";
        QCOMPARE(::mkdir(docs.constData(), 0700), 0);
        const QByteArray nom = "caf\xE9 \xFF\xFE.txt";
        const QByteArray chemin = docs + '/' + nom;
        const QByteArray dossier = docs + "/dossier \xE9\xE8";
        // Qt cannot name these to remove them with the temporary folder.
        const Retrait retrait{{chemin, dossier + "/note.txt", dossier}};
        QVERIFY(Depose(chemin, "contenu d'origine"));
        {
            BoiteErreurScriptee boite;
            Fenetre w = NouvelleFenetre({chemin.toStdString()});
            QVERIFY(boite.Messages.isEmpty());
            QCOMPARE(w.Texte(), QByteArray("contenu d'origine"));
            QVERIFY(w.f->windowTitle().startsWith(QStringLiteral("Plumerol; fichier \"caf")));
            QCOMPARE(QByteArray::fromStdString(w.C<ChampFichier>("FileNameEditOuvrir")->FileName()), chemin);
            w.Memo()->setFocus();
            QTest::keyClicks(w.Memo(), QStringLiteral("nouveau "));
            w.Enregistrer();
            QVERIFY(w.Message().startsWith(QStringLiteral("Enregistré sous")));
        }
        QCOMPARE(Lis(chemin), QByteArray("nouveau contenu d'origine"));
        QCOMPARE(Noms(docs), QList<QByteArray>{nom});

        QCOMPARE(::mkdir(dossier.constData(), 0700), 0);
        {
            Fenetre w = NouvelleFenetre();
            w.Memo()->Charge("dans le dossier");
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(dossier.toStdString());
            w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("note.txt"));
            w.EnregistrerSous();
            QVERIFY(w.MessageSous().startsWith(QStringLiteral("Enregistré sous")));
            QCOMPARE(QByteArray::fromStdString(w.C<ChampFichier>("FileNameEditOuvrir")->FileName()), dossier + "/note.txt");
        }
        QCOMPARE(Lis(dossier + "/note.txt"), QByteArray("dans le dossier"));
        QCOMPARE(Noms(docs).size(), 2);
#endif
    }

    // The file dialog gives its answer as text, in which such bytes cannot
    // survive: the file chosen cannot be found under the name it comes back
    // with. The error box names it, and nothing else happens.
    void nomNonUtf8ParLeDialogue()
    {
        const QString docs = env->Chemin(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(docs));
        const FichierIntraduisible fichier(docs, "intact");
        if (!fichier.Cree())
            QSKIP("this system refuses names that are not valid UTF-16 (Wine)");
        const QString commeLeDialogue = fichier.CommeLeDialogue();
        BoiteErreurScriptee boite;
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(commeLeDialogue);
        // The name as the program holds it, in UTF-8: what the box shows.
        const QString vu = QString::fromUtf8(commeLeDialogue.toUtf8());
        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Unable to open file \"%1\"").arg(vu)});
        QVERIFY(w.Texte().isEmpty());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
        QVERIFY(w.C<ChampFichier>("FileNameEditOuvrir")->FileName().empty());
        QCOMPARE(fichier.Contenu(), QByteArray("intact"));
        QCOMPARE(Noms(docs).size(), 1);
    }

    void cheminTropLong_data()
    {
        QTest::addColumn<int>("genre");   // 0: one name over NAME_MAX; 1: a path over PATH_MAX
        QTest::newRow("nom de NAME_MAX + 1 octets") << 0;
        QTest::newRow("chemin de plus de PATH_MAX octets") << 1;
    }
    // The system refuses the name: from the command line it is ignored as a
    // missing file would be; opened from the field it gives the error box;
    // saved to, the message beside the button. The window, the text and the
    // disk stay as they were.
    void cheminTropLong()
    {
        QFETCH(int, genre);
        const QString docs = env->Chemin(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(docs));
        QString p = docs + QLatin1Char('/');
        if (genre == 0) {
            p += QString(NomMax + 1, QLatin1Char('n'));
        } else {
            while (p.size() <= CheminMax)
                p += QStringLiteral("niveau/");
            p += QStringLiteral("doc.txt");
        }
        p = Natif(p);
        BoiteErreurScriptee boite;
        {
            Fenetre w = NouvelleFenetre({Octets(p)});
            QVERIFY(boite.Messages.isEmpty());
            QCOMPARE(w.Onglet(), 0);
            QVERIFY(w.Texte().isEmpty());
            QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
        }
        Fenetre w = NouvelleFenetre();
        w.Memo()->Charge("texte gardé");
        w.OuvreParLeChamp(p);
        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Unable to open file \"%1\"").arg(p)});
        QCOMPARE(w.Texte(), QByteArray("texte gardé"));
        QVERIFY(w.C<ChampFichier>("FileNameEditOuvrir")->FileName().empty());

        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(p));
        w.Enregistrer();
        QCOMPARE(w.Message(), QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(p));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
        QCOMPARE(w.Texte(), QByteArray("texte gardé"));
        QCOMPARE(boite.Messages.size(), 1);
        QVERIFY(Noms(docs).isEmpty());
    }

    // A home folder longer than PATH_MAX: remembered at the end byte for
    // byte, and read back whole at the next start, though it spans several
    // of the reader's blocks.
    void homeTresLong()
    {
        Variable home(VariableHome);
        QByteArray long_ = env->Racine().toUtf8();
        while (long_.size() <= PATH_MAX + 1500)
            long_ += NatifOctets("/r\xC3\xA9pertoire");
        DefinisVariable(VariableHome, long_);
        {
            Fenetre w = NouvelleFenetre();
            QCOMPARE(QByteArray::fromStdString(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir()), long_);
        }
        QCOMPARE(LisOctets(env->FichierConfig()), long_);
        DefinisVariable(VariableHome, "/ailleurs");
        Fenetre w = NouvelleFenetre();
        QCOMPARE(QByteArray::fromStdString(w.C<ChampDossier>("DirectoryEdit1")->Directory()), long_);
    }
};

int main(int argc, char** argv)
{
    Montages::PrendEspaceDeMontage();
    ApplicationPlumerol application(argc, argv);
    // A question no test scripted is answered as Enter would.
    DialoguesScriptes parDefaut;
    TestEnvironnement tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "test_environnement.moc"
