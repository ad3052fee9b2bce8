// Recovery data written by a copy killed at any moment: what a later start
// rebuilds is the text after the last point the copy told as on the disk,
// or after a later one, never anything else; the document's bytes are
// untouched, and once they change the journal is refused.
//
// The copy is recuperation_interrompue. With the disk asked for at fixed
// points, its file calls come in the same order at every run: it is
// stopped before each one in turn. Left to the journal's own delay, it is
// killed from outside after a random time.
#include "outils.h"
#include "recuperation.h"
#include "script_editions.h"

#include <QProcess>
#include <QRandomGenerator>

#include <vector>

namespace {

struct Resultat {
    bool tue = false;
    int code = -1;
    std::uint64_t point = 0;    // the last point told
    long appels = -1;
};

Resultat Lis(QProcess& p)
{
    Resultat r;
    r.tue = p.exitStatus() == QProcess::CrashExit;
    r.code = p.exitCode();
    const QList<QByteArray> lignes = p.readAllStandardOutput().split('\n');
    for (const QByteArray& l : lignes) {
        if (l.startsWith("point "))
            r.point = l.mid(6).trimmed().toULongLong();
        else if (l.startsWith("appels "))
            r.appels = l.mid(7).trimmed().toLong();
    }
    return r;
}

QStringList Arguments(const QString& dossier, const QString& doc, const QString& facon, int editions, long k)
{
    return {dossier, doc, facon, QStringLiteral("77"), QString::number(editions), QString::number(k)};
}

// The digest and length of the text after each count of edits.
struct Etats {
    std::vector<std::uint64_t> condensats;
    std::vector<std::size_t> longueurs;
};

Etats EtatsDuScript(std::string texte, int editions)
{
    Etats e;
    essais::ScriptEditions script(77);
    e.condensats.push_back(esd::Condense(texte));
    e.longueurs.push_back(texte.size());
    for (int i = 0; i < editions; ++i) {
        essais::ScriptEditions::Applique(texte, script.Suivante(texte.size()));
        e.condensats.push_back(esd::Condense(texte));
        e.longueurs.push_back(texte.size());
    }
    return e;
}

}  // namespace

class TestRecuperationInterrompue : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString doc_;
    QByteArray octets_;
    std::string texte_;

    // What a start finds after the copy was killed, checked and removed.
    // Edits made after a save count from it: the journal then stands on
    // the saved bytes, DOCUMENT.2, made after the 30th edit.
    void Verifie(const QString& dossier, const Resultat& r, const Etats& etats, const QString& contexte)
    {
        const QString copie = doc_ + QStringLiteral(".2");
        if (QFileInfo::exists(copie)) {
            const QByteArray enregistre = LisOctets(copie);
            QVERIFY2(static_cast<std::size_t>(enregistre.size()) == etats.longueurs[30] &&
                         esd::Condense(std::string_view(enregistre.constData(), enregistre.size())) == etats.condensats[30],
                     qPrintable(contexte + QStringLiteral(": the save")));
        }
        QCOMPARE(LisOctets(doc_), octets_);
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(Octets(dossier));
        QVERIFY2(orphelins.size() <= 1, qPrintable(contexte));
        if (orphelins.empty()) {
            QVERIFY2(r.point == 0, qPrintable(contexte + QStringLiteral(": nothing left after point %1").arg(r.point)));
            return;
        }
        const esd::Reconstruction rec = esd::Reconstruit(orphelins[0]);
        const bool surCopie = rec.CheminDocument == esd::plateforme::CheminComplet(Octets(copie));
        const std::uint64_t faites = rec.Operations + (surCopie ? 30 : 0);
        const QString quoi = contexte + QStringLiteral(", told %1, rebuilt %2 edits%3")
                                            .arg(r.point)
                                            .arg(rec.Operations)
                                            .arg(surCopie ? QStringLiteral(" after the save") : QString());
        if (rec.Etat == esd::EtatReconstruction::Illisible) {
            // The journal's head cut short: there was nothing before it.
            QVERIFY2(r.point == 0, qPrintable(quoi));
        } else {
            QVERIFY2(rec.Etat == esd::EtatReconstruction::Recupere, qPrintable(quoi));
            QVERIFY2(faites >= r.point, qPrintable(quoi));
            QVERIFY2(faites < etats.condensats.size(), qPrintable(quoi));
            QVERIFY2(rec.Texte.size() == etats.longueurs[faites] && esd::Condense(rec.Texte) == etats.condensats[faites],
                     qPrintable(quoi + QStringLiteral(": not the text after that many edits")));
            QVERIFY2(surCopie || rec.CheminDocument == esd::plateforme::CheminComplet(Octets(doc_)), qPrintable(quoi));
        }
        esd::Abandonne(std::move(orphelins[0]));
        QVERIFY(QDir(dossier).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        doc_ = dir_.filePath(QStringLiteral("document.txt"));
        const std::string t = essais::TexteLignes(3 << 20);
        octets_ = QByteArray(t.data(), static_cast<qsizetype>(t.size()));
        QVERIFY(EcrisOctets(doc_, octets_));
        const esd::Document d = esd::LisDocument(Octets(doc_));
        QCOMPARE(d.Etat, esd::EtatLecture::Lu);
        texte_ = d.Texte;
    }

    void tueeAChaqueAppel_data()
    {
        QTest::addColumn<QString>("facon");
        QTest::newRow("un seul fichier chargé") << QStringLiteral("force");
        QTest::newRow("enregistré en cours de route") << QStringLiteral("enregistre");
    }
    void tueeAChaqueAppel()
    {
        QFETCH(QString, facon);
        constexpr int Editions = 60;
        const Etats etats = EtatsDuScript(texte_, Editions);
        long appels = 0;
        for (long k = 0;; ++k) {
            const QString dossier = dir_.filePath(QStringLiteral("recuperation-%1").arg(k));
            QProcess p;
            p.start(QStringLiteral(RECUPERATION_INTERROMPUE), Arguments(dossier, doc_, facon, Editions, k));
            QVERIFY(p.waitForFinished(60000));
            const Resultat r = Lis(p);
            const QString contexte = QStringLiteral("killed before call %1 of %2").arg(k).arg(appels);
            if (k == 0) {
                QVERIFY(!r.tue);
                QCOMPARE(r.code, 0);
                QCOMPARE(r.point, std::uint64_t{Editions});
                appels = r.appels;
                QVERIFY2(appels > 20, "the journal's file calls were not seen");
            } else if (k > appels) {
                QVERIFY2(!r.tue && r.code == 0, qPrintable(contexte));
            } else {
                QVERIFY2(r.tue, qPrintable(contexte));
            }
            Verifie(dossier, r, etats, contexte);
            QFile::remove(doc_ + QStringLiteral(".2"));
            QDir(dossier).removeRecursively();
            if (k > appels)
                break;
        }
    }

    void tueeAuHasard()
    {
        constexpr int Editions = 3000;
        const Etats etats = EtatsDuScript(texte_, Editions);
        QRandomGenerator alea(12345);
        for (int tour = 0; tour < 12; ++tour) {
            const QString dossier = dir_.filePath(QStringLiteral("hasard-%1").arg(tour));
            QProcess p;
            p.start(QStringLiteral(RECUPERATION_INTERROMPUE), Arguments(dossier, doc_, QStringLiteral("minuterie"), Editions, 0));
            QVERIFY(p.waitForStarted());
            const int delai = 20 + static_cast<int>(alea.bounded(400));
            if (!p.waitForFinished(delai)) {
                p.kill();
                QVERIFY(p.waitForFinished(30000));
            }
            const Resultat r = Lis(p);
            Verifie(dossier, r, etats, QStringLiteral("killed after %1 ms").arg(delai));
            QDir(dossier).removeRecursively();
        }
    }

    // The same journal once the document changed under it.
    void baseChangeeRefusee()
    {
        const QString dossier = dir_.filePath(QStringLiteral("changee"));
        QProcess p;
        p.start(QStringLiteral(RECUPERATION_INTERROMPUE), Arguments(dossier, doc_, QStringLiteral("force"), 30, 0));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(Lis(p).point, std::uint64_t{30});
        QByteArray autre = octets_;
        autre[autre.size() / 3] = 'Q';
        QVERIFY(EcrisOctets(doc_, autre));
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(Octets(dossier));
        QCOMPARE(orphelins.size(), std::size_t{1});
        const esd::Reconstruction rec = esd::Reconstruit(orphelins[0]);
        QVERIFY(EcrisOctets(doc_, octets_));
        QVERIFY(rec.Etat == esd::EtatReconstruction::BaseChangee);
        QCOMPARE(rec.CheminDocument, esd::plateforme::CheminComplet(Octets(doc_)));
    }
};

PLUMEROL_TEST_MAIN(TestRecuperationInterrompue)
#include "test_recuperation_interrompue.moc"
