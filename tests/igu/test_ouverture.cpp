// Opening a document, from the file-name field and from the command line:
// the editor's bytes, the caption, the tab, the labels and the folder fields.
#include "editeurtexte.h"
#include "outils.h"
#include "plateforme.h"
#include "../esd/outils_tests.h"

#include <QRadioButton>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// A pipe that a program can be given by name, served for the life of the
// object: a FIFO in the folder on Linux; on Windows, where pipes live under
// \\.\pipe\ only, a named pipe there. Empty name when it cannot be made.
class Tube {
public:
    explicit Tube([[maybe_unused]] const QString& dossier)
    {
#ifdef _WIN32
        const QString nom = QStringLiteral("\\\\.\\pipe\\plumerol-essai-%1").arg(GetCurrentProcessId());
        serveur_ = CreateNamedPipeW(reinterpret_cast<const wchar_t*>(nom.utf16()), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                    PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        if (serveur_ != INVALID_HANDLE_VALUE)
            nom_ = nom;
#else
        const QString nom = dossier + QStringLiteral("/cible");
        if (::mkfifo(QFile::encodeName(nom).constData(), 0600) == 0)
            nom_ = nom;
#endif
    }
    ~Tube()
    {
#ifdef _WIN32
        if (serveur_ != INVALID_HANDLE_VALUE)
            CloseHandle(serveur_);
#endif
    }
    Tube(const Tube&) = delete;
    Tube& operator=(const Tube&) = delete;
    QString Nom() const { return nom_; }

private:
    QString nom_;
#ifdef _WIN32
    HANDLE serveur_ = INVALID_HANDLE_VALUE;
#endif
};

// The system's device that reads as empty, or that gives zeros without end
// (empty when the system has none).
QString Peripherique(const QString& genre)
{
#ifdef _WIN32
    return genre == QLatin1String("/dev/null") ? QStringLiteral("NUL") : QString();
#else
    return genre;
#endif
}

}  // namespace

class TestOuverture : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;

private Q_SLOTS:
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup() { env.reset(); }

    void fichiers_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QByteArray>("texte");       // the editor after an opening, either way
        QTest::addColumn<bool>("marque");            // " [BOM]" in the caption
        QTest::addColumn<QString>("nomCaption");

        const QByteArray longue(5000, 'x');
        QTest::newRow("signe") << "doc.txt" << BOM + "abc\r\ndef" << QByteArray("abc\r\ndef") << true << "doc";
        QTest::newRow("signe, une ligne") << "x.txt" << BOM + "x" << QByteArray("x") << true << "x";
        QTest::newRow("seulement EF BB BF") << "bom" << BOM << QByteArray() << true << "bom";
        QTest::newRow("EF BB") << "coupe.txt" << QByteArray("\xEF\xBB") << QByteArray() << false << "coupe";
        QTest::newRow("vide") << "vide.txt" << QByteArray() << QByteArray() << false << "vide";
        QTest::newRow("Latin-1") << "cafe.txt" << QByteArray("caf\xE9\r\n") << QByteArray("caf?\r\n") << false << "cafe";
        QTest::newRow("NUL") << "octet-nul.bin" << QByteArray("a\0b", 3) << QByteArray("a") << false << "octet-nul";
        // Each break as the file has it.
        QTest::newRow("sauts meles") << "sauts.txt" << QByteArray("p\rq\nr\r\ns\n\rt") << QByteArray("p\rq\nr\r\ns\n\rt") << false << "sauts";
        QTest::newRow("U+FEFF plus loin") << "plus-loin.txt" << "a" + BOM + "b" << "a" + BOM + "b" << false << "plus-loin";
        QTest::newRow("longue premiere ligne signee") << "long.txt" << BOM + longue + "\r\nfin" << longue + "\r\nfin" << true << "long";
        QTest::newRow("nom a deux points") << "archive.tar.gz" << QByteArray("z") << QByteArray("z") << false << "archive.tar";
        QTest::newRow("nom cache") << ".profil" << QByteArray("p") << QByteArray("p") << false << "";
        QTest::newRow("dossier avec espaces et accents") << "sous dossier é/fiché.txt" << QByteArray("é") << QByteArray("é") << false << "fiché";
    }

    void fichiers()
    {
        QFETCH(QString, nom);
        QFETCH(QByteArray, contenu);
        QFETCH(QByteArray, texte);
        QFETCH(bool, marque);
        QFETCH(QString, nomCaption);
        const QString chemin = env->Chemin(nom);
        QVERIFY(QDir().mkpath(QFileInfo(chemin).path()));
        QVERIFY(EcrisOctets(chemin, contenu));
        const std::string dossier = Octets(Natif(QFileInfo(chemin).path()));
        const QString caption = QStringLiteral("Plumerol; fichier \"%1\"").arg(nomCaption);

        // From the file-name field.
        {
            Fenetre w = NouvelleFenetre();
            w.C<QLabel>("LabelEnregistrerMessage")->setText(QStringLiteral("ancien"));
            w.C<QLabel>("LabelEnrSousMessage")->setText(QStringLiteral("garde"));
            w.OuvreParLeChamp(chemin);
            QCOMPARE(w.Texte(), texte);
            QCOMPARE(w.f->windowTitle(), marque ? caption + QStringLiteral(" [BOM]") : caption);
            QCOMPARE(w.Onglet(), 1);
            QVERIFY(w.C<QLabel>("LabelEnregistrerMessage")->text().isEmpty());
            QCOMPARE(w.C<QLabel>("LabelEnrSousMessage")->text(), QStringLiteral("garde"));
            QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), dossier);
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), dossier);
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(chemin));
            // Taking the signature off belongs to the loading: nothing to undo.
            QVERIFY(!w.C<EditeurTexte>("MemoEditeur")->isUndoAvailable());
            QVERIFY(!w.C<EditeurTexte>("MemoEditeur")->isModified());
            // The save option stays as the user left it.
            QVERIFY(w.C<QRadioButton>("RBSansBOM")->isChecked());
        }
        // From the command line, with nothing remembered from the run above:
        // the same text and mark.
        QVERIFY(QFile::remove(env->FichierConfig()));
        {
            Fenetre w = NouvelleFenetre({Octets(chemin)});
            QCOMPARE(w.Texte(), texte);
            QCOMPARE(w.f->windowTitle(), marque ? caption + QStringLiteral(" [BOM]") : caption);
            QVERIFY(!w.C<EditeurTexte>("MemoEditeur")->isUndoAvailable());
            QVERIFY(w.C<QRadioButton>("RBSansBOM")->isChecked());
            QCOMPARE(w.Onglet(), 1);
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(chemin));
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->text(), chemin);
            // The folder fields keep their start values.
            QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), std::string());
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), Octets(env->Home()));
        }
    }

    void ligneDeCommandeIgnoree_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("aucun") << QStringList();
        QTest::newRow("deux") << QStringList{"@/a.txt", "@/a.txt"};
        QTest::newRow("un dossier") << QStringList{"@"};
        QTest::newRow("absent") << QStringList{"@/absent.txt"};
    }
    void ligneDeCommandeIgnoree()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(EcrisOctets(env->Chemin(QStringLiteral("a.txt")), "contenu"));
        std::vector<std::string> args;
        for (QString a : arguments)
            args.push_back(Octets(Natif(a.replace(QLatin1Char('@'), env->Racine()))));
        BoiteErreurScriptee boite;
        Fenetre w = NouvelleFenetre(args);
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(w.Onglet(), 0);
        QVERIFY(w.Texte().isEmpty());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
        QVERIFY(w.C<ChampFichier>("FileNameEditOuvrir")->FileName().empty());
    }

    // A path with spaces arrives as one argument; the field shows it whole.
    void ligneDeCommandeAvecEspaces()
    {
        const QString chemin = env->Chemin(QStringLiteral("Mes documents/une note.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(chemin).path()));
        QVERIFY(EcrisOctets(chemin, "ok"));
        Fenetre w = NouvelleFenetre({Octets(chemin)});
        QCOMPARE(w.Texte(), QByteArray("ok"));
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->text(), chemin);
    }

    // A document deep in folders, its path past 300 characters: opened from
    // the command line and through the field, saved and saved as, the path
    // shown everywhere as it was given. (Wine sets no 260-character limit:
    // the form the path takes for Windows is checked in the core's tables.)
    void cheminTresLong()
    {
        QString dossier = QStringLiteral("profond");
        while (dossier.size() < 300)
            dossier += QStringLiteral("/un dossier au nom assez long pour d\u00E9passer");
        dossier = env->Chemin(dossier);
        QVERIFY(QDir().mkpath(dossier));
        const QString chemin = Natif(dossier + QStringLiteral("/lettre d'\u00E9t\u00E9.txt"));
        QVERIFY(chemin.size() > 300);
        QVERIFY(EcrisOctets(chemin, BOM + "Bonjour"));
        const QString legende = QStringLiteral("Plumerol; fichier \"lettre d'\u00E9t\u00E9\"");
        {
            Fenetre w = NouvelleFenetre({Octets(chemin)});
            QCOMPARE(w.Texte(), QByteArray("Bonjour"));
            QCOMPARE(w.f->windowTitle(), legende + QStringLiteral(" [BOM]"));
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->text(), chemin);
        }
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(chemin);
        QCOMPARE(w.Texte(), QByteArray("Bonjour"));
        QCOMPARE(w.f->windowTitle(), legende + QStringLiteral(" [BOM]"));
        QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), Octets(Natif(dossier)));
        w.Memo()->Charge("Bonjour, de loin");
        w.Enregistrer();
        QCOMPARE(w.C<QLabel>("LabelEnregistrerMessage")->text(), QStringLiteral("Enregistré sous \"%1\".").arg(chemin));
        QCOMPARE(LisOctets(chemin), QByteArray("Bonjour, de loin"));
        w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("copie.txt"));
        w.Option(true);
        w.EnregistrerSous();
        const QString copie = Natif(dossier + QStringLiteral("/copie.txt"));
        QCOMPARE(w.C<QLabel>("LabelEnrSousMessage")->text(), QStringLiteral("Enregistré sous \"%1\".").arg(copie));
        QCOMPARE(LisOctets(copie), BOM + "Bonjour, de loin");
    }

    // A file that cannot be read: the error box names it, and nothing of
    // the window changes, the editor included.
    void echecDeChargement_data()
    {
        QTest::addColumn<QString>("genre");
        QTest::newRow("absent") << "absent";
        QTest::newRow("tenu en ecriture par une autre copie") << "tenu";
        QTest::newRow("dossier") << "dossier";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("/dev/zero") << "/dev/zero";
        QTest::newRow("/dev/null") << "/dev/null";
        QTest::newRow("2 Gio") << "grand";
    }
    void echecDeChargement()
    {
        QFETCH(QString, genre);
        const QString precedent = env->Chemin(QStringLiteral("precedent.txt"));
        QVERIFY(EcrisOctets(precedent, BOM + "texte d'avant"));
        QString chemin = env->Chemin(QStringLiteral("cible"));
        esd::plateforme::Poignee tenue = esd::plateforme::PoigneeInvalide;
        std::unique_ptr<Tube> tube;
        if (genre == QLatin1String("tenu")) {
            QVERIFY(EcrisOctets(chemin, "x"));
            QVERIFY((tenue = esd::plateforme::OuvreExclusif(Octets(chemin))) > 0);
        } else if (genre == QLatin1String("dossier")) {
            QVERIFY(QDir().mkpath(chemin));
        } else if (genre == QLatin1String("fifo")) {
            tube = std::make_unique<Tube>(env->Racine());
            chemin = tube->Nom();
            QVERIFY(!chemin.isEmpty());
        } else if (genre == QLatin1String("grand")) {
            // Sparse where the file system allows it: no disk space is used.
            QVERIFY(essais::FichierCreux(Octets(chemin), std::int64_t{1} << 31));
        } else if (genre.startsWith(QLatin1Char('/'))) {
            chemin = Peripherique(genre);
            if (chemin.isEmpty())
                QSKIP("Windows has no device that reads zeros without end");
        }

        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(precedent);
        w.C<QTabWidget>("PageControl1")->setCurrentIndex(0);
        w.C<QLabel>("LabelEnrSousMessage")->setText(QStringLiteral("garde"));
        const QString caption = w.f->windowTitle();
        const std::string dossier = w.C<ChampDossier>("DirectoryEdit1")->Directory();

        BoiteErreurScriptee boite(true);
        w.OuvreParLeChamp(chemin);
        if (tenue > 0)
            esd::plateforme::Ferme(tenue);
        QCOMPARE(boite.Messages.size(), 1);
        if (genre == QLatin1String("grand"))
            QCOMPARE(boite.Messages.first(),
                     QStringLiteral("Le fichier \"%1\" est trop volumineux pour être ouvert (2 Gio ou plus).").arg(chemin));
        else
            QCOMPARE(boite.Messages.first(), QStringLiteral("Unable to open file \"%1\"").arg(chemin));
        QCOMPARE(w.Texte(), QByteArray("texte d'avant"));
        QCOMPARE(w.f->windowTitle(), caption);
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(precedent));
        QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), dossier);
        QCOMPARE(w.Onglet(), 0);
        QCOMPARE(w.C<QLabel>("LabelEnrSousMessage")->text(), QStringLiteral("garde"));
    }

    // A disk or a share that drops out while the file is read: the error
    // box says so, and the window keeps all it had, so that nothing can be
    // saved over the file with a part of its text.
    void lectureInterrompue_data()
    {
        QTest::addColumn<qint64>("seuil");
        QTest::addColumn<int>("reponse");   // 0: an input/output error; -1: an end too early
        const qint64 taille = (qint64{4} << 20) + 7;
        QTest::newRow("erreur au début") << qint64{0} << 0;
        QTest::newRow("erreur au milieu") << (qint64{1} << 20) << 0;
        QTest::newRow("erreur à la dernière lecture") << taille << 0;
        QTest::newRow("fin trop tôt") << (qint64{1} << 20) << -1;
    }
    void lectureInterrompue()
    {
        QFETCH(qint64, seuil);
        QFETCH(int, reponse);
        const QString precedent = env->Fichier(QStringLiteral("precedent.txt"), BOM + "texte d'avant");
        const QByteArray octets = QByteArray((4 << 20) + 7, 'z');
        const QString chemin = env->Fichier(QStringLiteral("disque.txt"), octets);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(precedent);
        w.C<QTabWidget>("PageControl1")->setCurrentIndex(0);
        const QString caption = w.f->windowTitle();
        {
            const essais::LectureSimulee panne(seuil, reponse == 0 ? essais::LectureSimulee::CodeEchec() : reponse);
            BoiteErreurScriptee boite(true);
            w.OuvreParLeChamp(chemin);
            QCOMPARE(boite.Messages.size(), 1);
            QCOMPARE(boite.Messages.first(),
                     reponse == 0 ? QStringLiteral("Le fichier « %1 » n'a pas pu être lu en entier : %2")
                                        .arg(chemin, QString::fromStdString(essais::LectureSimulee::TexteEchec()))
                                  : QStringLiteral("Le fichier « %1 » a changé pendant sa lecture.").arg(chemin));
        }
        QCOMPARE(w.Texte(), QByteArray("texte d'avant"));
        QCOMPARE(w.f->windowTitle(), caption);
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(precedent));
        QCOMPARE(w.Onglet(), 0);
        QCOMPARE(LisOctets(chemin), octets);
        // The disk back, the same file opens whole.
        w.OuvreParLeChamp(chemin);
        QCOMPARE(w.Texte(), octets);
    }

    // Another program reads the signed file and lets others read it too: it
    // is read shared, and the signature is decided from the bytes read all
    // the same.
    void fichierSigneTenuEnLecture()
    {
        const QString chemin = env->Chemin(QStringLiteral("lu.txt"));
        QVERIFY(EcrisOctets(chemin, BOM + "abc"));
        Fenetre w = NouvelleFenetre();
        {
            const essais::Detenteur lecteur(Octets(chemin), essais::Tenue::Lecture);
            QVERIFY(lecteur.Tenu());
            w.OuvreParLeChamp(chemin);
        }
        QCOMPARE(w.Texte(), QByteArray("abc"));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"lu\" [BOM]"));
    }

    // Opening another file drops the edits without a question.
    void secondeOuverture()
    {
        const QString a = env->Chemin(QStringLiteral("a.txt"));
        const QString b = env->Chemin(QStringLiteral("b.txt"));
        QVERIFY(EcrisOctets(a, "premier"));
        QVERIFY(EcrisOctets(b, "second"));
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(a);
        auto* memo = w.C<EditeurTexte>("MemoEditeur");
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("ajout "));
        QCOMPARE(w.Texte(), QByteArray("ajout premier"));
        w.OuvreParLeChamp(b);
        QCOMPARE(w.Texte(), QByteArray("second"));
    }
};

PLUMEROL_TEST_MAIN(TestOuverture)
#include "test_ouverture.moc"
