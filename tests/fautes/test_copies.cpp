// A second copy of Plumerol takes hold of the document, or of config.txt,
// at the very moment this one opens it, right after it has read it, while it
// saves it, reads its settings at start or writes them at the end.
//
// The second copy is a real process (seconde_copie) taking the holds a copy
// takes, through the same platform layer. The moment is exact: every flock()
// and close() of this process passes through the functions below, which ask
// the other copy to act just before the flock() or just after the close()
// they are waiting for. The flock() calls on one path are counted too: each
// opening of a file by the platform layer takes exactly one.
#include "editeurtexte.h"
#include "esd.h"
#include "interception.h"
#include "outils.h"

#include <QLabel>
#include <QProcess>

#include <climits>
#include <functional>
#include <string>

#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// Which of this process's calls gives the other copy its turn: the rang-th
// flock() asking for verrou (LOCK_SH or LOCK_EX) on chemin, or, with verrou
// 0, the rang-th close() of a descriptor of chemin.
struct Declencheur {
    QByteArray chemin;
    int verrou = 0;
    int rang = 1;
    std::function<void()> action;
    int vus = 0;
    bool fait = false;
};

Declencheur* declencheurActif = nullptr;

// The path whose flock() calls are counted, and their count.
QByteArray cheminCompte;
int flocksComptes = 0;

// Drives seconde_copie: one order, one answer.
class SecondeCopie {
public:
    SecondeCopie()
    {
        processus_.setProgram(QStringLiteral(SECONDE_COPIE));
        processus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processus_.start();
        demarree_ = processus_.waitForStarted();
    }
    ~SecondeCopie()
    {
        processus_.closeWriteChannel();
        if (!processus_.waitForFinished(30000))
            processus_.kill();
    }
    bool Demarree() const { return demarree_; }

    QByteArray Ordre(const QByteArray& ordre)
    {
        processus_.write(ordre + '\n');
        processus_.waitForBytesWritten(30000);
        while (!processus_.canReadLine())
            if (!processus_.waitForReadyRead(30000))
                return "<no answer>";
        return processus_.readLine().trimmed();
    }

private:
    QProcess processus_;
    bool demarree_ = false;
};

}  // namespace

// Every flock() and close() of this process, the platform layer's included,
// comes here first: the executable's definition takes precedence over the C
// library's.
extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto vrai = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if ((operation & (LOCK_SH | LOCK_EX)) != 0 && !cheminCompte.isEmpty() && CheminDuDescripteur(fd) == cheminCompte)
        ++flocksComptes;
    Declencheur* d = declencheurActif;
    if (d && !d->fait && d->verrou != 0 && (operation & (LOCK_SH | LOCK_EX)) == d->verrou &&
        CheminDuDescripteur(fd) == d->chemin) {
        if (++d->vus == d->rang) {
            d->fait = true;
            d->action();
        }
    }
    return vrai(fd, operation);
}

extern "C" int close(int fd)
{
    using Close = int (*)(int);
    static const auto vrai = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    Declencheur* d = declencheurActif;
    if (!d || d->fait || d->verrou != 0)
        return vrai(fd);
    // The name is gone with the descriptor: taken before, acted upon after.
    const bool vise = CheminDuDescripteur(fd) == d->chemin;
    const int r = vrai(fd);
    if (vise && ++d->vus == d->rang) {
        d->fait = true;
        d->action();
    }
    return r;
}

class TestCopies : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;
    std::unique_ptr<SecondeCopie> copie;
    QString racine;
    Declencheur declencheur;
    QByteArray reponse;

    // The other copy takes prise ("exclusif" or "partage") on chemin at the
    // rang-th flock() asking for verrou on it; with octets, it saves them to
    // chemin instead.
    void Arme(const QString& chemin, int verrou, int rang, const QString& prise, const QByteArray& octets = {})
    {
        declencheur = Declencheur{};
        declencheur.chemin = QFile::encodeName(chemin);
        declencheur.verrou = verrou;
        declencheur.rang = rang;
        declencheur.action = [this, prise, chemin, octets] {
            QByteArray ordre = prise.toUtf8() + ' ' + QFile::encodeName(chemin);
            if (prise == QLatin1String("ecrit"))
                ordre += ' ' + octets.toHex();
            reponse = copie->Ordre(ordre);
        };
        reponse.clear();
        declencheurActif = &declencheur;
    }
    // The other copy did what it was asked at the right moment, and now
    // lets go of everything.
    void VerifieEtLache(const QByteArray& attendu = "tenu")
    {
        declencheurActif = nullptr;
        QVERIFY2(declencheur.fait, "the awaited flock() never came");
        QCOMPARE(reponse, attendu);
        QCOMPARE(copie->Ordre("lache"), QByteArray("libre"));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<EnvironnementTemporaire>();
        // Paths as the system gives them back for a descriptor.
        racine = QFileInfo(env->Racine()).canonicalFilePath();
        copie = std::make_unique<SecondeCopie>();
        QVERIFY(copie->Demarree());
    }
    void cleanup()
    {
        declencheurActif = nullptr;
        cheminCompte.clear();
        copie.reset();
        env.reset();
    }

    void ouvertureTenue_data()
    {
        QTest::addColumn<QString>("prise");
        QTest::newRow("l'autre copie enregistre") << "exclusif";
        QTest::newRow("l'autre copie charge aussi") << "partage";
    }
    // The other copy holds the file at the very moment this one opens it.
    // While it writes the file: the error box "Unable to open file" and the
    // window as it was, unsaved edits included. While it only reads it: the
    // file opens shared, and the signature is told from the bytes read, as
    // when it opens alone: hidden, " [BOM]", and saved back with the option
    // "avec BOM", the very same bytes.
    void ouvertureTenue()
    {
        QFETCH(QString, prise);
        const QString a = racine + QStringLiteral("/a.txt");
        const QString b = racine + QStringLiteral("/b.txt");
        QVERIFY(EcrisOctets(a, "texte de A\r\n"));
        QVERIFY(EcrisOctets(b, BOM + "texte de B"));
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(a);
        w.Memo()->setFocus();
        QTest::keyClicks(w.Memo(), QStringLiteral("modifie "));
        const QByteArray editeA = w.Texte();
        const QString captionA = w.f->windowTitle();

        BoiteErreurScriptee boite;
        cheminCompte = QFile::encodeName(b);
        flocksComptes = 0;
        Arme(b, LOCK_EX, 1, prise);
        // The edits are not saved first: whether they survive a refused
        // opening is what is looked at.
        w.OuvreParLeChamp(b, QStringLiteral("Ne pas enregistrer"));
        VerifieEtLache();
        // Refused alone, then tried shared.
        QCOMPARE(flocksComptes, 2);

        if (prise == QLatin1String("exclusif")) {
            QCOMPARE(boite.Messages, QStringList{QStringLiteral("Unable to open file \"%1\"").arg(b)});
            QCOMPARE(w.Texte(), editeA);
            QCOMPARE(w.f->windowTitle(), captionA);
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(a));
            // The edits are still there to be saved where they belong.
            w.Enregistrer();
            QCOMPARE(LisOctets(a), editeA);
        } else {
            QVERIFY(boite.Messages.isEmpty());
            QCOMPARE(w.Texte(), QByteArray("texte de B"));
            QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"b\" [BOM]"));
            QCOMPARE(w.Onglet(), 1);
            w.Option(true);
            w.Enregistrer();
            QCOMPARE(w.Message(), QStringLiteral("Enregistré sous \"%1\".").arg(b));
        }
        QCOMPARE(LisOctets(b), BOM + "texte de B");
    }

    void lectureUnique_data()
    {
        QTest::addColumn<QByteArray>("lu");
        QTest::addColumn<QByteArray>("reecrit");
        QTest::newRow("texte sans signature, puis signe") << QByteArray("abcdef\r\nsuite") << BOM + "xyz";
        QTest::newRow("caractere coupe par les trois octets") << QByteArray("ab\xE2\x82\xAC fin") << BOM + "x";
        QTest::newRow("signe, puis sans signature") << BOM + "signe" << QByteArray("plus de signature");
        QTest::newRow("signe, puis signe autrement") << BOM + "ancien" << BOM + "nouveau texte";
    }
    // The document is opened once and read once: the other copy replaces it
    // right after this one has read it, and nothing shown changes, since the
    // text and whether it was signed both come from the bytes read.
    void lectureUnique()
    {
        QFETCH(QByteArray, lu);
        QFETCH(QByteArray, reecrit);
        const QString b = racine + QStringLiteral("/b.txt");
        QVERIFY(EcrisOctets(b, lu));
        Fenetre w = NouvelleFenetre();
        BoiteErreurScriptee boite;
        cheminCompte = QFile::encodeName(b);
        flocksComptes = 0;
        Arme(b, 0, 1, QStringLiteral("ecrit"), reecrit);
        w.OuvreParLeChamp(b);
        VerifieEtLache("ecrit");
        QCOMPARE(flocksComptes, 1);
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(LisOctets(b), reecrit);
        const bool signe = lu.startsWith(BOM);
        QCOMPARE(w.Texte(), signe ? lu.mid(3) : lu);
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"b\"") + (signe ? QStringLiteral(" [BOM]") : QString()));
    }

    void enregistrement_data()
    {
        QTest::addColumn<int>("rang");   // 1: the creation probe; 2: the write itself
        QTest::addColumn<QString>("prise");
        QTest::newRow("sonde, l'autre copie enregistre") << 1 << "exclusif";
        QTest::newRow("sonde, l'autre copie charge") << 1 << "partage";
        QTest::newRow("ecriture, l'autre copie enregistre") << 2 << "exclusif";
        QTest::newRow("ecriture, l'autre copie charge") << 2 << "partage";
    }
    // At the probe: the message "ERREUR: ... ne peut pas être créé." and the
    // caption back to the title. At the write: the error box. Either way the
    // file keeps its old bytes, since nothing changes it before the hold is
    // ours, the editor is untouched, and once the other copy lets go,
    // saving writes all of it.
    void enregistrement()
    {
        QFETCH(int, rang);
        QFETCH(QString, prise);
        const QString p = racine + QStringLiteral("/doc.txt");
        QVERIFY(EcrisOctets(p, "ancien contenu"));
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        w.Memo()->setFocus();
        QTest::keyClick(w.Memo(), Qt::Key_End);
        QTest::keyClicks(w.Memo(), QStringLiteral(", puis le nouveau"));
        const QByteArray texte = w.Texte();
        QCOMPARE(texte, QByteArray("ancien contenu, puis le nouveau"));
        w.C<QLabel>("LabelEnregistrerMessage")->setText(QStringLiteral("avant"));

        BoiteErreurScriptee boite;
        Arme(p, LOCK_EX, rang, prise);
        w.Enregistrer();
        VerifieEtLache();

        if (rang == 1) {
            QVERIFY(boite.Messages.isEmpty());
            QCOMPARE(w.Message(), QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(p));
            // Still modified: nothing was saved.
            QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol"));
            QCOMPARE(LisOctets(p), QByteArray("ancien contenu"));
        } else {
            QCOMPARE(boite.Messages, QStringList{QStringLiteral("Unable to create file \"%1\"").arg(p)});
            QCOMPARE(w.Message(), QStringLiteral("avant"));
            QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol; fichier \"doc\""));
            QCOMPARE(LisOctets(p), QByteArray("ancien contenu"));
        }
        QCOMPARE(w.Texte(), texte);
        QVERIFY(w.Memo()->isUndoAvailable());
        w.Enregistrer();
        QCOMPARE(w.Message(), QStringLiteral("Enregistré sous \"%1\".").arg(p));
        QCOMPARE(LisOctets(p), texte);
    }

    // The other copy holds config.txt while this one starts: nothing is
    // remembered, the fields start from the home folder, and config.txt is
    // not touched until this copy ends and writes its own folder.
    void reglagesAuDemarrage()
    {
        QVERIFY(QDir().mkpath(env->DossierApplication()));
        QVERIFY(EcrisOctets(env->FichierConfig(), "/dossier retenu"));
        const QString config = QFileInfo(env->FichierConfig()).canonicalFilePath();
        Arme(config, LOCK_EX, 1, QStringLiteral("exclusif"));
        auto fenetre = NouvelleFenetre();
        VerifieEtLache();
        QCOMPARE(fenetre.C<ChampDossier>("DirectoryEdit1")->Directory(), std::string());
        QCOMPARE(fenetre.C<ChampDossier>("DirectoryEdit1")->RootDir(), Octets(env->Home()));
        QCOMPARE(fenetre.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), Octets(env->Home()));
        QCOMPARE(LisOctets(env->FichierConfig()), QByteArray("/dossier retenu"));
        fenetre.f.reset();
        QCOMPARE(LisOctets(env->FichierConfig()), env->Home().toUtf8());
    }

    // The other copy holds config.txt when this one ends: its write is
    // refused without a word, config.txt keeps the other copy's bytes, and
    // this copy's folder stays in the write buffer, whole.
    void reglagesALaFin()
    {
        QVERIFY(QDir().mkpath(env->DossierApplication()));
        QVERIFY(EcrisOctets(env->FichierConfig(), "/dossier de l'autre copie"));
        const QString config = QFileInfo(env->FichierConfig()).canonicalFilePath();
        auto fenetre = NouvelleFenetre();
        fenetre.C<ChampDossier>("DirectoryEdit1")->SetDirectory("/mon dossier é");
        Arme(config, LOCK_EX, 1, QStringLiteral("exclusif"));
        fenetre.f.reset();
        VerifieEtLache();
        QCOMPARE(LisOctets(env->FichierConfig()), QByteArray("/dossier de l'autre copie"));
        const QString vidange = racine + QStringLiteral("/vidange.txt");
        QVERIFY(esd::FermeEcrit1(Octets(vidange)));
        QCOMPARE(LisOctets(vidange), QByteArray("/mon dossier é"));
    }
};

PLUMEROL_TEST_MAIN(TestCopies)
#include "test_copies.moc"
