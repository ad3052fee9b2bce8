// The folder remembered from one run to the next: what the window shows at
// start for each state of the settings file, and what it writes at the end.
#include "outils.h"
#include "esd.h"
#include "plateforme.h"

#include <QLabel>
#include <QTabWidget>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// Runs a real TForm1 against a settings file prepared on disk, then judges it by its fields and by
// the bytes left in that file. Both tests are data-driven: a slot ending in _data fills the rows,
// and Qt Test runs the slot of the same name once per row. Each run needs the same order: the
// temporary environment first, then the file, then the window, which takes up the remembered
// folder while it is built. The window writes when it is destroyed, so it is reset while the
// environment still stands and before the file is read back.
class TestDossiers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void demarrageEtFin_data()
    {
        QTest::addColumn<QString>("genre");          // what stands at the settings file's place
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<bool>("avecHome");
        QTest::addColumn<QByteArray>("champ");       // "~" stands for the home folder
        QTest::addColumn<QByteArray>("depart");      // InitialDir and RootDir
        QTest::addColumn<QByteArray>("ecrit");       // the settings file after the end; "-" for none

        QTest::newRow("premier lancement") << "absent" << QByteArray() << true << QByteArray() << QByteArray("~") << QByteArray("~");
        QTest::newRow("dossier retenu") << "fichier" << QByteArray("/home/moi/Mes documents/été") << true
                                        << QByteArray("/home/moi/Mes documents/été") << QByteArray("/home/moi/Mes documents/été")
                                        << QByteArray("/home/moi/Mes documents/été");
        QTest::newRow("fichier vide") << "fichier" << QByteArray() << true << QByteArray() << QByteArray("~") << QByteArray("~");
        // The first line ends at the CR: "/a\r\n/b" gives "/a". An LF alone ends nothing and is
        // dropped, so "/a\n/b\n" further down gives "/a/b".
        QTest::newRow("deux lignes") << "fichier" << QByteArray("/a\r\n/b") << true << QByteArray("/a") << QByteArray("/a") << QByteArray("/a");
        // An empty first line counts as no remembered folder: the "/b" after it is ignored and the
        // home folder is written instead.
        QTest::newRow("premiere ligne vide") << "fichier" << QByteArray("\r\n/b") << true << QByteArray() << QByteArray("~") << QByteArray("~");
        // The three signature bytes are kept as part of the path, in the field as in the file
        // written back.
        QTest::newRow("signature gardee") << "fichier" << QByteArray("\xEF\xBB\xBF/a") << true
                                          << QByteArray("\xEF\xBB\xBF/a") << QByteArray("\xEF\xBB\xBF/a") << QByteArray("\xEF\xBB\xBF/a");
        QTest::newRow("LF seuls joints") << "fichier" << QByteArray("/a\n/b\n") << true << QByteArray("/a/b") << QByteArray("/a/b") << QByteArray("/a/b");
        QTest::newRow("SUB ote") << "fichier" << QByteArray("/a\x1A/b") << true << QByteArray("/a/b") << QByteArray("/a/b") << QByteArray("/a/b");
        QTest::newRow("octets non UTF-8 intacts") << "fichier" << QByteArray("/caf\xE9/x") << true
                                                  << QByteArray("/caf\xE9/x") << QByteArray("/caf\xE9/x") << QByteArray("/caf\xE9/x");
        QTest::newRow("dossier inexistant garde") << "fichier" << QByteArray("/nulle/part") << true
                                                  << QByteArray("/nulle/part") << QByteArray("/nulle/part") << QByteArray("/nulle/part");
        // An empty expected value still demands a file: LisOctets gives "<illisible>" for one that
        // can't be opened, which would not match.
        QTest::newRow("HOME absent") << "absent" << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("HOME absent, dossier retenu") << "fichier" << QByteArray("/r") << false << QByteArray("/r") << QByteArray("/r") << QByteArray("/r");
        QTest::newRow("un dossier nomme config.txt") << "dossier" << QByteArray() << true << QByteArray() << QByteArray("~") << QByteArray("-");
        QTest::newRow("une FIFO nommee config.txt") << "fifo" << QByteArray() << true << QByteArray() << QByteArray("~") << QByteArray("-");
        QTest::newRow("100 Mo, premiere ligne seule") << "grand" << QByteArray("/loin\r") << true
                                                      << QByteArray("/loin") << QByteArray("/loin") << QByteArray("/loin");
        // The file can't be read while the window is built, so "/r" is not seen and the home
        // folder stands in. The handle is closed before the end, so that home then replaces "/r".
        QTest::newRow("tenu par une autre copie") << "tenu" << QByteArray("/r") << true << QByteArray() << QByteArray("~") << QByteArray("~");
        QTest::newRow("dossier de reglages impossible") << "sans dossier" << QByteArray() << true << QByteArray() << QByteArray("~") << QByteArray("-");
    }

    void demarrageEtFin()
    {
        QFETCH(QString, genre);
        QFETCH(QByteArray, contenu);
        QFETCH(bool, avecHome);
        QFETCH(QByteArray, champ);
        QFETCH(QByteArray, depart);
        QFETCH(QByteArray, ecrit);

        EnvironnementTemporaire env;
        const QByteArray home = env.Home().toUtf8();
        // The temporary home differs at each run, so the rows can't hold it. Only a value that is
        // exactly "~" is replaced.
        for (QByteArray* b : {&champ, &depart, &ecrit})
            if (*b == "~")
                *b = home;
        const QString fichier = env.FichierConfig();
        // For "absent" the folder is left out on purpose, as a later check wants the window to
        // have made it. For "sans dossier" it would take the place of the file that must block it.
        if (genre != QLatin1String("absent") && genre != QLatin1String("sans dossier"))
            QVERIFY(QDir().mkpath(env.DossierApplication()));
        if (genre == QLatin1String("fichier") || genre == QLatin1String("tenu") || genre == QLatin1String("grand"))
            QVERIFY(EcrisOctets(fichier, contenu));
        // Growing the file fills it with zero bytes: the 6 bytes of "/loin\r" are followed by
        // 99,999,994 others. The window must stop at the CR, and the file at the end must hold the
        // 5 bytes of "/loin" alone.
        if (genre == QLatin1String("grand"))
            QVERIFY(QFile::resize(fichier, 100 * 1000 * 1000));
        if (genre == QLatin1String("dossier"))
            QVERIFY(QDir().mkpath(fichier));
        if (genre == QLatin1String("fifo")) {
#ifdef _WIN32
            QSKIP("Windows has no FIFO in the file system: its pipes live under \\\\.\\pipe\\ only");
#else
            // A plain blocking open of a FIFO for reading waits for a writer. None comes here, so
            // a window that opened it that way would hang the test.
            QCOMPARE(::mkfifo(QFile::encodeName(fichier).constData(), 0600), 0);
#endif
        }
        if (genre == QLatin1String("sans dossier")) {
            // The settings folder's place is taken by a file: it can't be made.
            QVERIFY(QDir().mkpath(env.Config()));
            QVERIFY(EcrisOctets(env.DossierApplication(), "pas un dossier"));
        }
        // Must come after env is built: its constructor sets the variable, and its destructor puts
        // the earlier value back.
        if (!avecHome)
            qunsetenv(VariableHome);

        esd::plateforme::Poignee tenue = esd::plateforme::PoigneeInvalide;
        if (genre == QLatin1String("tenu"))
            QVERIFY((tenue = esd::plateforme::OuvreExclusif(Octets(fichier))) > 0);

        ArgumentsProgramme.clear();
        auto fenetre = std::make_unique<TForm1>();
        auto* dossier = Controle<ChampDossier>(fenetre.get(), "DirectoryEdit1");
        auto* fichierOuvrir = Controle<ChampFichier>(fenetre.get(), "FileNameEditOuvrir");
        QCOMPARE(QByteArray::fromStdString(dossier->Directory()), champ);
        QCOMPARE(QByteArray::fromStdString(fichierOuvrir->InitialDir()), depart);
        QCOMPARE(QByteArray::fromStdString(dossier->RootDir()), depart);
        QCOMPARE(Titre, std::string("Plumerol"));
        QCOMPARE(Controle<QTabWidget>(fenetre.get(), "PageControl1")->currentIndex(), 0);
        if (genre == QLatin1String("absent"))
            QVERIFY(QFileInfo(env.DossierApplication()).isDir());

        // Released between the two halves of the run: held for the reading at start, free for the
        // write at the end.
        if (tenue > 0)
            esd::plateforme::Ferme(tenue);
        fenetre.reset();

        const QFileInfo apres(fichier);
        // isFile is false for a folder and a FIFO, and for a path under a plain file, so this one
        // check serves the three "-" rows.
        if (ecrit == "-") {
            QVERIFY(!apres.isFile());
            // A failed write keeps the folder in the write buffer; it goes
            // out whole with the next successful one.
            const QString ailleurs = env.Chemin(QStringLiteral("vidange.txt"));
            // Writing elsewhere also empties the buffer, which outlives the window; otherwise this
            // run's home would go out with a later row's write. The home is the right value
            // because no "-" row has a remembered folder.
            QVERIFY(esd::FermeEcrit1(Octets(ailleurs)));
            QCOMPARE(LisOctets(ailleurs), home);
        } else
            QCOMPARE(LisOctets(fichier), ecrit);
    }

    // What the user does with the folder field decides what is remembered.
    void choixDeLUtilisateur_data()
    {
        QTest::addColumn<QByteArray>("retenu");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("ecrit");
        QTest::newRow("dossier choisi") << QByteArray("/avant") << "choisir" << QByteArray("/choisi avec é");
        // An emptied field falls back to RootDir, which at start is the remembered folder, or the
        // home when there is none, as in the next row.
        QTest::newRow("champ vide: RootDir") << QByteArray("/avant") << "vider" << QByteArray("/avant");
        QTest::newRow("champ vide sans retenu: home") << QByteArray() << "vider" << QByteArray("~");
        QTest::newRow("dossier tape") << QByteArray("/avant") << "taper" << QByteArray("/tape");
    }
    void choixDeLUtilisateur()
    {
        QFETCH(QByteArray, retenu);
        QFETCH(QString, action);
        QFETCH(QByteArray, ecrit);
        EnvironnementTemporaire env;
        if (ecrit == "~")
            ecrit = env.Home().toUtf8();
        // EcrisOctets makes no parent folders, so the settings folder must exist first.
        QVERIFY(QDir().mkpath(env.DossierApplication()));
        QVERIFY(EcrisOctets(env.FichierConfig(), retenu));
        ArgumentsProgramme.clear();
        auto fenetre = std::make_unique<TForm1>();
        fenetre->show();
        auto* dossier = Controle<ChampDossier>(fenetre.get(), "DirectoryEdit1");
        if (action == QLatin1String("choisir")) {
            // Takes over the dialogs only within this block; its destructor puts back the ones
            // main installed, which then serve while the window closes.
            DialoguesScriptes dialogues;
            dialogues.Reponses.push_back(QStringLiteral("/choisi avec é"));
            QTest::mouseClick(dossier->Bouton(), Qt::LeftButton);
        } else {
            // Selecting everything lets one Delete empty the field. "vider" stops there, while
            // "taper" goes on to type a new path.
            dossier->setFocus();
            dossier->selectAll();
            QTest::keyClick(dossier, Qt::Key_Delete);
            if (action == QLatin1String("taper"))
                QTest::keyClicks(dossier, QStringLiteral("/tape"));
        }
        fenetre.reset();
        QCOMPARE(LisOctets(env.FichierConfig()), ecrit);
    }
};

// The dialogs this main installs outlive every test. The moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
PLUMEROL_TEST_MAIN(TestDossiers)
#include "test_dossiers.moc"
