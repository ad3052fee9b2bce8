// A save killed at any moment: the file it replaces holds either its old
// bytes or the new ones, whole, never an empty or cut file.
//
// The save runs in sauvegarde_interrompue, which kills itself right before
// its K-th file call; the test first lets one save end to count the calls,
// then stops a fresh save before each of them in turn, and once after the
// last. A kill leaves what the process had written in the system's cache,
// so what is checked is what the calls made of the file, call by call.
// Besides the file, a kill may leave the save's provisional file, which the
// next save takes away; never the old text under another name. Its name is
// what tells it: on Windows it is given the document's attributes before it
// takes the name, so that the document never ends up hidden, and a kill
// after that leaves it as visible as the document.
//
// On Windows the program stops before each call the platform layer makes
// for the save, through its test hook: what a call does inside the system
// is one step, as on Linux. Under Wine the rename through the new file's
// handle (FileRenameInfoEx) is refused, so the table there shows the save
// taking the name through MoveFileExW once it has let the new file go.
#include "chemins.h"
#include "recuperation.h"
#include "outils.h"

#include <QProcess>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// What the save leaves when it is cut short, by row.
enum class Garantie {
    AncienOuNouveau,          // replaced in one step
    AbsentVideOuNouveau,      // a new file: the probe creates it empty first
    // Written in place, once the new text is in the recovery journal: the
    // old bytes overwritten from the first, the length set at the end. Cut
    // in between, the file holds neither text, and the journal the new one.
    EnPlaceAvecJournal,
    // The same for plumerol-bom --sur-place, which keeps no journal: the
    // user asked for it in place.
    EnPlaceEcrase,
};

// What an overwrite from the first byte, cut short, leaves: the new text up
// to where it stopped, the old one after.
bool EcrasementCoupe(const QByteArray& sur, const QByteArray& ancien, const QByteArray& nouveau)
{
    qsizetype n = 0;
    while (n < sur.size() && n < nouveau.size() && sur[n] == nouveau[n])
        ++n;
    for (qsizetype k = n; k >= 0; --k) {
        if (sur == nouveau.left(k) + ancien.mid(k))
            return true;
        // Only a cut inside a run of equal bytes can hide where it was.
        if (k < n && k < ancien.size() && ancien[k] != nouveau[k])
            break;
    }
    return false;
}

QByteArray Texte(int taille, const char* motif)
{
    QByteArray t;
    for (int i = 0; t.size() < taille; ++i)
        t += motif + QByteArray::number(i) + "\r\n";
    t.truncate(taille);
    return t;
}

struct Resultat {
    bool tue = false;
    int code = -1;
    long appels = -1;
    QString erreurs;   // the call it was stopped before
};

Resultat Lance(const QString& chemin, const QString& source, const QString& facon, long k)
{
    QProcess p;
    p.start(QStringLiteral(SAUVEGARDE_INTERROMPUE),
            {chemin, source, facon, QString::number(k)});
    Resultat r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.tue = p.exitStatus() == QProcess::CrashExit;
    r.code = p.exitCode();
    r.appels = p.readAllStandardOutput().trimmed().toLong();
    r.erreurs = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

// A second name of the same file.
bool LienPhysique(const QString& existant, const QString& nom)
{
#ifdef _WIN32
    return CreateHardLinkW(qUtf16Printable(QDir::toNativeSeparators(nom)),
                           qUtf16Printable(QDir::toNativeSeparators(existant)), nullptr);
#else
    return ::link(QFile::encodeName(existant).constData(), QFile::encodeName(nom).constData()) == 0;
#endif
}

// A symbolic link to cible, relative to the link's folder. On Windows
// QFile::link makes a shortcut, which the file calls open as a file of its
// own; a link is made without a privilege only in developer mode.
bool LienSymbolique(const QString& cible, const QString& nom)
{
#ifdef _WIN32
    constexpr DWORD SansPrivilege = 0x2;   // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    CreateSymbolicLinkW(qUtf16Printable(QDir::toNativeSeparators(nom)),
                        qUtf16Printable(QDir::toNativeSeparators(cible)), SansPrivilege);
    // Wine's call says it made the link and makes none.
    return QFileInfo(nom).isSymbolicLink();
#else
    return QFile::link(cible, nom);
#endif
}

// The files of a run's folder other than the document's own names.
QStringList Restes(const QString& dossier, const QStringList& propres)
{
    QStringList restes = QDir(dossier).entryList(QDir::Files | QDir::Hidden | QDir::System);
    restes.removeIf([&](const QString& nom) { return propres.contains(nom); });
    return restes;
}

}  // namespace

class TestInterruptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tueeAChaqueAppel_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<QString>("facon");
        QTest::addColumn<int>("garantie");
        const int remplace = int(Garantie::AncienOuNouveau);
        QTest::newRow("fichier existant") << "existant" << "document" << remplace;
        QTest::newRow("fichier existant, avec BOM") << "existant" << "document-bom" << remplace;
        QTest::newRow("config.txt") << "existant" << "reglages" << remplace;
        QTest::newRow("lien symbolique") << "lien symbolique" << "document" << remplace;
        QTest::newRow("nouveau fichier") << "nouveau" << "document" << int(Garantie::AbsentVideOuNouveau);
        // Replacing would split the two names: written in place.
        QTest::newRow("second lien physique, en place") << "lien physique" << "document"
                                                        << int(Garantie::EnPlaceAvecJournal);
        // Longer than the new text: overwritten, the file is neither text
        // until its length is set.
        QTest::newRow("second lien physique, plus long, en place") << "lien physique, plus long" << "document"
                                                                   << int(Garantie::EnPlaceAvecJournal);
        // plumerol-bom taking the signature off goes the same way out.
        QTest::newRow("plumerol-bom retirer") << "existant" << "commande" << remplace;
        QTest::newRow("plumerol-bom retirer, lien symbolique") << "lien symbolique" << "commande" << remplace;
        QTest::newRow("plumerol-bom retirer --sur-place, second lien physique")
            << "lien physique" << "commande-sur-place" << int(Garantie::EnPlaceEcrase);
    }
    void tueeAChaqueAppel()
    {
        QFETCH(QString, cas);
        QFETCH(QString, facon);
        QFETCH(int, garantie);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray texte = Texte(3 << 20, "nouvelle ");
        const QByteArray nouveau = (facon == QLatin1String("document-bom") ? BOM : QByteArray()) + texte;
        // The command makes the new text from the old one: the same without
        // its signature.
        const bool commande = facon.startsWith(QLatin1String("commande"));
        const bool plusLong = cas.endsWith(QLatin1String(", plus long"));
        if (plusLong)
            cas.chop(int(qstrlen(", plus long")));
        const QByteArray ancien = commande ? BOM + texte : Texte((plusLong ? 4 : 2) << 20, "ancienne ");
        const QString source = dir.filePath(QStringLiteral("source"));
        QVERIFY(EcrisOctets(source, texte));
        if (cas == QLatin1String("lien symbolique") &&
            !LienSymbolique(QStringLiteral("source"), dir.filePath(QStringLiteral("lien"))))
            QSKIP("no symbolic link can be made here: Windows lets only a privilege or developer mode make one, "
                  "and Wine makes none; a link made by Linux looks like its file to Windows programs under Wine");

        long appels = 0;
        for (long k = 0;; ++k) {
            // Each run in a folder of its own: provisional files that a
            // killed run leaves stay where they are.
            const QString d = dir.filePath(QString::number(k));
            QVERIFY(QDir().mkpath(d));
            const QString nom = d + QStringLiteral("/doc.txt");
            QString fichier = nom;   // the file whose bytes count
            QStringList propres{QStringLiteral("doc.txt")};
            if (cas != QLatin1String("nouveau"))
                QVERIFY(EcrisOctets(nom, ancien));
            if (cas == QLatin1String("lien symbolique")) {
                fichier = d + QStringLiteral("/vrai.txt");
                propres << QStringLiteral("vrai.txt");
                QVERIFY(QFile::rename(nom, fichier));
                QVERIFY(LienSymbolique(QStringLiteral("vrai.txt"), nom));
            } else if (cas == QLatin1String("lien physique")) {
                propres << QStringLiteral("autre nom");
                QVERIFY(LienPhysique(nom, d + QStringLiteral("/autre nom")));
            }

            const Resultat r = Lance(nom, source, facon, k);
            if (k == 0) {
                // The whole save, counted.
                QVERIFY(!r.tue);
                QCOMPARE(r.code, 0);
                QCOMPARE(LisOctets(fichier), nouveau);
                appels = r.appels;
                QVERIFY2(appels > 3, "the save's file calls were not seen");
                continue;
            }
            const QByteArray sur = QFileInfo::exists(fichier) ? LisOctets(fichier) : QByteArray("<absent>");
            const QString contexte = QStringLiteral("killed before call %1 of %2%3: %4 bytes left")
                                         .arg(k)
                                         .arg(appels)
                                         .arg(r.erreurs.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.erreurs))
                                         .arg(sur.size());
            if (k > appels) {
                QVERIFY2(!r.tue && r.code == 0, qPrintable(contexte));
                QCOMPARE(sur, nouveau);
                QCOMPARE(Restes(d, propres), QStringList());
                break;
            }
            QVERIFY2(r.tue, qPrintable(contexte));
            bool admis = sur == nouveau;
            switch (Garantie(garantie)) {
            case Garantie::AncienOuNouveau:
                admis = admis || sur == ancien;
                break;
            case Garantie::AbsentVideOuNouveau:
                admis = admis || sur == "<absent>" || sur.isEmpty();
                break;
            case Garantie::EnPlaceEcrase:
                admis = admis || sur == ancien || EcrasementCoupe(sur, ancien, nouveau);
                break;
            case Garantie::EnPlaceAvecJournal:
                if (!admis && sur != ancien) {
                    // The journal gives the new text back, as the next start
                    // would offer it.
                    QVERIFY2(EcrasementCoupe(sur, ancien, nouveau), qPrintable(contexte));
                    std::vector<esd::Orphelin> orphelins = esd::Orphelins(Octets(nom + QStringLiteral(".recuperation")));
                    QVERIFY2(orphelins.size() == 1, qPrintable(contexte + QStringLiteral(", no journal")));
                    const esd::Reconstruction r = esd::Reconstruit(orphelins.front());
                    QVERIFY2(r.Etat == esd::EtatReconstruction::Recupere, qPrintable(contexte));
                    QCOMPARE(QByteArray::fromStdString(r.Texte), nouveau);
                    const QString complet = QDir::toNativeSeparators(QFileInfo(nom).absoluteFilePath());
                    QCOMPARE(QByteArray::fromStdString(r.CheminDocument), QByteArray::fromStdString(Octets(complet)));
                    orphelins.clear();
                }
                admis = true;
                break;
            }
            QVERIFY2(admis, qPrintable(contexte));
            if (cas == QLatin1String("lien symbolique"))
                QVERIFY2(QFileInfo(nom).isSymbolicLink(), qPrintable(contexte));
            if (cas == QLatin1String("lien physique")) {
                QCOMPARE(LisOctets(d + QStringLiteral("/autre nom")), sur);
            }

            const QStringList restes = Restes(d, propres);
            for (const QString& reste : restes) {
                const QString chemin = d + QLatin1Char('/') + reste;
                const QString quoi = contexte + QStringLiteral(", beside it: ") + reste;
                QVERIFY2(esd::EstNomProvisoireDe(Octets(fichier), Octets(reste)), qPrintable(quoi));
                QVERIFY2(LisOctets(chemin) != ancien, qPrintable(quoi + QStringLiteral(", the old text")));
            }
            if (!restes.isEmpty()) {
                const Resultat suivant = Lance(nom, source, facon, 0);
                QVERIFY2(!suivant.tue && suivant.code == 0, qPrintable(contexte + QStringLiteral(", then saved again")));
                QCOMPARE(LisOctets(fichier), nouveau);
                QCOMPARE(Restes(d, propres), QStringList());
            }
            QDir(d).removeRecursively();
        }
    }
};

PLUMEROL_TEST_MAIN(TestInterruptions)
#include "test_interruptions.moc"
