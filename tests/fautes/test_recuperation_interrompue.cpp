// Unsaved edits of a copy of Plumerol killed at any moment: the next start
// offers the text after the last point the copy told as on the disk, or
// after a later one, never anything else; the document's bytes are
// untouched; once they change the edits are refused with their message; a
// copy that is still running is never offered.
//
// The copy is recuperation_interrompue, the whole window. With the disk
// asked for at fixed points, its file calls come in the same order at every
// run: it is stopped before each one in turn. Left to the journal's own
// delay, it is killed from outside after a random time.
#include "outils.h"
#include "recuperation.h"
#include "script_editions.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <vector>

namespace {

constexpr std::uint64_t Graine = 77;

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

// What a start of the copy found.
struct Demarrage {
    QStringList questions;
    std::size_t octets = 0;
    std::uint64_t condensat = 0;
    QString titre;
};

// The digest and length of the text after each count of edits.
struct Etats {
    std::vector<std::uint64_t> condensats;
    std::vector<std::size_t> longueurs;
};

Etats EtatsDuScript(std::string texte, int editions)
{
    Etats e;
    essais::ScriptEditions script(Graine);
    e.condensats.push_back(esd::Condense(texte));
    e.longueurs.push_back(texte.size());
    for (int i = 0; i < editions; ++i) {
        essais::ScriptEditions::Applique(texte, script.Suivante(texte.size()));
        e.condensats.push_back(esd::Condense(texte));
        e.longueurs.push_back(texte.size());
    }
    return e;
}

QString Recuperation(const QString& nom)
{
    return QStringLiteral("Plumerol s'est arrêté avant que les modifications de « %1 » soient enregistrées. "
                          "Voulez-vous les récupérer ?")
        .arg(nom);
}

}  // namespace

class TestRecuperationInterrompue : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString doc_;
    QByteArray octets_;
    std::string texte_;
    int tour_ = 0;
    // The copy's settings base folder for the round.
    QString config_;

    // A settings folder of the round's own for the copy: on Linux a new
    // base folder; on Windows the system gives the base, and the folder of
    // the copy's name in it is cleared.
    void NouveauTour()
    {
        if constexpr (EnvironnementTemporaire::BaseTemporaire) {
            config_ = dir_.filePath(QStringLiteral("config-%1").arg(++tour_));
        } else {
            config_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            QDir(config_ + QStringLiteral("/recuperation_interrompue")).removeRecursively();
        }
    }

    void Lance(QProcess& p, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if constexpr (EnvironnementTemporaire::BaseTemporaire) {
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_);
            env.insert(QStringLiteral("HOME"), dir_.path());
        }
        p.setProcessEnvironment(env);
        // Under Wine, creating a process now and then fails on a busy
        // machine before the copy runs a single instruction: such a start
        // is tried again. A copy that did start is never run twice.
        for (int essai = 0;; ++essai) {
            p.start(QStringLiteral(RECUPERATION_INTERROMPUE), arguments);
            if (p.waitForStarted(60000) || p.error() != QProcess::FailedToStart || essai == 2)
                return;
            qWarning("the copy did not start (%s); trying again", qPrintable(p.errorString()));
        }
    }

    QStringList Edite(const QString& facon, int editions, long k)
    {
        return {QStringLiteral("edite"), doc_, facon, QString::number(Graine), QString::number(editions), QString::number(k)};
    }

    Demarrage Demarre()
    {
        QProcess p;
        Lance(p, {QStringLiteral("demarre")});
        Demarrage d;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            d.titre = QStringLiteral("<the start failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
            return d;
        }
        // Windows ends the lines with CR LF.
        const QString sortie = QString::fromUtf8(p.readAllStandardOutput()).remove(QLatin1Char('\r'));
        for (const QString& l : sortie.split(QLatin1Char('\n'))) {
            if (l.startsWith(QLatin1String("question ")))
                d.questions << l.mid(9);
            else if (l.startsWith(QLatin1String("titre ")))
                d.titre = l.mid(6);
            else if (l.startsWith(QLatin1String("texte "))) {
                const QStringList v = l.mid(6).split(QLatin1Char(' '));
                d.octets = v.value(0).toULongLong();
                d.condensat = v.value(1).toULongLong();
            }
        }
        return d;
    }

    // What a start would offer, read by the core from the copy's folder:
    // the question it would ask and the text it would bring back.
    Demarrage LisDossier()
    {
        Demarrage d;
        const std::string dossier = Octets(Natif(config_ + QStringLiteral("/recuperation_interrompue/recuperation")));
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(dossier);
        for (const esd::Orphelin& o : orphelins) {
            const esd::Reconstruction rec = esd::Reconstruit(o);
            if (rec.Etat != esd::EtatReconstruction::Recupere) {
                if (rec.Etat == esd::EtatReconstruction::BaseChangee)
                    d.questions << QStringLiteral("<base changed>");
                continue;
            }
            d.questions << Recuperation(QFileInfo(QString::fromStdString(rec.CheminDocument)).fileName());
            d.octets = rec.Texte.size();
            d.condensat = esd::Condense(rec.Texte);
        }
        return d;
    }

    // What the next start finds after the copy was killed: through the
    // window started again, or, for the long tables, as the core reads the
    // folder the window would read. Edits made after a save count from it:
    // the text then stands on the saved bytes, DOCUMENT.2, made after the
    // 30th edit.
    enum class Lecture { Fenetre, Coeur };
    void Verifie(const Resultat& r, const Etats& etats, const QString& contexte, Lecture lecture = Lecture::Fenetre)
    {
        const QString copie = doc_ + QStringLiteral(".2");
        if (QFileInfo::exists(copie)) {
            const QByteArray enregistre = LisOctets(copie);
            QVERIFY2(static_cast<std::size_t>(enregistre.size()) == etats.longueurs[30] &&
                         esd::Condense(std::string_view(enregistre.constData(), enregistre.size())) == etats.condensats[30],
                     qPrintable(contexte + QStringLiteral(": the save")));
        }
        const Demarrage d = lecture == Lecture::Fenetre ? Demarre() : LisDossier();
        QCOMPARE(LisOctets(doc_), octets_);
        const QString quoi = contexte + QStringLiteral(", told %1, then asked: %2, title %3")
                                            .arg(r.point)
                                            .arg(d.questions.join(QLatin1Char('|')), d.titre);
        if (d.questions.isEmpty()) {
            // Nothing whole on the disk: there was nothing before it.
            QVERIFY2(r.point == 0, qPrintable(quoi));
            return;
        }
        QVERIFY2(d.questions.size() == 1, qPrintable(quoi));
        const bool surCopie = d.questions.front() == Recuperation(QStringLiteral("document.txt.2"));
        QVERIFY2(surCopie || d.questions.front() == Recuperation(QStringLiteral("document.txt")), qPrintable(quoi));
        if (lecture == Lecture::Fenetre)
            QVERIFY2(d.titre.startsWith(QStringLiteral("*Plumerol; fichier \"document")), qPrintable(quoi));
        // The first state at or after the point told that is the text brought back.
        std::size_t faites = r.point;
        while (faites < etats.condensats.size() &&
               (etats.longueurs[faites] != d.octets || etats.condensats[faites] != d.condensat))
            ++faites;
        QVERIFY2(faites < etats.condensats.size(), qPrintable(quoi + QStringLiteral(": not the text after the point told or a later one")));
        // Named after the saved copy only once the save was made.
        QVERIFY2(surCopie ? faites >= 30 : faites <= 30 || !QFileInfo::exists(copie),
                 qPrintable(quoi + QStringLiteral(": named after the wrong file")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        doc_ = Natif(dir_.filePath(QStringLiteral("document.txt")));
        const std::string t = essais::TexteLignes(3 << 20);
        octets_ = QByteArray(t.data(), static_cast<qsizetype>(t.size()));
        QVERIFY(EcrisOctets(doc_, octets_));
        texte_ = t;
    }
    void cleanupTestCase()
    {
        if constexpr (!EnvironnementTemporaire::BaseTemporaire)
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/recuperation_interrompue"))
                .removeRecursively();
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
            NouveauTour();
            QProcess p;
            Lance(p, Edite(facon, Editions, k));
            QVERIFY2(p.waitForFinished(60000), qPrintable(p.errorString()));
            const Resultat r = Lis(p);
            const QString contexte = QStringLiteral("killed before call %1 of %2").arg(k).arg(appels);
            if (k == 0) {
                QVERIFY2(!r.tue && r.code == 0, qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
                QCOMPARE(r.point, std::uint64_t{Editions});
                appels = r.appels;
                // Each push to the disk makes one call at least.
                QVERIFY2(appels >= Editions / 7, "the journal's file calls were not seen");
            } else if (k > appels) {
                QVERIFY2(!r.tue && r.code == 0, qPrintable(contexte));
            } else {
                QVERIFY2(r.tue, qPrintable(contexte));
            }
            Verifie(r, etats, contexte, Lecture::Coeur);
            QFile::remove(doc_ + QStringLiteral(".2"));
            if (k > appels)
                break;
        }
    }

    void tueeAuHasard()
    {
        constexpr int Editions = 3000;
        const Etats etats = EtatsDuScript(texte_, Editions);
        QRandomGenerator alea(12345);
        for (int tour = 0; tour < 8; ++tour) {
            NouveauTour();
            QProcess p;
            Lance(p, Edite(QStringLiteral("minuterie"), Editions, 0));
            QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
            const int delai = 300 + static_cast<int>(alea.bounded(3500));
            if (!p.waitForFinished(delai)) {
                p.kill();
                QVERIFY(p.waitForFinished(30000));
            }
            Verifie(Lis(p), etats, QStringLiteral("killed after %1 ms").arg(delai));
        }
    }

    // A copy still running is never offered; once it is gone, it is.
    void copieEnMarcheJamaisProposee()
    {
        NouveauTour();
        QProcess p;
        Lance(p, Edite(QStringLiteral("minuterie"), 1000000, 0));
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        QByteArray sortie;
        while (!sortie.contains("point ") && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            sortie += p.readAllStandardOutput();
        }
        QVERIFY2(sortie.contains("point "), "the running copy told nothing");
        const Demarrage pendant = Demarre();
        QVERIFY2(pendant.questions.isEmpty(), qPrintable(pendant.questions.join(QLatin1Char('|'))));
        QCOMPARE(pendant.octets, std::size_t{0});
        QVERIFY(p.state() == QProcess::Running);
        p.kill();
        QVERIFY(p.waitForFinished(30000));
        const Demarrage apres = Demarre();
        QCOMPARE(apres.questions, QStringList{Recuperation(QStringLiteral("document.txt"))});
        QCOMPARE(LisOctets(doc_), octets_);
    }

    // The same edits once the document changed under them.
    void baseChangeeRefusee()
    {
        NouveauTour();
        QProcess p;
        Lance(p, Edite(QStringLiteral("force"), 30, 0));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(Lis(p).point, std::uint64_t{30});
        QByteArray autre = octets_;
        autre[autre.size() / 3] = 'Q';
        QVERIFY(EcrisOctets(doc_, autre));
        const Demarrage d = Demarre();
        QVERIFY(EcrisOctets(doc_, octets_));
        QCOMPARE(d.questions.size(), 1);
        QVERIFY2(d.questions.front().startsWith(QStringLiteral("Les modifications de « document.txt » ne peuvent pas être récupérées")),
                 qPrintable(d.questions.front()));
        QCOMPARE(d.octets, std::size_t{0});
    }
};

PLUMEROL_TEST_MAIN(TestRecuperationInterrompue)
#include "test_recuperation_interrompue.moc"
