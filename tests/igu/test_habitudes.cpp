// What every editor answers: its keys from any tab, going to a line, the
// text's zoom, and a file dropped on the window.
#include "outils.h"
#include "editeurtexte.h"

#include "allerligne.h"

#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>

namespace {

// Queued in DialoguesScriptes as the answer to the question a modified text raises before another
// file takes its place.
const QString NePasEnregistrer = QStringLiteral("Ne pas enregistrer");

// The control that has the focus on each tab, as the user leaves it there.
QWidget* ControleDeLOnglet(Fenetre& w, int onglet)
{
    // Tab 0 is the one with the file name field and tab 1 the editor. Any other index falls to
    // MemoAide, so callers keep to 0, 1 and 2.
    switch (onglet) {
    case 0:
        return w.C<ChampFichier>("FileNameEditOuvrir");
    case 1:
        return w.Memo();
    default:
        return w.C<QWidget>("MemoAide");
    }
}

// The page comes to the front before the focus is set, because Qt does not give the focus at once
// to a widget on a hidden page. Callers read QApplication::focusWidget() right after, so both
// steps must have taken effect on return.
void VaSurLOnglet(Fenetre& w, int onglet)
{
    w.C<QTabWidget>("PageControl1")->setCurrentIndex(onglet);
    ControleDeLOnglet(w, onglet)->setFocus();
    QCoreApplication::processEvents();
}

// Scintilla counts zoom as steps added to the font size, 0 being the normal size, so the expected
// values are small numbers and not percentages.
long Zoom(EditeurTexte* e)
{
    return e->SendScintilla(QsciScintillaBase::SCI_GETZOOM);
}

long LigneDuCurseur(EditeurTexte* e)
{
    // The current position is a byte offset, and the line found from it is a 0-based line of the
    // document, however many screen rows wrapping gives it. The dialog shows the same line counted
    // from 1.
    return e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, e->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

// Sends a drag over a control, then, when it was taken, the drop; says
// whether the drag was taken.
bool Depose(QWidget* cible, QMimeData* donnees)
{
    const QPoint p = cible->rect().center();
    // The enter event has to come first: QApplication offers it to the control and then to its
    // parents until one accepts, and sends the later move and drop to that one. A file dropped on
    // a child can therefore be handled by the window.
    QDragEnterEvent entree(p, Qt::CopyAction, donnees, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &entree);
    // A refused drag stops here, as Qt delivers no drop to a target that refused it.
    if (!entree.isAccepted())
        return false;
    QDragMoveEvent mouvement(p, Qt::CopyAction, donnees, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &mouvement);
    if (!mouvement.isAccepted())
        return false;
    QDropEvent depot(QPointF(p), Qt::CopyAction, donnees, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &depot);
    // Runs whatever the drop left in the event queue before the caller looks at the text.
    QCoreApplication::processEvents();
    // The result is the drop's own acceptance, so a drag that was accepted but whose drop was
    // refused gives false too.
    return depot.isAccepted();
}

}  // namespace

// Each test builds its own window on files of its own and drives it with synthetic events. The
// slots ending in _data supply the rows, and the slot of the same name runs once for each row.
class TestHabitudes : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;


private Q_SLOTS:
    // Qt Test calls init before and cleanup after each data row, so no row sees the files of
    // another. The windows are locals of the test slots, hence destroyed before cleanup drops the
    // environment.
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup() { env.reset(); }

    // A save the first check refuses, started where the labels are out of
    // sight (Ctrl+S from the editor, the close question): the message is
    // also in a box over the window. From the "Fichier" tab, in the label
    // alone.
    void refusHorsDeVue_data()
    {
        QTest::addColumn<QString>("cible");
        QTest::addColumn<QString>("voie");
        // Three targets by three ways in make nine rows. The names the test compares through
        // QLatin1String must stay in ASCII; "Ctrl+S dans l'éditeur" has an accent, but it is never
        // compared and is reached as the remaining case.
        for (const char* cible : {"dossier absent", "un dossier", "tenu par un autre"})
            for (const char* voie : {"Ctrl+S dans l'éditeur", "question de la fermeture", "Ctrl+S sur l'onglet Fichier"})
                QTest::addRow("%s, %s", cible, voie) << QString::fromUtf8(cible) << QString::fromUtf8(voie);
    }
    void refusHorsDeVue()
    {
        QFETCH(QString, cible);
        QFETCH(QString, voie);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "texte");
        Fenetre w = NouvelleFenetre({Octets(p)});
        QVERIFY(Active(w.f.get()));
        // The default target lies in a folder that is never created, which is enough for the save
        // to fail. The two other cases replace this path.
        QString chemin = env->Chemin(QStringLiteral("absent/x.txt"));
        esd::plateforme::Poignee tenue = esd::plateforme::PoigneeInvalide;
        if (cible == QLatin1String("un dossier")) {
            chemin = env->Chemin(QStringLiteral("un dossier"));
            QVERIFY(QDir().mkpath(chemin));
        } else if (cible == QLatin1String("tenu par un autre")) {
            chemin = env->Fichier(QStringLiteral("tenu.txt"), "intact");
            // The handle stays open during the save, which is what makes the file refuse it.
            // Further down, tenue > 0 stands for "a file is held", so the invalid handle must not
            // be positive.
            QVERIFY((tenue = esd::plateforme::OuvreExclusif(Octets(chemin))) > 0);
        }
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(chemin));
        // Modifies the text, so that closing the window has something to ask about.
        w.Memo()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t{0}, "X");
        const QString message = QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(chemin);
        DialoguesScriptes dialogues;
        if (voie == QLatin1String("question de la fermeture")) {
            // "Enregistrer", "Remplacer" for the existing file, then the
            // box's OK; the window stays open.
            dialogues.ReponsesQuestions = {QStringLiteral("Enregistrer")};
            // The answers are queued in the order the questions come. Only the held file gets
            // "Remplacer"; for the missing folder and the directory the script goes straight from
            // "Enregistrer" to "OK".
            if (tenue > 0)
                dialogues.ReponsesQuestions.push_back(QStringLiteral("Remplacer"));
            dialogues.ReponsesQuestions.push_back(QStringLiteral("OK"));
            QVERIFY(!w.f->close());
        } else {
            VaSurLOnglet(w, voie == QLatin1String("Ctrl+S sur l'onglet Fichier") ? 0 : 1);
            // The key goes to whichever control has the focus, as a real key press would, so the
            // shortcut has to work from there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        }
        // Released before the comparisons: a failing QCOMPARE returns from the test at once and
        // would leave the handle open, and the last check has to read this file.
        if (tenue > 0)
            esd::plateforme::Ferme(tenue);
        QCOMPARE(w.Message(), message);
        // A message box is told from a question by having "OK" as its single button. Comparing
        // whole lists also catches a box shown twice.
        QStringList boites;
        for (const auto& q : dialogues.Questions)
            if (q.Boutons == QStringList{QStringLiteral("OK")})
                boites << q.Texte;
        QCOMPARE(boites, voie == QLatin1String("Ctrl+S sur l'onglet Fichier") ? QStringList() : QStringList{message});
        if (cible == QLatin1String("tenu par un autre"))
            QCOMPARE(LisOctets(chemin), QByteArray("intact"));
    }

    // Each key from each tab: what it does, and the tab it leaves in front.
    void touches_data()
    {
        QTest::addColumn<QString>("touche");
        QTest::addColumn<int>("onglet");
        // Seven keys on three tabs, 21 rows. The three zoom keys have no name test of their own in
        // touches and share its last branch.
        for (const char* t : {"Ctrl+S", "Ctrl+Maj+S", "Ctrl+O", "Ctrl+G", "Ctrl++", "Ctrl+-", "Ctrl+0"})
            for (int onglet : {0, 1, 2})
                QTest::addRow("%s depuis l'onglet %d", t, onglet) << QString::fromLatin1(t) << onglet;
    }
    void touches()
    {
        QFETCH(QString, touche);
        QFETCH(int, onglet);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "une\r\ndeux\r\ntrois");
        const QString autre = env->Fichier(QStringLiteral("autre.txt"), "l'autre");
        Fenetre w = NouvelleFenetre({Octets(p)});
        QVERIFY(Active(w.f.get()));
        // The added "X" tells a written file from an untouched one: the disk holds "Xune" after a
        // save and "une" without one.
        w.Memo()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t{0}, "X");
        // Starting from 2 gives each zoom key a result of its own, 3, 1 or 0, and none equals the
        // start. From 0, Ctrl+0 could do nothing and still pass.
        w.Memo()->zoomTo(2);
        VaSurLOnglet(w, onglet);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        DialoguesScriptes dialogues;

        if (touche == QLatin1String("Ctrl+S")) {
            QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(LisOctets(p), QByteArray("Xune\r\ndeux\r\ntrois"));
            QCOMPARE(w.Message(), QStringLiteral("Enregistré sous \"%1\".").arg(p));
            QVERIFY(!w.f->windowTitle().startsWith(QLatin1Char('*')));
            QCOMPARE(w.Onglet(), onglet);
        } else if (touche == QLatin1String("Ctrl+Maj+S")) {
            w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("copie.txt"));
            QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(w.Onglet(), 0);
            QCOMPARE(QApplication::focusWidget(), w.C<QWidget>("EditNomFichier"));
            QCOMPARE(w.C<QLineEdit>("EditNomFichier")->selectedText(), QStringLiteral("copie.txt"));
            // The disk still lacks the "X": this key only leads to the name field, with the name
            // selected for typing over, and writes nothing itself.
            QCOMPARE(LisOctets(p), QByteArray("une\r\ndeux\r\ntrois"));
        } else if (touche == QLatin1String("Ctrl+O")) {
            // One answer for the file dialog and one for the question about the unsaved "X".
            dialogues.Reponses.push_back(autre);
            dialogues.ReponsesQuestions.push_back(NePasEnregistrer);
            QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(dialogues.Appels, 1);
            QCOMPARE(dialogues.TextesQuestions(),
                     QStringList{QStringLiteral("Voulez-vous enregistrer les modifications de « notes.txt » ?")});
            QCOMPARE(w.Texte(), QByteArray("l'autre"));
        } else if (touche == QLatin1String("Ctrl+G")) {
            // keyClick returns while the box is still open, so the box can then be looked up among
            // the window's children and inspected.
            QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
            QCOMPARE(w.Onglet(), 1);
            auto* boite = w.f->findChild<BoiteAllerALaLigne*>();
            QVERIFY(boite);
            QVERIFY(boite->isVisible());
            // Opened on the caret's line, 1 here.
            QCOMPARE(boite->Champ()->text(), QStringLiteral("1"));
            boite->reject();
        } else {
            const Qt::Key k = touche == QLatin1String("Ctrl++") ? Qt::Key_Plus
                              : touche == QLatin1String("Ctrl+-") ? Qt::Key_Minus
                                                                  : Qt::Key_0;
            QTest::keyClick(focus, k, Qt::ControlModifier);
            QCOMPARE(Zoom(w.Memo()), k == Qt::Key_Plus ? 3L : k == Qt::Key_Minus ? 1L : 0L);
            QCOMPARE(w.Onglet(), onglet);
        }
    }

    // Keys the editor answers itself are not taken from it.
    void touchesDeLEditeur()
    {
        Fenetre w = NouvelleFenetre();
        QVERIFY(Active(w.f.get()));
        VaSurLOnglet(w, 1);
        QTest::keyClicks(w.Memo(), QStringLiteral("abc"));
        QTest::keyClick(w.Memo(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.Memo(), Qt::Key_C, Qt::ControlModifier);
        // End drops the selection and puts the caret after "abc". Without it the paste would
        // replace the selected text and leave "abc" instead of "abcabc".
        QTest::keyClick(w.Memo(), Qt::Key_End);
        QTest::keyClick(w.Memo(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.Texte(), QByteArray("abcabc"));
        // One undo takes back the whole paste and leaves the typed text.
        QTest::keyClick(w.Memo(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Texte(), QByteArray("abc"));
        // Tab still moves the focus.
        QTest::keyClick(w.Memo(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != w.Memo());
        QCOMPARE(w.Texte(), QByteArray("abc"));
    }

    void zoomALaMolette()
    {
        Fenetre w = NouvelleFenetre();
        QVERIFY(Active(w.f.get()));
        VaSurLOnglet(w, 1);
        // A scroll area receives its wheel events on the viewport, so that is where they are sent.
        QWidget* surface = w.Memo()->viewport();
        const QPointF p = surface->rect().center();
        for (const int sens : {1, 1, -1}) {
            // An angle of 120 is one notch of an ordinary wheel. Two notches up and one down from
            // 0 end at 1, which checks both directions.
            QWheelEvent e(p, surface->mapToGlobal(p), QPoint(), QPoint(0, 120 * sens), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(surface, &e);
        }
        QCOMPARE(Zoom(w.Memo()), 1L);
    }

    // A line of the text, not of the screen: the caret goes to its start.
    void allerALaLigne_data()
    {
        QTest::addColumn<QString>("saisie");
        QTest::addColumn<long>("ligne");   // 0-based; -1: refused
        // The text has five lines, so 1 and 5 are the accepted limits, with 0 and 6 just outside
        // them.
        QTest::newRow("premiere") << "1" << 0L;
        QTest::newRow("milieu") << "3" << 2L;
        QTest::newRow("derniere") << "5" << 4L;
        QTest::newRow("zero") << "0" << -1L;
        QTest::newRow("au-dela") << "6" << -1L;
        QTest::newRow("pas un nombre") << "trois" << -1L;
        QTest::newRow("vide") << "" << -1L;
    }
    void allerALaLigne()
    {
        QFETCH(QString, saisie);
        QFETCH(long, ligne);
        // A long third line that wraps many times.
        const QByteArray longue = QByteArray("mot ").repeated(5000);
        const QString p = env->Fichier(QStringLiteral("lignes.txt"), "un\r\ndeux\r\n" + longue + "\r\nquatre\r\ncinq");
        Fenetre w = NouvelleFenetre({Octets(p)});
        QVERIFY(Active(w.f.get()));
        VaSurLOnglet(w, 1);
        // "un" and its CR LF fill bytes 0 to 3, so byte 5 is after the "d" of "deux", on the
        // second line. It is not the start of a line, which lets the refused rows prove that the
        // caret did not move at all.
        w.Memo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 5L);
        QTest::keyClick(w.Memo(), Qt::Key_G, Qt::ControlModifier);
        auto* boite = w.f->findChild<BoiteAllerALaLigne*>();
        QVERIFY(boite);
        QCOMPARE(boite->Champ()->text(), QStringLiteral("2"));
        QCOMPARE(boite->Champ()->selectedText(), QStringLiteral("2"));
        boite->Champ()->setText(saisie);
        // The box may be destroyed once it closes. The QPointer then turns null, and the checks
        // below accept either a deleted box or a hidden one.
        QPointer<BoiteAllerALaLigne> garde(boite);
        QTest::keyClick(boite->Champ(), Qt::Key_Return);
        if (ligne < 0) {
            // A refused entry leaves the box open with its message, ready for another try, and the
            // caret where it was.
            QVERIFY(garde && boite->isVisible());
            QCOMPARE(boite->Message()->text(), QStringLiteral("Le numéro de ligne doit être compris entre 1 et 5."));
            QCOMPARE(LigneDuCurseur(w.Memo()), 1L);
            QCOMPARE(w.Memo()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 5L);
            QTest::keyClick(boite->Champ(), Qt::Key_Escape);
            QCoreApplication::processEvents();
            QVERIFY(!garde || !garde->isVisible());
            return;
        }
        QCoreApplication::processEvents();
        QVERIFY(!garde || !garde->isVisible());
        QCOMPARE(LigneDuCurseur(w.Memo()), ligne);
        // Being on the right line is not enough: the caret must be at its first byte.
        QCOMPARE(w.Memo()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS),
                 w.Memo()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, ligne));
        // Once the window is active again.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Memo()));
        // Moving the caret must not mark the text as modified.
        QVERIFY(!w.f->windowTitle().startsWith(QLatin1Char('*')));
    }

    // A single local file opens as if chosen in the field's dialog; nothing
    // else that carries addresses is taken; dragged text is the editor's.
    void depot_data()
    {
        QTest::addColumn<QString>("quoi");       // "fichier", "deux fichiers", "dossier", "url", "texte"
        QTest::addColumn<QString>("cible");      // "editeur", "champ", "fenetre"
        QTest::addColumn<bool>("modifie");
        QTest::addColumn<bool>("pris");
        // Four kinds of drag on three targets, then two rows for the editor alone: a file over a
        // modified text, and plain text.
        for (const char* cible : {"editeur", "champ", "fenetre"}) {
            QTest::addRow("un fichier sur %s", cible) << "fichier" << cible << false << true;
            QTest::addRow("deux fichiers sur %s", cible) << "deux fichiers" << cible << false << false;
            QTest::addRow("un dossier sur %s", cible) << "dossier" << cible << false << false;
            QTest::addRow("une adresse web sur %s", cible) << "url" << cible << false << false;
        }
        QTest::newRow("un fichier, texte modifie") << "fichier" << "editeur" << true << true;
        QTest::newRow("du texte dans l'editeur") << "texte" << "editeur" << false << true;
    }
    void depot()
    {
        QFETCH(QString, quoi);
        QFETCH(QString, cible);
        QFETCH(bool, modifie);
        QFETCH(bool, pris);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "base");
        // The literal is cut after the signature because a hexadecimal escape takes every
        // hexadecimal digit that follows, and the "d" of "déposé" is one.
        const QString signe = env->Fichier(QStringLiteral("signé.txt"), "\xEF\xBB\xBF" "déposé");
        const QString second = env->Fichier(QStringLiteral("second.txt"), "second");
        Fenetre w = NouvelleFenetre({Octets(p)});
        QVERIFY(Active(w.f.get()));
        if (modifie)
            w.Memo()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t{0}, "X");
        // Taken after the possible "X", so a refused drop is compared with the text as it really
        // stood.
        const QByteArray avant = w.Texte();
        // The editor's target is its viewport, the widget that receives drags in a scroll area.
        // The casts give the branches of the conditional one common pointer type.
        QWidget* surface = cible == QLatin1String("editeur") ? w.Memo()->viewport()
                           : cible == QLatin1String("champ") ? static_cast<QWidget*>(w.C<QLineEdit>("EditNomFichier"))
                                                             : static_cast<QWidget*>(w.f.get());
        if (cible == QLatin1String("editeur"))
            VaSurLOnglet(w, 1);

        auto* donnees = new QMimeData;
        // Sending the events does not hand over the data, so the test keeps ownership and frees it
        // on every return.
        std::unique_ptr<QMimeData> garde(donnees);
        if (quoi == QLatin1String("fichier"))
            donnees->setUrls({QUrl::fromLocalFile(signe)});
        else if (quoi == QLatin1String("deux fichiers"))
            donnees->setUrls({QUrl::fromLocalFile(signe), QUrl::fromLocalFile(second)});
        else if (quoi == QLatin1String("dossier"))
            donnees->setUrls({QUrl::fromLocalFile(env->Racine())});
        else if (quoi == QLatin1String("url"))
            donnees->setUrls({QUrl(QStringLiteral("https://example.org/notes.txt"))});
        else
            donnees->setText(QStringLiteral("glissé"));
        // The addresses travel with a text as well. A refused drag must not end with that text
        // inserted in the editor, which the comparison with avant verifies.
        if (quoi != QLatin1String("texte"))
            donnees->setText(QStringLiteral("le chemin en texte"));

        DialoguesScriptes dialogues;
        // Queued for every row but needed only by the modified text; the count of questions below
        // shows whether one was asked.
        dialogues.ReponsesQuestions.push_back(NePasEnregistrer);
        QCOMPARE(Depose(surface, donnees), pris);
        QCoreApplication::processEvents();
        // Where the text lands depends on the drop point, so only its presence is checked.
        if (quoi == QLatin1String("texte")) {
            QVERIFY2(w.Texte().contains("glissé"), w.Texte().constData());
            return;
        }
        if (!pris) {
            QCOMPARE(w.Texte(), avant);
            QVERIFY(dialogues.Questions.isEmpty());
            return;
        }
        // The signature appears in the caption and not in the text, the field takes the dropped
        // path, and the editor's tab comes to the front.
        QCOMPARE(dialogues.Questions.size(), modifie ? 1 : 0);
        QCOMPARE(w.Texte(), QByteArray("déposé"));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"signé\" [BOM]"));
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(signe));
        QCOMPARE(w.Onglet(), 1);
        // The path comes from the drop, so no file dialog may have opened.
        QCOMPARE(dialogues.Appels, 0);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
PLUMEROL_TEST_MAIN(TestHabitudes)
#include "test_habitudes.moc"
