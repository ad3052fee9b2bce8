// A file bigger than its first part, through the real window: the first
// part shown at once, the rest loaded behind it, and what the window
// refuses, stops or gives back meanwhile.
#include "boiterecherche.h"
#include "chargement.h"
#include "editeurtexte.h"
#include "outils.h"
#include "plateforme.h"
#include "plateforme/crochets.h"
#include "texte.h"
#include "../esd/outils_tests.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");
constexpr qsizetype Partie = static_cast<qsizetype>(esd::Chargement::PremierePartie);

QByteArray Lignes(qsizetype n)
{
    QByteArray s;
    s.reserve(n + 16);
    for (int i = 0; s.size() < n; ++i)
        s += i % 2 ? QByteArray("une ligne de texte, été comme hiver\r\n") : QByteArray("another line\n");
    s.truncate(n);
    return s;
}

// Holds the reading of every file from the offset given on, on whichever
// thread reads, until Lache (or the end of the object).
class LectureRetenue {
public:
    explicit LectureRetenue(std::int64_t seuil)
    {
        seuil_ = seuil;
        lache_ = false;
        atteint_ = false;
        esd::plateforme::CrochetLecture = &Lecture;
    }
    ~LectureRetenue()
    {
        lache_ = true;
        // A reading still in the hook leaves it before the hook goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        esd::plateforme::CrochetLecture = nullptr;
    }
    LectureRetenue(const LectureRetenue&) = delete;
    LectureRetenue& operator=(const LectureRetenue&) = delete;
    void Lache() { lache_ = true; }
    // A reading is waiting at the offset.
    static bool Atteint() { return atteint_; }

private:
    static int Lecture(std::int64_t deja)
    {
        while (deja >= seuil_ && !lache_) {
            atteint_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    static inline std::atomic<std::int64_t> seuil_{0};
    static inline std::atomic<bool> lache_{false};
    static inline std::atomic<bool> atteint_{false};
};

class TestChargement : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;

private Q_SLOTS:
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup() { env.reset(); }

    // Loaded to its end, the text is the file's decoded bytes, byte for
    // byte; saved back, a file whose loading lost nothing is its own
    // bytes again.
    void enEntier_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::newRow("vide") << QByteArray();
        QTest::newRow("une partie moins un octet") << Lignes(Partie - 1);
        QTest::newRow("une partie exactement") << Lignes(Partie);
        QTest::newRow("une partie et un octet") << Lignes(Partie + 1);
        QTest::newRow("signé, 3 Mio") << BOM + Lignes(3 << 20);
        QTest::newRow("une ligne de 3 Mio") << QByteArray(3 << 20, 'x');
        QTest::newRow("octet 0 au début") << QByteArray("ab") + QByteArray(1, '\0') + Lignes(2 * Partie);
        QTest::newRow("octet 0 au milieu") << Lignes(Partie + 100) + QByteArray(1, '\0') + Lignes(Partie);
        QTest::newRow("octet 0 à la fin") << Lignes(3 * Partie) + QByteArray(1, '\0');
        QTest::newRow("pas UTF-8 au début") << QByteArray("\xE9t\xE9 ") + Lignes(2 * Partie);
        QTest::newRow("pas UTF-8 à la coupure") << Lignes(Partie - 1) + QByteArray("\xC3\xFF") + Lignes(Partie);
        QTest::newRow("euro coupé par la première partie") << Lignes(Partie - 2) + QByteArray("\xE2\x82\xAC") + Lignes(Partie);
        QTest::newRow("pas UTF-8 à la toute fin") << Lignes(2 * Partie) + QByteArray("\xE2\x82");
    }
    void enEntier()
    {
        QFETCH(QByteArray, octets);
        const QString chemin = env->Fichier(QStringLiteral("grand.txt"), octets);
        esd::PertesDecodage pertes;
        const std::string decode = esd::DecodeFichier(std::string_view(octets.constData(), octets.size()), pertes);
        const bool signe = octets.startsWith(BOM);
        const QByteArray attendu = QByteArray::fromStdString(decode).mid(signe ? 3 : 0);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(chemin);
        QVERIFY(!w.f->EnChargement());
        QVERIFY(w.Texte() == attendu);
        QCOMPARE(w.f->windowTitle().endsWith(QStringLiteral(" [BOM]")), signe);
        QVERIFY(!w.f->windowTitle().contains(QStringLiteral("chargement")));
        QVERIFY(!w.Memo()->isReadOnly());
        QVERIFY(!w.Memo()->isModified());
        QCOMPARE(w.C<QLabel>("LabelPertes")->isVisibleTo(w.f.get()), !pertes.Aucune());
        QVERIFY(!w.C<QWidget>("BandeChargement")->isVisibleTo(w.f.get()));
        if (!pertes.Aucune())
            return;
        w.Option(signe);
        w.Enregistrer();
        QVERIFY(LisOctets(chemin) == octets);
    }

    // While the rest loads, the first part is shown, the window answers,
    // and nothing that would change a part of the text goes through: a
    // key, Ctrl+S, the save buttons, Remplacer, Remplacer tout, the line
    // breaks. Then the whole text, editable, the file untouched.
    void refusPendantLeChargement()
    {
        const QByteArray octets = Lignes(3 << 20);
        const QString chemin = env->Fichier(QStringLiteral("grand.txt"), octets);
        Fenetre w = NouvelleFenetre();
        w.f->show();
        QVERIFY(Active(w.f.get()));
        LectureRetenue retenue(2 << 20);
        w.OuvreParLeChamp(chemin, {}, false);
        QVERIFY(w.f->EnChargement());
        QTRY_VERIFY(LectureRetenue::Atteint());
        QCOMPARE(w.Onglet(), 1);
        QVERIFY(w.Texte().size() > 0);
        QVERIFY(w.Texte().size() <= Partie);
        QVERIFY(octets.startsWith(w.Texte()));
        QVERIFY(w.f->windowTitle().contains(QStringLiteral("\"grand\"")));
        QVERIFY(w.f->windowTitle().endsWith(QStringLiteral("(chargement en cours)")));
        QVERIFY(w.C<QWidget>("BandeChargement")->isVisibleTo(w.f.get()));
        QVERIFY(w.C<QProgressBar>("BarreChargement")->maximum() == 100);
        QVERIFY(!w.C<QPushButton>("ButtonEnregistrer")->isEnabled());
        QVERIFY(!w.C<QPushButton>("ButtonEnrSous")->isEnabled());
        QVERIFY(!w.C<QGroupBox>("GroupBoxFins")->isEnabled());
        const QByteArray montre = w.Texte();

        w.Memo()->setFocus();
        QTest::keyClick(w.Memo(), Qt::Key_A);
        QTest::keyClick(w.Memo(), Qt::Key_Return);
        QCOMPARE(w.Texte(), montre);
        QTest::keyClick(w.Memo(), Qt::Key_S, Qt::ControlModifier);
        w.Enregistrer();
        QCOMPARE(w.Message(), QString());
        QTest::keyClick(w.Memo(), Qt::Key_H, Qt::ControlModifier);
        auto* boite = w.f->findChild<BoiteRecherche*>();
        QVERIFY(boite);
        boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("ligne"));
        boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QStringLiteral("LIGNE"));
        for (QPushButton* b : boite->findChildren<QPushButton*>())
            if (b->text().startsWith(QStringLiteral("Remplacer")))
                QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        boite->Remplacer();
        boite->RemplacerTout();
        QTRY_VERIFY(!boite->EnCours());
        QCOMPARE(w.Texte(), montre);
        // A search of what is shown may run.
        boite->Suivant();
        QTRY_VERIFY(!boite->EnCours());
        QVERIFY(w.Memo()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND) >
                w.Memo()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
        QVERIFY(w.f->EnChargement());

        retenue.Lache();
        QVERIFY(w.AttendsChargement());
        QVERIFY(w.Texte() == octets);
        QVERIFY(!w.Memo()->isReadOnly());
        QVERIFY(!w.Memo()->isModified());
        QVERIFY(w.C<QPushButton>("ButtonEnregistrer")->isEnabled());
        QVERIFY(w.C<QGroupBox>("GroupBoxFins")->isEnabled());
        QVERIFY(!w.f->windowTitle().contains(QStringLiteral("chargement")));
        for (QPushButton* b : boite->findChildren<QPushButton*>())
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        QVERIFY(LisOctets(chemin) == octets);
        // Editable now: a key goes in, and the text saves whole.
        w.Memo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
        QTest::keyClick(w.Memo(), Qt::Key_Z);
        QCOMPARE(w.Texte().size(), octets.size() + 1);
        w.Enregistrer();
        QCOMPARE(LisOctets(chemin).size(), octets.size() + 1);
    }

    // The first visible line and the caret, moved in the first part, stay
    // where they are when the whole text takes its place.
    void vueGardee()
    {
        const QByteArray octets = Lignes(2 << 20);
        const QString chemin = env->Fichier(QStringLiteral("grand.txt"), octets);
        Fenetre w = NouvelleFenetre();
        LectureRetenue retenue(1 << 20);
        w.OuvreParLeChamp(chemin, {}, false);
        QTRY_VERIFY(LectureRetenue::Atteint());
        EditeurTexte* m = w.Memo();
        m->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 1000UL);
        m->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 7L);
        const long ligne = m->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                            m->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
        retenue.Lache();
        QVERIFY(w.AttendsChargement());
        QCOMPARE(m->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 1000L);
        QTRY_COMPARE(m->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                      m->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)),
                     ligne);
    }

    // « Arrêter », another opening and a close during the load: the text,
    // caption and field of before come back (its undo history too), or the
    // window closes without a question.
    void interrompu_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::newRow("Arrêter") << QStringLiteral("arreter");
        QTest::newRow("une autre ouverture") << QStringLiteral("ouvrir");
        QTest::newRow("fermeture") << QStringLiteral("fermer");
    }
    void interrompu()
    {
        QFETCH(QString, comment);
        const QString precedent = env->Fichier(QStringLiteral("avant.txt"), "texte d'avant");
        const QByteArray octets = Lignes(3 << 20);
        const QString grand = env->Fichier(QStringLiteral("grand.txt"), octets);
        const QString autre = env->Fichier(QStringLiteral("autre.txt"), "un autre");
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(precedent);
        w.Memo()->setFocus();
        QTest::keyClick(w.Memo(), Qt::Key_X);
        QCOMPARE(w.Texte(), QByteArray("xtexte d'avant"));
        const QString caption = w.f->windowTitle();
        QVERIFY(caption.startsWith(QLatin1Char('*')));
        LectureRetenue retenue(1 << 20);
        w.OuvreParLeChamp(grand, QStringLiteral("Ne pas enregistrer"), false);
        QTRY_VERIFY(LectureRetenue::Atteint());
        QVERIFY(w.f->EnChargement());
        QVERIFY(!w.f->windowTitle().startsWith(QLatin1Char('*')));
        if (comment == QLatin1String("fermer")) {
            DialoguesScriptes dialogues;
            QVERIFY(w.f->close());
            QVERIFY(dialogues.Questions.isEmpty());
            // The reading left to itself lets the file go once it returns
            // (on Windows it holds the file alone until then).
            retenue.Lache();
            QTRY_VERIFY(LisOctets(grand) == octets);
            QCOMPARE(LisOctets(precedent), QByteArray("texte d'avant"));
            return;
        }
        if (comment == QLatin1String("arreter")) {
            QTest::mouseClick(w.C<QPushButton>("ButtonArreter"), Qt::LeftButton);
        } else {
            // The question is about the text back in the editor.
            w.OuvreParLeChamp(autre, QStringLiteral("Ne pas enregistrer"));
            QCOMPARE(w.Texte(), QByteArray("un autre"));
            QVERIFY(w.f->windowTitle().contains(QStringLiteral("\"autre\"")));
            QVERIFY(!w.f->EnChargement());
            return;
        }
        QVERIFY(!w.f->EnChargement());
        QCOMPARE(w.Texte(), QByteArray("xtexte d'avant"));
        QCOMPARE(w.f->windowTitle(), caption);
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(precedent));
        QVERIFY(!w.Memo()->isReadOnly());
        QVERIFY(!w.C<QWidget>("BandeChargement")->isVisibleTo(w.f.get()));
        QVERIFY(w.C<QPushButton>("ButtonEnregistrer")->isEnabled());
        w.Memo()->undo();
        QCOMPARE(w.Texte(), QByteArray("texte d'avant"));
        retenue.Lache();
        QTest::qWait(50);
        QCOMPARE(w.Texte(), QByteArray("texte d'avant"));
    }

    // A file that grows or shrinks while it loads, or whose reading fails
    // in the rest: refused with its message, and the window keeps what it
    // had.
    void changePendantLeChargement_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::newRow("grandit") << QStringLiteral("grandit");
        QTest::newRow("rétrécit") << QStringLiteral("retrecit");
        QTest::newRow("erreur de lecture") << QStringLiteral("erreur");
    }
    void changePendantLeChargement()
    {
        QFETCH(QString, comment);
        const QString precedent = env->Fichier(QStringLiteral("avant.txt"), "texte d'avant");
        const QByteArray octets = Lignes(3 << 20);
        const QString grand = env->Fichier(QStringLiteral("grand.txt"), octets);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(precedent);
        w.C<QTabWidget>("PageControl1")->setCurrentIndex(0);
        const QString caption = w.f->windowTitle();
        BoiteErreurScriptee boite(true);
        QString attendu = QStringLiteral("Le fichier « %1 » a changé pendant sa lecture.").arg(grand);
        {
            LectureRetenue retenue(1 << 20);
            w.OuvreParLeChamp(grand, {}, false);
            QTRY_VERIFY(LectureRetenue::Atteint());
            if (comment == QLatin1String("erreur")) {
                esd::plateforme::CrochetLecture = [](std::int64_t deja) {
                    return deja >= (std::int64_t{2} << 20) ? essais::LectureSimulee::CodeEchec() : 0;
                };
                attendu = QStringLiteral("Le fichier « %1 » n'a pas pu être lu en entier : %2")
                              .arg(grand, QString::fromStdString(essais::LectureSimulee::TexteEchec()));
                retenue.Lache();
            } else {
                QFile f(grand);
                if (!f.open(QIODevice::ReadWrite))
                    QSKIP("The file is held alone while it is read: no other program can change it meanwhile.");
                if (comment == QLatin1String("grandit")) {
                    f.seek(f.size());
                    QVERIFY(f.write("encore") == 6);
                } else {
                    QVERIFY(f.resize((3 << 20) / 2));
                }
                f.close();
                retenue.Lache();
            }
            QVERIFY(w.AttendsChargement());
        }
        QCOMPARE(boite.Messages, QStringList{attendu});
        QCOMPARE(w.Texte(), QByteArray("texte d'avant"));
        QCOMPARE(w.f->windowTitle(), caption);
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(precedent));
        QCOMPARE(w.Onglet(), 0);
        QVERIFY(!w.Memo()->isReadOnly());
    }
};

}  // namespace

PLUMEROL_TEST_MAIN(TestChargement)
#include "test_chargement.moc"
