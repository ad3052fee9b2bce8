// A file's own line breaks and its signature, through the real window: the
// bytes a file is opened with come back as they were, but for what the user
// typed, on every way in; Enter and a paste take the text's own kind; the
// "Fins de ligne" group shows the text as it stands and converts it.
#include "../esd/outils_tests.h"
#include "editeurtexte.h"
#include "outils.h"
#include "recuperation.h"
#include "suivirecuperation.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QUrl>

namespace {

using B = QsciScintillaBase;

const QByteArray BOM("\xEF\xBB\xBF");
const QString Recuperer = QStringLiteral("Récupérer");

// Where a letter is typed before the save.
enum class Frappe { Aucune, Debut, Milieu, Fin };

QByteArray SequenceNative()
{
    return esd::plateforme::FinDeLigneNative == esd::FinDeLigne::CrLf ? QByteArray("\r\n") : QByteArray("\n");
}

void TapeA(EditeurTexte* memo, long position, const QString& texte)
{
    memo->setFocus();
    memo->SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(position));
    QTest::keyClicks(memo, texte);
}

SuiviRecuperation* Suivi(Fenetre& w)
{
    return w.f->findChild<SuiviRecuperation*>();
}

QRadioButton* Coche(Fenetre& w)
{
    for (const char* nom : {"RBFinsCrLf", "RBFinsLf", "RBFinsCr", "RBFinsMixtes"})
        if (w.C<QRadioButton>(nom)->isChecked())
            return w.C<QRadioButton>(nom);
    return nullptr;
}

// The group shows this choice, "Mixtes" only when it is the one.
bool Montre(Fenetre& w, const char* nom)
{
    QRadioButton* c = Coche(w);
    const bool mixtes = !w.C<QRadioButton>("RBFinsMixtes")->isHidden();
    return c && c->objectName() == QLatin1String(nom) && mixtes == (std::string_view(nom) == "RBFinsMixtes");
}

// A long text of mixed breaks, several slices of a conversion.
QByteArray LongMele()
{
    QByteArray t;
    const char* fins[] = {"\r\n", "\n", "\r", "\n\r"};
    for (int i = 0; t.size() < (3 << 20); ++i)
        t += "ligne n\xC2\xB0 " + QByteArray::number(i) + fins[i % 4];
    return t;
}

}  // namespace

class TestFinsDeLigne : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;

private Q_SLOTS:
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup() { env.reset(); }

    // Opened through the field and saved, each row's bytes come back as
    // they were, but for one letter typed.
    void allerRetour_data()
    {
        QTest::addColumn<QByteArray>("fichier");
        QTest::addColumn<int>("milieu");   // a byte offset of the text, for a letter in the middle
        QTest::addColumn<int>("frappe");
        QTest::addColumn<QByteArray>("attendu");
        struct Cas {
            const char* nom;
            QByteArray signature, texte;
            int milieu;
        };
        const Cas cas[] = {
            {"LF", {}, "un\ndeux\ntrois\n", 4},
            {"CR LF", {}, "un\r\ndeux\r\ntrois\r\n", 5},
            {"CR", {}, "un\rdeux\rtrois\r", 4},
            {"mêlés", {}, "p\rq\nr\r\ns\n\rt", 9},
            {"sans saut final", {}, "un\ndeux", 3},
            {"CR seul final", {}, "a\nb\r", 2},
            {"vide", {}, "", 0},
            {"signé, LF", BOM, "a\nb\n", 2},
            {"signé, CR LF", BOM, "a\r\nb\r\n", 3},
            {"signé, CR", BOM, "a\rb\r", 2},
        };
        for (const Cas& c : cas) {
            const QByteArray m = c.texte.left(c.milieu) + "Z" + c.texte.mid(c.milieu);
            QTest::addRow("%s, inchangé", c.nom) << c.signature + c.texte << c.milieu << int(Frappe::Aucune) << c.signature + c.texte;
            QTest::addRow("%s, au début", c.nom) << c.signature + c.texte << c.milieu << int(Frappe::Debut) << c.signature + "Z" + c.texte;
            QTest::addRow("%s, au milieu", c.nom) << c.signature + c.texte << c.milieu << int(Frappe::Milieu) << c.signature + m;
            QTest::addRow("%s, à la fin", c.nom) << c.signature + c.texte << c.milieu << int(Frappe::Fin) << c.signature + c.texte + "Z";
        }
    }
    void allerRetour()
    {
        QFETCH(QByteArray, fichier);
        QFETCH(int, milieu);
        QFETCH(int, frappe);
        QFETCH(QByteArray, attendu);
        const QString p = env->Fichier(QStringLiteral("f.txt"), fichier);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        const bool signe = fichier.startsWith(BOM);
        const long fin = w.Memo()->SendScintilla(B::SCI_GETLENGTH);
        switch (Frappe(frappe)) {
        case Frappe::Aucune:
            break;
        case Frappe::Debut:
            TapeA(w.Memo(), 0, QStringLiteral("Z"));
            break;
        case Frappe::Milieu:
            TapeA(w.Memo(), milieu, QStringLiteral("Z"));
            break;
        case Frappe::Fin:
            TapeA(w.Memo(), fin, QStringLiteral("Z"));
            break;
        }
        // The option as the user leaves it for a signed file: kept.
        w.Option(signe);
        w.Enregistrer();
        QCOMPARE(LisOctets(p), attendu);
    }

    // Enter gives the kind most of the text's breaks have, the first met
    // on a tie, the system's own in a text without any.
    void entree_data()
    {
        QTest::addColumn<QByteArray>("fichier");
        QTest::addColumn<QByteArray>("saut");
        QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("a\rb") << QByteArray("\r");
        QTest::newRow("surtout LF") << QByteArray("a\nb\nc\r\nd") << QByteArray("\n");
        QTest::newRow("surtout CR") << QByteArray("a\r\nb\rc\rd\n") << QByteArray("\r");
        QTest::newRow("égalité, CR LF d'abord") << QByteArray("a\r\nb\nc") << QByteArray("\r\n");
        QTest::newRow("égalité, LF d'abord") << QByteArray("a\nb\r\nc") << QByteArray("\n");
        QTest::newRow("LF CR, égalité") << QByteArray("a\n\rb") << QByteArray("\n");
        QTest::newRow("sans saut") << QByteArray("abc") << SequenceNative();
        QTest::newRow("vide") << QByteArray() << SequenceNative();
    }
    void entree()
    {
        QFETCH(QByteArray, fichier);
        QFETCH(QByteArray, saut);
        const QString p = env->Fichier(QStringLiteral("f.txt"), fichier);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        TapeA(w.Memo(), w.Memo()->SendScintilla(B::SCI_GETLENGTH), QString());
        QTest::keyClick(w.Memo(), Qt::Key_Return);
        QTest::keyClicks(w.Memo(), QStringLiteral("x"));
        w.Enregistrer();
        QCOMPARE(LisOctets(p), fichier + saut + "x");
    }

    // A paste takes the text's kind, whatever the pasted text holds.
    void collage_data()
    {
        QTest::addColumn<QByteArray>("fichier");
        QTest::addColumn<QByteArray>("attendu");
        QTest::newRow("CR LF dans LF") << QByteArray("a\nb") << QByteArray("a\nb1\n2\n3\n\n4");
        QTest::newRow("CR LF dans CR") << QByteArray("a\rb") << QByteArray("a\rb1\r2\r3\r\r4");
        QTest::newRow("dans CR LF") << QByteArray("a\r\nb") << QByteArray("a\r\nb1\r\n2\r\n3\r\n\r\n4");
    }
    void collage()
    {
        QFETCH(QByteArray, fichier);
        QFETCH(QByteArray, attendu);
        const QString p = env->Fichier(QStringLiteral("f.txt"), fichier);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        QApplication::clipboard()->setText(QStringLiteral("1\r\n2\r3\n\r4"));
        w.Memo()->SendScintilla(B::SCI_DOCUMENTEND);
        w.Memo()->paste();
        QCOMPARE(w.Texte(), attendu);
        w.Enregistrer();
        QCOMPARE(LisOctets(p), attendu);
    }

    // A choice in the group converts every break at once, as one step of
    // undo; the group follows.
    void choix_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<QByteArray>("attendu");
        QTest::addColumn<QByteArray>("saut");   // what Enter gives afterwards
        const QByteArray mele("p\rq\nr\r\ns\n\rt");
        QTest::newRow("mêlés en CR LF") << mele << "RBFinsCrLf" << QByteArray("p\r\nq\r\nr\r\ns\r\n\r\nt") << QByteArray("\r\n");
        QTest::newRow("mêlés en LF") << mele << "RBFinsLf" << QByteArray("p\nq\nr\ns\n\nt") << QByteArray("\n");
        QTest::newRow("mêlés en CR") << mele << "RBFinsCr" << QByteArray("p\rq\rr\rs\r\rt") << QByteArray("\r");
        QTest::newRow("CR LF en LF") << QByteArray("a\r\nb\r\n") << "RBFinsLf" << QByteArray("a\nb\n") << QByteArray("\n");
        const QByteArray long_ = LongMele();
        for (const auto& [bouton, fin, saut] : {std::tuple{"RBFinsCrLf", esd::FinDeLigne::CrLf, "\r\n"},
                                                {"RBFinsLf", esd::FinDeLigne::Lf, "\n"}, {"RBFinsCr", esd::FinDeLigne::Cr, "\r"}})
            QTest::addRow("3 Mio mêlés, %s", bouton)
                << long_ << bouton << QByteArray::fromStdString(esd::ConvertitFins(long_.toStdString(), fin)) << QByteArray(saut);
    }
    void choix()
    {
        QFETCH(QByteArray, texte);
        QFETCH(QString, bouton);
        QFETCH(QByteArray, attendu);
        QFETCH(QByteArray, saut);
        const QString p = env->Fichier(QStringLiteral("f.txt"), texte);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        const bool mele = esd::CompteFins(texte.toStdString()).Sortes() > 1;
        QTRY_VERIFY(Montre(w, mele ? "RBFinsMixtes" : "RBFinsCrLf"));
        QVERIFY(!w.C<QRadioButton>("RBFinsMixtes")->isEnabled());
        auto* choisi = w.C<QRadioButton>(bouton.toLatin1().constData());
        choisi->click();
        QTRY_COMPARE(w.Texte(), attendu);
        QTRY_VERIFY(!w.Memo()->isReadOnly());
        QVERIFY(w.Memo()->isModified());
        QVERIFY(w.f->windowTitle().startsWith(QLatin1Char('*')));
        QTRY_VERIFY(Montre(w, bouton.toLatin1().constData()));
        // Undone in one step, and done again.
        w.Memo()->undo();
        QCOMPARE(w.Texte(), texte);
        QVERIFY(!w.Memo()->isModified());
        QTRY_VERIFY(Montre(w, mele ? "RBFinsMixtes" : "RBFinsCrLf"));
        w.Memo()->redo();
        QCOMPARE(w.Texte(), attendu);
        QTRY_VERIFY(Montre(w, bouton.toLatin1().constData()));
        // New breaks take the kind chosen, which an undo leaves.
        w.Memo()->undo();
        QCOMPARE(QByteArray::fromStdString(std::string(esd::SequenceDe(w.Memo()->FinNouvelle()))), saut);
        w.Memo()->redo();
        TapeA(w.Memo(), w.Memo()->SendScintilla(B::SCI_GETLENGTH), QString());
        QTest::keyClick(w.Memo(), Qt::Key_Return);
        w.Enregistrer();
        QCOMPARE(LisOctets(p), attendu + saut);
    }

    // The group shows the text as it stands, through typing, paste,
    // undo and redo; a text without a break shows the kind new ones get.
    void groupeSuitLeTexte()
    {
        const QString p = env->Fichier(QStringLiteral("f.txt"), "a\nb");
        Fenetre w = NouvelleFenetre();
        auto* groupe = w.C<QGroupBox>("GroupBoxFins");
        QCOMPARE(groupe->title(), QStringLiteral("Fins de ligne"));
        QCOMPARE(w.C<QRadioButton>("RBFinsCrLf")->text(), QStringLiteral("CR LF (Windows)"));
        QCOMPARE(w.C<QRadioButton>("RBFinsLf")->text(), QStringLiteral("LF (Unix, macOS)"));
        QCOMPARE(w.C<QRadioButton>("RBFinsCr")->text(), QStringLiteral("CR"));
        QCOMPARE(w.C<QRadioButton>("RBFinsMixtes")->text(), QStringLiteral("Mixtes"));
        // A new text: the system's kind.
        QTRY_VERIFY(Montre(w, esd::plateforme::FinDeLigneNative == esd::FinDeLigne::CrLf ? "RBFinsCrLf" : "RBFinsLf"));
        w.OuvreParLeChamp(p);
        QTRY_VERIFY(Montre(w, "RBFinsLf"));
        // A CR put before the LF makes a CR LF pair: still one kind.
        w.Memo()->SendScintilla(B::SCI_INSERTTEXT, uintptr_t{1}, "\r");
        QCoreApplication::processEvents();
        QTRY_VERIFY(Montre(w, "RBFinsCrLf"));
        // A CR at the start: two kinds.
        w.Memo()->SendScintilla(B::SCI_INSERTTEXT, uintptr_t{0}, "\r");
        QCoreApplication::processEvents();
        QTRY_VERIFY(Montre(w, "RBFinsMixtes"));
        w.Memo()->undo();
        QTRY_VERIFY(Montre(w, "RBFinsCrLf"));
        w.Memo()->redo();
        QTRY_VERIFY(Montre(w, "RBFinsMixtes"));
        // Removing the LF of the pair leaves two lone CRs: one kind again.
        w.Memo()->SendScintilla(B::SCI_DELETERANGE, 3UL, 1L);
        QTRY_VERIFY(Montre(w, "RBFinsCr"));
        QCOMPARE(w.Texte(), QByteArray("\ra\rb"));
        w.Memo()->SendScintilla(B::SCI_DELETERANGE, 0UL, 1L);
        // No break left: the kind a new one gets, LF as loaded.
        w.Memo()->SendScintilla(B::SCI_DELETERANGE, 1UL, 1L);
        QTRY_VERIFY(Montre(w, "RBFinsLf"));
        // Enter brings it back.
        TapeA(w.Memo(), 1, QString());
        QTest::keyClick(w.Memo(), Qt::Key_Return);
        QCOMPARE(w.Texte(), QByteArray("a\nb"));
        QTRY_VERIFY(Montre(w, "RBFinsLf"));
    }

    // A conversion goes to the recovery journal as one entry, and a later
    // start rebuilds the converted text.
    void conversionJournalisee()
    {
        const QByteArray texte = LongMele();
        const QString p = env->Fichier(QStringLiteral("f.txt"), texte);
        QByteArray converti;
        {
            Fenetre w = NouvelleFenetre();
            w.OuvreParLeChamp(p);
            TapeA(w.Memo(), 0, QStringLiteral("Z"));
            w.C<QRadioButton>("RBFinsCr")->click();
            QTRY_VERIFY(!w.Memo()->isReadOnly());
            TapeA(w.Memo(), 1, QStringLiteral("Y"));
            converti = w.Texte();
            QCOMPARE(converti, "ZY" + QByteArray::fromStdString(esd::ConvertitFins(texte.toStdString(), esd::FinDeLigne::Cr)));
            QVERIFY(Suivi(w)->Force());
            QCOMPARE(Suivi(w)->Journal().OperationsSurDisque(), std::uint64_t{3});
            // Gone without a close, as when the program is killed.
        }
        DialoguesScriptes dialogues;
        dialogues.ReponsesQuestions.push_back(Recuperer);
        Fenetre w = NouvelleFenetre();
        QCOMPARE(w.Texte(), converti);
        QTRY_VERIFY(Montre(w, "RBFinsCr"));
    }

    // The signature is decided from the bytes on every way in: hidden from
    // the text, " [BOM]" in the caption, the option left as it was; the
    // save writes it or not by the option alone.
    void signatureParToutesLesVoies_data()
    {
        QTest::addColumn<QString>("voie");
        QTest::addColumn<bool>("avecBOM");
        for (const char* voie : {"champ", "ligne de commande", "dépôt", "tenu par un autre", "récupération"}) {
            QTest::addRow("%s, sans BOM", voie) << QString::fromUtf8(voie) << false;
            QTest::addRow("%s, avec BOM", voie) << QString::fromUtf8(voie) << true;
        }
    }
    void signatureParToutesLesVoies()
    {
        QFETCH(QString, voie);
        QFETCH(bool, avecBOM);
        const QByteArray texte("a\nb\xEF\xBB\xBF" "c\n");
        const QString p = env->Fichier(QStringLiteral("signe.txt"), BOM + texte);
        QByteArray attendu = texte;
        std::unique_ptr<Fenetre> w;
        if (voie == QLatin1String("champ")) {
            w = std::make_unique<Fenetre>(NouvelleFenetre());
            w->OuvreParLeChamp(p);
        } else if (voie == QLatin1String("ligne de commande")) {
            w = std::make_unique<Fenetre>(NouvelleFenetre({Octets(p)}));
        } else if (voie == QLatin1String("dépôt")) {
            w = std::make_unique<Fenetre>(NouvelleFenetre());
            QMimeData donnees;
            donnees.setUrls({QUrl::fromLocalFile(p)});
            const QPoint centre = w->f->rect().center();
            QDropEvent depot(QPointF(centre), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
            QDragEnterEvent entree(centre, Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w->f.get(), &entree);
            QCoreApplication::sendEvent(w->f.get(), &depot);
            QTRY_COMPARE(w->Texte(), texte);
        } else if (voie == QLatin1String("tenu par un autre")) {
            w = std::make_unique<Fenetre>(NouvelleFenetre());
            const essais::Detenteur lecteur(Octets(p), essais::Tenue::Lecture);
            QVERIFY(lecteur.Tenu());
            w->OuvreParLeChamp(p);
        } else {
            {
                Fenetre avant = NouvelleFenetre({Octets(p)});
                TapeA(avant.Memo(), 0, QStringLiteral("Z"));
                QVERIFY(Suivi(avant)->Force());
            }
            DialoguesScriptes dialogues;
            dialogues.ReponsesQuestions.push_back(Recuperer);
            w = std::make_unique<Fenetre>(NouvelleFenetre());
            attendu = "Z" + texte;
        }
        QCOMPARE(w->Texte(), attendu);
        QVERIFY(w->f->windowTitle().endsWith(QStringLiteral("fichier \"signe\" [BOM]")));
        QVERIFY(w->C<QRadioButton>("RBSansBOM")->isChecked());
        w->Option(avecBOM);
        w->Enregistrer();
        QCOMPARE(LisOctets(p), (avecBOM ? BOM : QByteArray()) + attendu);
        QCOMPARE(w->f->windowTitle(), QStringLiteral("Plumerol; fichier \"signe\"") + (avecBOM ? QStringLiteral(" [BOM]") : QString()));
    }

    // The group sits in the free band of the "Fichier" tab, and the
    // keyboard reaches it after the option box.
    void placeEtOrdre()
    {
        Fenetre w = NouvelleFenetre();
        auto* groupe = w.C<QGroupBox>("GroupBoxFins");
        QCOMPARE(groupe->parentWidget()->objectName(), QStringLiteral("TabSheet1"));
        QVERIFY(groupe->geometry().top() >= 153);
        QVERIFY(groupe->geometry().bottom() < 224);
        const QRect options = w.C<QGroupBox>("GroupBoxOptions")->geometry();
        QCOMPARE(options, QRect(13, 24, 1192, 129));
        const int y = w.C<QRadioButton>("RBFinsCrLf")->geometry().top();
        for (const char* nom : {"RBFinsLf", "RBFinsCr", "RBFinsMixtes"})
            QCOMPARE(w.C<QRadioButton>(nom)->geometry().top(), y);
        QCOMPARE(w.C<QRadioButton>("RBAvecBOM")->nextInFocusChain(), w.C<QRadioButton>("RBFinsCrLf"));
    }
};

PLUMEROL_TEST_MAIN(TestFinsDeLigne)
#include "test_finsdeligne.moc"
