// A save killed at any moment: the file it replaces holds either its old
// bytes or the new ones, whole, never an empty or cut file.
//
// The save runs in sauvegarde_interrompue, which kills itself right before
// its K-th file call; the test first lets one save end to count the calls,
// then stops a fresh save before each of them in turn, and once after the
// last. A kill leaves what the process had written in the system's cache,
// so what is checked is what the calls made of the file, call by call.
#include "outils.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// What the save leaves when it is cut short, by row.
enum class Garantie {
    AncienOuNouveau,          // replaced in one step
    AbsentVideOuNouveau,      // a new file: the probe creates it empty first
    AncienPrefixeOuNouveau,   // written in place: emptied, then filled
};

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
};

Resultat Lance(const QString& chemin, const QString& source, const QString& facon, long k)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    return r;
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
                                                        << int(Garantie::AncienPrefixeOuNouveau);
    }
    void tueeAChaqueAppel()
    {
        QFETCH(QString, cas);
        QFETCH(QString, facon);
        QFETCH(int, garantie);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray ancien = Texte(2 << 20, "ancienne ");
        const QByteArray texte = Texte(3 << 20, "nouvelle ");
        const QByteArray nouveau = (facon == QLatin1String("document-bom") ? BOM : QByteArray()) + texte;
        const QString source = dir.filePath(QStringLiteral("source"));
        QVERIFY(EcrisOctets(source, texte));

        long appels = 0;
        for (long k = 0;; ++k) {
            // Each run in a folder of its own: provisional files that a
            // killed run leaves stay where they are.
            const QString d = dir.filePath(QString::number(k));
            QVERIFY(QDir().mkpath(d));
            const QString nom = d + QStringLiteral("/doc.txt");
            QString fichier = nom;   // the file whose bytes count
            if (cas != QLatin1String("nouveau"))
                QVERIFY(EcrisOctets(nom, ancien));
            if (cas == QLatin1String("lien symbolique")) {
                fichier = d + QStringLiteral("/vrai.txt");
                QVERIFY(QFile::rename(nom, fichier));
                QVERIFY(QFile::link(QStringLiteral("vrai.txt"), nom));
            } else if (cas == QLatin1String("lien physique")) {
                QCOMPARE(::link(QFile::encodeName(nom).constData(),
                                QFile::encodeName(d + QStringLiteral("/autre nom")).constData()), 0);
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
            const QString contexte = QStringLiteral("killed before call %1 of %2: %3 bytes left")
                                         .arg(k).arg(appels).arg(sur.size());
            if (k > appels) {
                QVERIFY2(!r.tue && r.code == 0, qPrintable(contexte));
                QCOMPARE(sur, nouveau);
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
            case Garantie::AncienPrefixeOuNouveau:
                admis = admis || sur == ancien || nouveau.startsWith(sur);
                break;
            }
            QVERIFY2(admis, qPrintable(contexte));
            if (cas == QLatin1String("lien symbolique"))
                QVERIFY2(QFileInfo(nom).isSymLink(), qPrintable(contexte));
            if (cas == QLatin1String("lien physique")) {
                QCOMPARE(LisOctets(d + QStringLiteral("/autre nom")), sur);
            }
            QDir(d).removeRecursively();
        }
    }
};

PLUMEROL_TEST_MAIN(TestInterruptions)
#include "test_interruptions.moc"
