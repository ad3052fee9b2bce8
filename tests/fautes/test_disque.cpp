// The document changes under the program, and the disk fills up.
//
// Between the moment the user chooses a document in the dialog and the
// moment it is loaded, it is deleted, renamed or replaced by something that
// is not a file. Then saves run out of room: a small tmpfs is mounted for
// the test in a mount namespace of its own, so nothing is left mounted
// whatever happens; where the system refuses mounts (a container without
// the right), the process file size limit cuts the write short instead, as
// a full disk would.
// Last, the disk refuses to confirm that a save reached it: every fsync() of
// this process passes through the function below, which can fail it for the
// files of one folder, as a failing disk or a lost network share does.
#include "editeurtexte.h"
#include "montage.h"
#include "interception.h"
#include "outils.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>

#include <csignal>
#include <functional>
#include <optional>

#include <cerrno>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// A dialog that answers with a path, and changes the disk between the
// user's choice and the program's reading.
class DialogueEtChangement : public DialoguesScriptes {
public:
    std::function<void()> Changement;
    std::optional<QString> ChoisisFichier(QWidget* parent, const QString& depart, const QString& nom) override
    {
        auto choix = DialoguesScriptes::ChoisisFichier(parent, depart, nom);
        if (Changement)
            Changement();
        return choix;
    }
};

// Text of a given size, with lines and characters of every length.
QByteArray Texte(int taille)
{
    QByteArray t;
    const char* morceaux[] = {"ligne ", "été ", "\xE2\x82\xAC", "\r\n", "\xF0\x9F\x98\x80", "x"};
    for (int i = 0; t.size() < taille; ++i)
        t += morceaux[(i * 7 + i / 3) % 6];
    t.truncate(taille - 1);
    while (static_cast<unsigned char>(t.back()) >= 0x80 || t.back() == '\r')
        t.chop(1);
    while (t.size() < taille)
        t += 'z';
    return t;
}

// A window ready to save texte as doc.txt in dossier by either button, with
// both labels holding something that a save would change.
Fenetre FenetrePourEnregistrer(const QByteArray& texte, const QString& dossier)
{
    Fenetre w = NouvelleFenetre();
    w.Memo()->Charge(texte.toStdString());
    w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(dossier + QStringLiteral("/doc.txt")));
    w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(dossier));
    w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("doc.txt"));
    w.C<QLabel>("LabelEnregistrerMessage")->setText(QStringLiteral("avant"));
    w.C<QLabel>("LabelEnrSousMessage")->setText(QStringLiteral("avant sous"));
    return w;
}

// The folder whose files' fsync() fails with EIO; empty: none.
QByteArray fsyncRefuse;
// The folder whose own fsync() fails with EIO, its files' passing; empty: none.
QByteArray fsyncDossierRefuse;

// While set, each rename() onto the file of this name notes whether a
// descriptor of this process was open on that file at that moment.
QByteArray renommagesVers;
QList<bool> descripteurOuvertAuRenommage;

bool DescripteurOuvertSur(const QByteArray& chemin)
{
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& n : fds.entryList(QDir::Files | QDir::System)) {
        if (CheminDuDescripteur(n.toInt()) == chemin)
            return true;
    }
    return false;
}

// Files a save left in the folder under a hidden name.
QStringList Provisoires(const QString& dossier)
{
    QStringList restes = QDir(dossier).entryList(QDir::Files | QDir::Hidden | QDir::System);
    restes.removeIf([](const QString& nom) { return !nom.startsWith(QLatin1Char('.')); });
    return restes;
}

}  // namespace

// The executable's definition takes precedence over the C library's.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto vrai = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if ((!fsyncRefuse.isEmpty() && CheminDuDescripteur(fd).startsWith(fsyncRefuse + '/')) ||
        (!fsyncDossierRefuse.isEmpty() && CheminDuDescripteur(fd) == fsyncDossierRefuse)) {
        errno = EIO;
        return -1;
    }
    return vrai(fd);
}

extern "C" int rename(const char* ancien, const char* nouveau) noexcept
{
    using Rename = int (*)(const char*, const char*);
    static const auto vrai = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (!renommagesVers.isEmpty() && renommagesVers == nouveau)
        descripteurOuvertAuRenommage.append(DescripteurOuvertSur(renommagesVers));
    return vrai(ancien, nouveau);
}

class TestDisque : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;
    Montages montages;

private Q_SLOTS:
    void initTestCase()
    {
        qInfo(Montages::Disponible() ? "out of space: a tmpfs mounted for the test"
                              : "out of space: mounts refused here, the file size limit stands in");
    }
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup()
    {
        montages.Demonte();
        env.reset();
    }

    void documentChangeAvantLecture_data()
    {
        QTest::addColumn<QString>("changement");
        QTest::addColumn<bool>("tropGros");
        QTest::newRow("supprime") << "supprime" << false;
        QTest::newRow("renomme") << "renomme" << false;
        QTest::newRow("remplace par un dossier") << "dossier" << false;
        QTest::newRow("remplace par une FIFO") << "fifo" << false;
        QTest::newRow("remplace par un lien vers /dev/zero") << "peripherique" << false;
        QTest::newRow("remplace par un lien casse") << "lien casse" << false;
        QTest::newRow("remplace par un fichier de 2 Gio") << "2 Gio" << true;
    }
    // What the user sees: the error box naming the file (or saying it is
    // too big), and the window exactly as before the choice, unsaved edits
    // included; saving then writes them to the document they belong to.
    // Nothing blocks, even on a FIFO nobody writes to.
    void documentChangeAvantLecture()
    {
        QFETCH(QString, changement);
        QFETCH(bool, tropGros);
        const QString precedent = env->Racine() + QStringLiteral("/precedent.txt");
        const QString choisi = env->Racine() + QStringLiteral("/choisi.txt");
        const QString ailleurs = env->Racine() + QStringLiteral("/renomme.txt");
        QVERIFY(EcrisOctets(precedent, BOM + "texte d'avant"));
        QVERIFY(EcrisOctets(choisi, "le document choisi"));

        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(precedent);
        w.Memo()->setFocus();
        QTest::keyClicks(w.Memo(), QStringLiteral("edite, "));
        const QByteArray edite = w.Texte();
        QCOMPARE(edite, QByteArray("edite, texte d'avant"));
        const QString caption = w.f->windowTitle();
        const std::string dossier = w.C<ChampDossier>("DirectoryEdit1")->Directory();
        w.C<QLabel>("LabelEnrSousMessage")->setText(QStringLiteral("garde"));

        const QByteArray nom = QFile::encodeName(choisi);
        BoiteErreurScriptee boite;
        {
            DialogueEtChangement dialogue;
            dialogue.Reponses.push_back(choisi);
            // Not saved first: whether the edits survive a failed opening
            // is what is looked at.
            dialogue.ReponsesQuestions.push_back(QStringLiteral("Ne pas enregistrer"));
            dialogue.Changement = [&] {
                if (changement == QLatin1String("renomme")) {
                    QVERIFY(QFile::rename(choisi, ailleurs));
                    return;
                }
                QVERIFY(QFile::remove(choisi));
                if (changement == QLatin1String("dossier"))
                    QVERIFY(QDir().mkdir(choisi));
                else if (changement == QLatin1String("fifo"))
                    QCOMPARE(::mkfifo(nom.constData(), 0600), 0);
                else if (changement == QLatin1String("peripherique"))
                    QCOMPARE(::symlink("/dev/zero", nom.constData()), 0);
                else if (changement == QLatin1String("lien casse"))
                    QCOMPARE(::symlink("absent", nom.constData()), 0);
                else if (changement == QLatin1String("2 Gio")) {
                    // Sparse: it costs no room on the disk.
                    QVERIFY(EcrisOctets(choisi, ""));
                    QCOMPARE(::truncate(nom.constData(), qint64(1) << 31), 0);
                }
            };
            QTest::mouseClick(w.C<ChampFichier>("FileNameEditOuvrir")->Bouton(), Qt::LeftButton);
            QCOMPARE(dialogue.Appels, 1);
        }

        const QString attendu = tropGros
            ? QStringLiteral("Le fichier \"%1\" est trop volumineux pour être ouvert (2 Gio ou plus).").arg(choisi)
            : QStringLiteral("Unable to open file \"%1\"").arg(choisi);
        QCOMPARE(boite.Messages, QStringList{attendu});
        QCOMPARE(w.Texte(), edite);
        QVERIFY(w.Memo()->isUndoAvailable());
        QCOMPARE(w.f->windowTitle(), caption);
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(precedent));
        QCOMPARE(w.C<ChampDossier>("DirectoryEdit1")->Directory(), dossier);
        QCOMPARE(w.C<QLabel>("LabelEnrSousMessage")->text(), QStringLiteral("garde"));
        if (changement == QLatin1String("renomme"))
            QCOMPARE(LisOctets(ailleurs), QByteArray("le document choisi"));
        QCOMPARE(LisOctets(precedent), BOM + "texte d'avant");
        w.Option(true);
        w.Enregistrer();
        QCOMPARE(LisOctets(precedent), BOM + edite);
    }

    void disquePlein_data()
    {
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<bool>("existant");   // the file is there already, filling the disk
        QTest::newRow("Enregistrer, nouveau fichier") << "Enregistrer" << false;
        QTest::newRow("Enregistrer sous, nouveau fichier") << "EnrSous" << false;
        QTest::newRow("Enregistrer sur un fichier qui remplit le disque") << "Enregistrer" << true;
    }
    // A save that runs out of room after the probe: the error box "Stream
    // write error", the editor's text intact, and a second save elsewhere
    // writes all of it. The file keeps its old bytes (a new one stays as
    // the probe created it, empty), and nothing is left beside it.
    void disquePlein()
    {
        QFETCH(QString, bouton);
        QFETCH(bool, existant);
        const QString plein = env->Racine() + QStringLiteral("/plein");
        const bool monte = montages.Tmpfs(plein, "size=256k");
        QVERIFY(monte || !Montages::Disponible());
        QVERIFY(QDir().mkpath(plein));
        const QString p = plein + QStringLiteral("/doc.txt");
        const QByteArray texte = Texte(1 << 20);
        const QByteArray ancien = Texte(100 * 1024);
        if (existant) {
            // The old version and a neighbour fill the disk to the last block.
            QVERIFY(EcrisOctets(p, ancien));
            if (monte)
                QVERIFY(!EcrisOctets(plein + QStringLiteral("/voisin"), QByteArray(512 * 1024, 'v')));
        }

        Fenetre w = FenetrePourEnregistrer(texte, plein);
        BoiteErreurScriptee boite;

        rlimit ancienne{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &ancienne), 0);
        const auto ancienSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (!monte) {
            rlimit petite = ancienne;
            petite.rlim_cur = 256 * 1024;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &petite), 0);
        }
        bouton == QLatin1String("EnrSous") ? w.EnregistrerSous() : w.Enregistrer();
        if (!monte)
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &ancienne), 0);
        std::signal(SIGXFSZ, ancienSignal);

        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Stream write error")});
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"doc\""));
        QCOMPARE(w.Message(), QStringLiteral("avant"));
        QCOMPARE(w.MessageSous(), QStringLiteral("avant sous"));
        QCOMPARE(w.Texte(), texte);
        QCOMPARE(LisOctets(p), existant ? ancien : QByteArray());
        QCOMPARE(Provisoires(plein), QStringList());

        w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(env->Racine()));
        w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("ailleurs.txt"));
        w.EnregistrerSous();
        QCOMPARE(w.MessageSous(), QStringLiteral("Enregistré sous \"%1/ailleurs.txt\".").arg(env->Racine()));
        QCOMPARE(LisOctets(env->Racine() + QStringLiteral("/ailleurs.txt")), texte);
        QCOMPARE(boite.Messages.size(), 1);
    }

    void enPlaceSelonLaPlace_data()
    {
        QTest::addColumn<int>("pagesLibres");   // beyond the file's own, for a new text 8 pages longer
        QTest::newRow("une page de trop peu") << 7;
        QTest::newRow("tout juste assez") << 8;
    }
    // A file with two names is written in place, and only once the room for
    // its new length is reserved: without it, the disk-full message and
    // both names keep the old bytes; with exactly enough, the new text.
    void enPlaceSelonLaPlace()
    {
        QFETCH(int, pagesLibres);
        const QString plein = env->Racine() + QStringLiteral("/plein");
        if (!montages.Tmpfs(plein, "size=1m"))
            QSKIP("mounts are refused here: no disk small enough to run out of room");
        constexpr int Page = 4096;
        const QString p = plein + QStringLiteral("/doc.txt");
        const QString second = plein + QStringLiteral("/second nom");
        const QByteArray ancien = Texte(16 * Page);
        const QByteArray texte = Texte(24 * Page);
        QVERIFY(EcrisOctets(p, ancien));
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(second).constData()) == 0);
        // A neighbour takes every page left, then gives back as many as the
        // row leaves free.
        const QString voisin = plein + QStringLiteral("/voisin");
        QVERIFY(!EcrisOctets(voisin, QByteArray(1 << 20, 'v')));
        QFile v(voisin);
        const qint64 pris = v.size() / Page * Page;
        QVERIFY(pris >= pagesLibres * Page);
        QVERIFY(v.resize(pris - pagesLibres * Page));

        Fenetre w = FenetrePourEnregistrer(texte, plein);
        BoiteErreurScriptee boite;
        w.Enregistrer();
        if (pagesLibres < 8) {
            QCOMPARE(boite.Messages, QStringList{QStringLiteral("Stream write error")});
            QCOMPARE(LisOctets(p), ancien);
        } else {
            QVERIFY2(boite.Messages.isEmpty(), qPrintable(boite.Messages.join(QLatin1Char('|'))));
            QCOMPARE(LisOctets(p), texte);
            QCOMPARE(w.Message(), QStringLiteral("Enregistré sous \"%1\".").arg(p));
        }
        QCOMPARE(LisOctets(second), LisOctets(p));
        QCOMPARE(QFileInfo(p).size(), QFileInfo(second).size());
        QCOMPARE(Provisoires(plein), QStringList());
        QCOMPARE(w.Texte(), texte);
    }

    // In place, the new text goes into the recovery journal before the
    // file's first byte changes: where the journal cannot reach the disk,
    // the save fails and the file keeps every old byte.
    void enPlaceSansJournal()
    {
        const QString dossier = env->Racine() + QStringLiteral("/docs");
        QVERIFY(QDir().mkpath(dossier));
        const QString p = dossier + QStringLiteral("/doc.txt");
        const QByteArray ancien = Texte(64 * 1024);
        QVERIFY(EcrisOctets(p, ancien));
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(dossier + QStringLiteral("/second nom")).constData()) == 0);
        const QByteArray texte = Texte(40 * 1024);
        Fenetre w = FenetrePourEnregistrer(texte, dossier);
        BoiteErreurScriptee boite;
        fsyncRefuse = QFile::encodeName(QFileInfo(env->DossierApplication()).canonicalFilePath());
        QVERIFY(!fsyncRefuse.isEmpty());
        w.Enregistrer();
        fsyncRefuse.clear();
        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Stream write error")});
        QCOMPARE(LisOctets(p), ancien);
        QCOMPARE(LisOctets(dossier + QStringLiteral("/second nom")), ancien);
        QCOMPARE(w.Texte(), texte);
        // With the journal back, the same save goes through.
        boite.Messages.clear();
        w.Enregistrer();
        QVERIFY2(boite.Messages.isEmpty(), qPrintable(boite.Messages.join(QLatin1Char('|'))));
        QCOMPARE(LisOctets(p), texte);
        QCOMPARE(LisOctets(dossier + QStringLiteral("/second nom")), texte);
    }

    void vidangeRefusee_data()
    {
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<bool>("avecBOM");
        QTest::newRow("Enregistrer") << "Enregistrer" << false;
        QTest::newRow("Enregistrer, avec BOM") << "Enregistrer" << true;
        QTest::newRow("Enregistrer sous") << "EnrSous" << false;
    }
    // Every byte was written but the disk does not confirm it: the save is
    // not reported as done. The error box "Stream write error", the labels
    // as they were, the editor's text whole, the file's old bytes, nothing
    // left beside it; once the disk answers again the same save goes through.
    void vidangeRefusee()
    {
        QFETCH(QString, bouton);
        QFETCH(bool, avecBOM);
        const QString p = env->Racine() + QStringLiteral("/doc.txt");
        QVERIFY(EcrisOctets(p, "ancien"));
        const QByteArray texte = Texte(100 * 1024);
        Fenetre w = FenetrePourEnregistrer(texte, env->Racine());
        w.Option(avecBOM);
        const auto enregistre = [&] { bouton == QLatin1String("EnrSous") ? w.EnregistrerSous() : w.Enregistrer(); };
        {
            BoiteErreurScriptee boite;
            fsyncRefuse = QFile::encodeName(QFileInfo(env->Racine()).canonicalFilePath());
            enregistre();
            fsyncRefuse.clear();
            QCOMPARE(boite.Messages, QStringList{QStringLiteral("Stream write error")});
        }
        const QString caption = QStringLiteral("Plumerol; fichier \"doc\"") + (avecBOM ? QStringLiteral(" [BOM]") : QString());
        QCOMPARE(w.f->windowTitle(), caption);
        QCOMPARE(w.Message(), QStringLiteral("avant"));
        QCOMPARE(w.MessageSous(), QStringLiteral("avant sous"));
        QCOMPARE(w.Texte(), texte);
        QCOMPARE(LisOctets(p), QByteArray("ancien"));
        QCOMPARE(Provisoires(env->Racine()), QStringList());

        BoiteErreurScriptee boite;
        enregistre();
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(bouton == QLatin1String("EnrSous") ? w.MessageSous() : w.Message(),
                 QStringLiteral("Enregistré sous \"%1\".").arg(p));
        QCOMPARE(LisOctets(p), (avecBOM ? BOM : QByteArray()) + texte);
    }

    // The new file took its name, all of it on the disk, but the folder
    // does not confirm its entries: the save is a success, said with what
    // could not be done, and the next save does not take the file for
    // another program's.
    void vidangeDuDossierRefusee()
    {
        QFETCH(QString, bouton);
        QFETCH(bool, avecBOM);
        const QString p = env->Racine() + QStringLiteral("/doc.txt");
        QVERIFY(EcrisOctets(p, "ancien"));
        const QByteArray texte = Texte(100 * 1024);
        Fenetre w = FenetrePourEnregistrer(texte, env->Racine());
        w.Option(avecBOM);
        const auto enregistre = [&] { bouton == QLatin1String("EnrSous") ? w.EnregistrerSous() : w.Enregistrer(); };
        {
            BoiteErreurScriptee boite;
            DialoguesScriptes dialogues;
            fsyncDossierRefuse = QFile::encodeName(QFileInfo(env->Racine()).canonicalFilePath());
            enregistre();
            fsyncDossierRefuse.clear();
            QVERIFY(boite.Messages.isEmpty());
            QCOMPARE(bouton == QLatin1String("EnrSous") ? w.MessageSous() : w.Message(),
                     QStringLiteral("Enregistré sous \"%1\" (le dossier n'a pas pu être vidé sur le disque).").arg(p));
            QCOMPARE(LisOctets(p), (avecBOM ? BOM : QByteArray()) + texte);
            QVERIFY(!w.f->windowTitle().startsWith(QLatin1Char('*')));
        }
        // Saved again: Plumerol's own file, no question.
        DialoguesScriptes dialogues;
        w.Memo()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t{0}, "Z");
        w.Enregistrer();
        QCOMPARE(dialogues.Questions.size(), 0);
        QCOMPARE(LisOctets(p), (avecBOM ? BOM : QByteArray()) + "Z" + texte);
    }
    void vidangeDuDossierRefusee_data() { vidangeRefusee_data(); }

    // The file system has no inode left for a new file, but the file to
    // save over is there and the disk has room: the save writes it in place.
    void sansInodeEnPlace()
    {
        const QString plein = env->Racine() + QStringLiteral("/plein");
        if (!montages.Tmpfs(plein, "size=1m,nr_inodes=2"))
            QSKIP("mounts are refused here, and no other limit stops the creation of a file");
        const QString p = plein + QStringLiteral("/doc.txt");
        // The root folder and this file use up every inode.
        QVERIFY(EcrisOctets(p, "ancien"));
        const QByteArray texte = Texte(200 * 1024);
        Fenetre w = FenetrePourEnregistrer(texte, plein);
        BoiteErreurScriptee boite;
        w.Enregistrer();
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(w.Message(), QStringLiteral("Enregistré sous \"%1\".").arg(p));
        QCOMPARE(LisOctets(p), texte);
    }

    // A copy-on-write disk full to its last file: the document's blocks are
    // shared with a snapshot, so emptying it would free nothing, and the
    // system keeps no inode count to say it ran out of inodes. The save
    // reports the error and the document keeps every byte.
    void disqueCopieSurEcriturePlein()
    {
        const QString volume = env->Racine() + QStringLiteral("/btrfs");
        QString raison;
        if (!montages.Btrfs(volume, qint64(120) << 20, raison))
            QSKIP(qPrintable(raison));
        const QString p = volume + QStringLiteral("/doc.txt");
        const QByteArray ancien = Texte(20 << 20);
        QVERIFY(EcrisOctets(p, ancien));
        QCOMPARE(Montages::Lance(QStringLiteral("btrfs"), {QStringLiteral("subvolume"), QStringLiteral("snapshot"),
                                                          volume, volume + QStringLiteral("/instantane")}),
                 0);
        // The data first, then files without data until none can be made.
        {
            QFile remplissage(volume + QStringLiteral("/remplissage"));
            QVERIFY(remplissage.open(QIODevice::WriteOnly));
            const QByteArray bloc(1 << 20, 'r');
            while (remplissage.write(bloc) == bloc.size() && remplissage.flush()) {
            }
        }
        const QString longNom(200, QLatin1Char('n'));
        int crees = 0;
        for (; crees < 1000000; ++crees) {
            QFile vide(volume + QStringLiteral("/%1%2").arg(crees).arg(longNom));
            if (!vide.open(QIODevice::WriteOnly))
                break;
        }
        QVERIFY2(crees < 1000000, "the volume never refused a new file");
        QVERIFY(!QFile(volume + QStringLiteral("/.essai")).open(QIODevice::WriteOnly));

        QByteArray texte = Texte(20 << 20);
        texte[0] = 'N';
        Fenetre w = FenetrePourEnregistrer(texte, volume);
        BoiteErreurScriptee boite;
        w.Enregistrer();
        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Stream write error")});
        QCOMPARE(w.Message(), QStringLiteral("avant"));
        QCOMPARE(w.Texte(), texte);
        QCOMPARE(LisOctets(p), ancien);
        QCOMPARE(Provisoires(volume), QStringList());
    }

    void aucunDescripteurSurLaCibleAuRenommage_data()
    {
        QTest::addColumn<bool>("lien");
        QTest::newRow("fichier") << false;
        QTest::newRow("lien symbolique") << true;
    }
    // A network share refuses to replace a file that has an open handle,
    // and may delete it to try again: when the new file takes the
    // document's name, no descriptor of the program is left on it, not even
    // that of the document the user opened.
    void aucunDescripteurSurLaCibleAuRenommage()
    {
        QFETCH(bool, lien);
        const QString p = env->Racine() + QStringLiteral("/doc.txt");
        QString fichier = p;
        QVERIFY(EcrisOctets(p, "ancien"));
        if (lien) {
            fichier = env->Racine() + QStringLiteral("/vrai.txt");
            QVERIFY(QFile::rename(p, fichier));
            QVERIFY(QFile::link(QStringLiteral("vrai.txt"), p));
        }
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        w.Memo()->setFocus();
        QTest::keyClicks(w.Memo(), QStringLiteral("nouveau, "));
        BoiteErreurScriptee boite;
        renommagesVers = QFile::encodeName(QFileInfo(fichier).canonicalFilePath());
        descripteurOuvertAuRenommage.clear();
        w.Enregistrer();
        renommagesVers.clear();
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(descripteurOuvertAuRenommage, QList<bool>{false});
        QCOMPARE(LisOctets(fichier), QByteArray("nouveau, ancien"));
        QVERIFY(QFileInfo(p).isSymLink() == lien);
    }

    void creationImpossible_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::newRow("plus aucun inode") << "inodes";
        QTest::newRow("/dev/full") << "/dev/full";
    }
    // No file can be made at all: the message beside the button, no box,
    // nothing else changed, and the text still goes elsewhere whole.
    void creationImpossible()
    {
        QFETCH(QString, cas);
        QString p = cas;
        if (cas == QLatin1String("inodes")) {
            // The root folder and one file use up every inode.
            const QString plein = env->Racine() + QStringLiteral("/plein");
            if (!montages.Tmpfs(plein, "size=1m,nr_inodes=2"))
                QSKIP("mounts are refused here, and no other limit stops the creation of a file");
            QVERIFY(EcrisOctets(plein + QStringLiteral("/seul"), "x"));
            p = plein + QStringLiteral("/doc.txt");
        }
        const QByteArray texte = Texte(3000);
        Fenetre w = NouvelleFenetre();
        w.Memo()->Charge(texte.toStdString());
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(p));
        BoiteErreurScriptee boite;
        w.Enregistrer();
        QVERIFY(boite.Messages.isEmpty());
        QCOMPARE(w.Message(), QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(p));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
        QCOMPARE(w.Texte(), texte);
        w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(env->Racine()));
        w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("ailleurs.txt"));
        w.EnregistrerSous();
        QCOMPARE(LisOctets(env->Racine() + QStringLiteral("/ailleurs.txt")), texte);
    }
};

int main(int argc, char** argv)
{
    // Before Qt starts any thread: the namespace is per thread until then.
    Montages::PrendEspaceDeMontage();
    ApplicationPlumerol application(argc, argv);
    // A question no test scripted is answered as Enter would.
    DialoguesScriptes parDefaut;
    TestDisque tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "test_disque.moc"
