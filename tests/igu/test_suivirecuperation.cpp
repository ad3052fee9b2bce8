// The editor's edits reach the recovery journal as they are made (typing,
// removals, undo and redo), a text put in whole does not, and what a later
// start rebuilds is the editor's text.
#include "outils.h"
#include "recuperation.h"
#include "suivirecuperation.h"

#include <QSignalSpy>

namespace {

using B = QsciScintillaBase;

// The three bytes a UTF-8 file may carry before its text. They go into the file on disk but stay
// out of the editor's text.
const std::string BOMOctets = "\xEF\xBB\xBF";

std::string Lignes(int n)
{
    std::string t;
    for (int i = 0; i < n; ++i)
        t += "ligne num\xC3\xA9ro " + std::to_string(i) + "\n";
    return t;
}

enum class Scenario { Frappe, SuppressionEtAnnulation, SelectionRemplacee, ToutRemplace };

}  // namespace

// Each test builds its own tracker over a fresh editor and a folder path inside a fresh temporary
// directory. Edits made through key events or Scintilla messages reach the tracker, and Force
// comes before any look at the operation count or the files. The tracker is a local of the test,
// so it is gone before cleanup destroys the editor, even when a failed check returns early.
class TestSuiviRecuperation : public QObject {
    Q_OBJECT

    std::unique_ptr<EditeurTexte> editeur;
    std::unique_ptr<QTemporaryDir> dir;

    long Envoie(unsigned int message, unsigned long w = 0, long l = 0)
    {
        return editeur->SendScintilla(message, w, l);
    }
    std::string Dossier() const { return Octets(dir->filePath(QStringLiteral("recuperation"))); }
    QStringList Fichiers() const
    {
        // Hidden files count too, so a leftover with a dotted name would show. A folder that does
        // not exist gives an empty list as well.
        return QDir(dir->filePath(QStringLiteral("recuperation"))).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        editeur = std::make_unique<EditeurTexte>();
        editeur->resize(600, 400);
        editeur->show();
        QVERIFY(QTest::qWaitForWindowExposed(editeur.get()));
    }
    void cleanup()
    {
        editeur.reset();
        dir.reset();
    }

    void editionsReconstruites_data()
    {
        // The scenario travels as an int and is cast back to the enum in the switch.
        QTest::addColumn<int>("scenario");
        QTest::addColumn<bool>("signature");
        QTest::newRow("frappe") << int(Scenario::Frappe) << false;
        QTest::newRow("frappe, signature cachée") << int(Scenario::Frappe) << true;
        QTest::newRow("suppression, annulation, rétablissement") << int(Scenario::SuppressionEtAnnulation) << false;
        QTest::newRow("sélection remplacée") << int(Scenario::SelectionRemplacee) << true;
        QTest::newRow("tout remplacé") << int(Scenario::ToutRemplace) << false;
    }
    void editionsReconstruites()
    {
        QFETCH(int, scenario);
        QFETCH(bool, signature);
        const QString doc = dir->filePath(QStringLiteral("doc.txt"));
        const std::string octets = (signature ? BOMOctets : std::string()) + Lignes(20000);
        QVERIFY(EcrisOctets(doc, QByteArray(octets.data(), static_cast<qsizetype>(octets.size()))));
        auto suivi = std::make_unique<SuiviRecuperation>(editeur.get(), Dossier());
        {
            esd::Document d = esd::LisDocument(Octets(doc));
            QCOMPARE(d.Etat, esd::EtatLecture::Lu);
            // Offset of the text in the bytes read: 3 with the signature, 0 without.
            const std::size_t debut = signature ? BOMOctets.size() : 0;
            // Taken from the document before the next statement moves its text away.
            const esd::BaseRecuperation base = esd::BaseChargee(Octets(doc), d, debut);
            editeur->ChargeEtLibere(std::move(d.Texte), debut);
            // Loading is not journalled, so the tracker must be told which file content the coming
            // edits apply to.
            suivi->NouvelleBase(base);
        }
        const long milieu = Envoie(B::SCI_POSITIONFROMLINE, 9000);
        editeur->setFocus();
        switch (Scenario(scenario)) {
        case Scenario::Frappe:
            Envoie(B::SCI_GOTOPOS, static_cast<unsigned long>(milieu));
            QTest::keyClicks(editeur.get(), QStringLiteral("bonjour "));
            QTest::sendKeyEvent(QTest::Click, editeur.get(), Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
            QTest::keyClick(editeur.get(), Qt::Key_Return);
            // The first Backspace takes back the line break, the second the two-byte é, which
            // leaves "bonjour " in place.
            QTest::keyClick(editeur.get(), Qt::Key_Backspace);
            QTest::keyClick(editeur.get(), Qt::Key_Backspace);
            Envoie(B::SCI_GOTOPOS, 0);
            QTest::keyClicks(editeur.get(), QStringLiteral("tout debut "));
            QTest::keyClick(editeur.get(), Qt::Key_Delete);
            break;
        case Scenario::SuppressionEtAnnulation:
            Envoie(B::SCI_DELETERANGE, static_cast<unsigned long>(milieu), 5000);
            Envoie(B::SCI_DELETERANGE, 10, 3);
            Envoie(B::SCI_UNDO);
            Envoie(B::SCI_UNDO);
            Envoie(B::SCI_REDO);
            break;
        case Scenario::SelectionRemplacee:
            Envoie(B::SCI_SETSEL, static_cast<unsigned long>(milieu), milieu + 777);
            QTest::keyClicks(editeur.get(), QStringLiteral("xy"));
            Envoie(B::SCI_UNDO);
            break;
        case Scenario::ToutRemplace:
            Envoie(B::SCI_SELECTALL);
            // The new text ends its line with CR LF where the loaded one used LF; the rebuilt text
            // must match to the byte.
            editeur->SendScintilla(B::SCI_REPLACESEL, uintptr_t{0}, "nouveau\r\ntexte");
            break;
        }
        const std::string attendu(editeur->Texte());
        // If undo had brought the loaded text back, the comparison below could pass without
        // replaying any edit.
        QVERIFY(attendu != octets.substr(signature ? 3 : 0));
        QVERIFY(suivi->Force());
        QVERIFY(suivi->Journal().OperationsSurDisque() > 0);
        // An end the user did not choose: the edits stay.
        suivi.reset();
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(Dossier());
        QCOMPARE(orphelins.size(), std::size_t{1});
        const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
        QVERIFY(r.Etat == esd::EtatReconstruction::Recupere);
        // The message gives sizes only, as the texts can run to nearly 390,000 bytes.
        QVERIFY2(r.Texte == attendu, qPrintable(QStringLiteral("rebuilt %1 bytes, the editor holds %2")
                                                     .arg(r.Texte.size()).arg(attendu.size())));
        // The signature is reported apart from the text, which is compared without it.
        QCOMPARE(r.AvecSignature, signature);
        QCOMPARE(r.CheminDocument, esd::plateforme::CheminComplet(Octets(doc)));
    }

    // Texts put in whole are not edits: only the window says what the
    // text now stands on.
    void chargementNonJournalise()
    {
        auto suivi = std::make_unique<SuiviRecuperation>(editeur.get(), Dossier());
        editeur->Charge(Lignes(50000));
        std::string texte = Lignes(1000);
        editeur->ChargeEtLibere(std::move(texte));
        editeur->Vide();
        QVERIFY(suivi->Force());
        QCOMPARE(suivi->Journal().OperationsSurDisque(), std::uint64_t{0});
        QCOMPARE(Fichiers().filter(QStringLiteral(".journal")), QStringList());
        // The first keystroke after it is.
        editeur->setFocus();
        QTest::keyClicks(editeur.get(), QStringLiteral("a"));
        QVERIFY(suivi->Force());
        // Exactly one operation: the three loads before it add nothing, even late.
        QCOMPARE(suivi->Journal().OperationsSurDisque(), std::uint64_t{1});
        // Back to unmodified: nothing left once the copy ends.
        suivi->Retire();
        // Lets the withdrawal finish before the folder is listed. Without Retire, destroying the
        // tracker leaves the journal behind, as the rebuilding test relies on.
        QVERIFY(suivi->Force());
        suivi.reset();
        QCOMPARE(Fichiers(), QStringList());
    }

    void dossierInutilisableSignaleUneFois()
    {
        const QString fichier = dir->filePath(QStringLiteral("recuperation"));
        // A plain file occupies the folder's path, so no journal can be created below it.
        QVERIFY(EcrisOctets(fichier, "pas un dossier"));
        SuiviRecuperation suivi(editeur.get(), Octets(fichier));
        QSignalSpy signalements(&suivi, &SuiviRecuperation::EcritureImpossible);
        editeur->setFocus();
        QTest::keyClicks(editeur.get(), QStringLiteral("abc"));
        QVERIFY(!suivi.Force());
        // Retries while events run, since the signal may arrive after Force has returned.
        QTRY_COMPARE(signalements.count(), 1);
        QTest::keyClicks(editeur.get(), QStringLiteral("def"));
        QVERIFY(!suivi.Force());
        // Leaves time for a second signal to arrive; counting at once could miss it.
        QTest::qWait(50);
        QCOMPARE(signalements.count(), 1);
        QCOMPARE(std::string(editeur->Texte()), std::string("abcdef"));
        QCOMPARE(LisOctets(fichier), QByteArray("pas un dossier"));
    }
};

PLUMEROL_TEST_MAIN(TestSuiviRecuperation)
#include "test_suivirecuperation.moc"
