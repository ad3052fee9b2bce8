// The window as built: controls, geometry, keyboard order, initial state,
// the browse fields and the error box.
#include "editeurtexte.h"
#include "outils.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

class TestFenetre : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;
    // Declared after the environment, so it would also be destroyed before it if cleanup did not
    // run: members go in reverse order.
    std::unique_ptr<TForm1> fenetre;

    // Finds a control of the window by object name and type. It works on the current window, so it
    // must not be used once a test has reset it.
    template <class T>
    T* C(const char* nom) { return Controle<T>(fenetre.get(), nom); }

    // Position of a control in the client area of the control that the
    // window description makes its parent.
    static QPoint PositionDansClient(QWidget* w, QWidget* parent)
    {
        // Mapped through all the widgets in between, so the result holds even when the control is
        // not a direct child of the given parent.
        QPoint p = w->mapTo(parent, QPoint(0, 0));
        // A group box draws its frame and title inside its own area. Taking off the corner of its
        // contents gives coordinates that do not depend on the style: (14, 8) for Label1 counts
        // from below the title.
        if (auto* g = qobject_cast<QGroupBox*>(parent))
            p -= g->contentsRect().topLeft();
        return p;
    }

private Q_SLOTS:
    void init()
    {
        // The environment comes first because the window's settings file lies in it, and the
        // argument list is emptied before the window is built so that it starts without a file.
        env = std::make_unique<EnvironnementTemporaire>();
        ArgumentsProgramme.clear();
        fenetre = std::make_unique<TForm1>();
        fenetre->show();
        // Sizes and focus are settled only once the window is really on screen, so the tests start
        // after that.
        QVERIFY(QTest::qWaitForWindowExposed(fenetre.get()));
    }
    void cleanup()
    {
        // The window goes first: its destruction writes the settings file, which must still fall
        // inside the temporary environment.
        fenetre.reset();
        env.reset();
    }

    void geometrie_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("parent");
        // Position in the parent's client area, then size. A size of -1 by -1 means that the label
        // must have its natural size, which depends on the font and cannot be written as a number.
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("texte");
        QTest::newRow("PageControl1") << "PageControl1" << "TForm1" << QRect(8, 8, 1224, 848) << "";
        QTest::newRow("GroupBoxOptions") << "GroupBoxOptions" << "TabSheet1" << QRect(13, 24, 1192, 129) << "Option d'enregistrement";
        QTest::newRow("RadioGroupBOM") << "RadioGroupBOM" << "GroupBoxOptions" << QRect(14, 16, 1127, 81) << "Unicode Byte-Order Mark [BOM]";
        QTest::newRow("GroupBoxOuvrir") << "GroupBoxOuvrir" << "TabSheet1" << QRect(13, 224, 1192, 128) << "Ouvrir / Enregistrer";
        QTest::newRow("Label1") << "Label1" << "GroupBoxOuvrir" << QRect(14, 8, -1, -1) << "Pour parcourir les fichiers, actionner l'icône de droite.";
        QTest::newRow("FileNameEditOuvrir") << "FileNameEditOuvrir" << "GroupBoxOuvrir" << QRect(14, 40, 1128, 23) << "";
        QTest::newRow("ButtonEnregistrer") << "ButtonEnregistrer" << "GroupBoxOuvrir" << QRect(14, 72, 223, 25) << "Enregistrer";
        // A message label starts empty and is then 1 by 1 pixel, the size it must also return to
        // when its message is cleared.
        QTest::newRow("LabelEnregistrerMessage") << "LabelEnregistrerMessage" << "GroupBoxOuvrir" << QRect(300, 81, 1, 1) << "";
        QTest::newRow("GroupBoxEnrSous") << "GroupBoxEnrSous" << "TabSheet1" << QRect(12, 384, 1193, 184) << "Enregistrer sous";
        QTest::newRow("Label2") << "Label2" << "GroupBoxEnrSous" << QRect(14, 16, -1, -1) << "Dossier (pour parcourir les dossiers, actionner l'icône de droite):";
        QTest::newRow("DirectoryEdit1") << "DirectoryEdit1" << "GroupBoxEnrSous" << QRect(14, 40, 1128, 23) << "";
        QTest::newRow("Label3") << "Label3" << "GroupBoxEnrSous" << QRect(14, 79, -1, -1) << "Nom de fichier:";
        QTest::newRow("EditNomFichier") << "EditNomFichier" << "GroupBoxEnrSous" << QRect(134, 72, 400, 23) << "";
        QTest::newRow("ButtonEnrSous") << "ButtonEnrSous" << "GroupBoxEnrSous" << QRect(14, 120, 224, 25) << "Enregistrer sous";
        QTest::newRow("LabelEnrSousMessage") << "LabelEnrSousMessage" << "GroupBoxEnrSous" << QRect(300, 129, 1, 1) << "";
        QTest::newRow("MemoEditeur") << "MemoEditeur" << "TabSheet2" << QRect(4, 8, 1208, 808) << "";
        QTest::newRow("MemoAide") << "MemoAide" << "TabSheet3" << QRect(4, 8, 1206, 802) << "";
    }
    void geometrie()
    {
        QFETCH(QString, nom);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        QFETCH(QString, texte);
        auto* w = fenetre->findChild<QWidget*>(nom);
        QVERIFY(w);
        // A search for children never returns the object it starts from, so the window itself has
        // to be picked by this special name.
        QWidget* p = parent == QLatin1String("TForm1") ? fenetre.get() : fenetre->findChild<QWidget*>(parent);
        QVERIFY(p);
        // Checked before the position is computed, because mapTo needs its target to be an
        // ancestor of the widget.
        QVERIFY(p->isAncestorOf(w));
        QCOMPARE(PositionDansClient(w, p), rect.topLeft());
        if (rect.width() >= 0)
            QCOMPARE(w->size(), rect.size());
        else
            QCOMPARE(w->size(), w->sizeHint());  // fixed labels fit their caption
        // Only labels, group boxes and push buttons have a caption to compare; for the fields, the
        // editor and the pages the text column is not looked at.
        if (auto* l = qobject_cast<QLabel*>(w))
            QCOMPARE(l->text(), texte);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            QCOMPARE(g->title(), texte);
        else if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), texte);
    }

    void fenetreEtPages()
    {
        QCOMPARE(fenetre->size(), QSize(1234, 862));
        QCOMPARE(fenetre->pos(), QPoint(21, 20));
        QCOMPARE(fenetre->windowTitle(), QStringLiteral("Plumerol"));
        auto* pages = C<QTabWidget>("PageControl1");
        QVERIFY(pages);
        QCOMPARE(pages->count(), 3);
        const QStringList titres{"Fichier", "Editeur", "A propos"};
        const QStringList noms{"TabSheet1", "TabSheet2", "TabSheet3"};
        // Titles and object names are compared by index, so the order of the pages matters: other
        // tests reach the editor by index 1.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pages->tabText(i), titres[i]);
            QCOMPARE(pages->widget(i)->objectName(), noms[i]);
        }
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
        QVERIFY(!fenetre->windowIcon().isNull());
        // All the controls exist, under their own names.
        for (const char* nom : {"ButtonEnregistrer", "ButtonEnrSous", "DirectoryEdit1", "EditNomFichier",
                                "FileNameEditOuvrir", "GroupBoxOptions", "GroupBoxEnrSous", "GroupBoxOuvrir",
                                "Label1", "Label2", "Label3", "LabelEnregistrerMessage", "LabelEnrSousMessage",
                                "MemoEditeur", "MemoAide", "PageControl1", "RBSansBOM", "RBAvecBOM",
                                "RadioGroupBOM", "TabSheet1", "TabSheet2", "TabSheet3"})
            QVERIFY2(fenetre->findChild<QWidget*>(QString::fromLatin1(nom)), nom);
    }

    // The standard dialogs and buttons speak French.
    void traductionsDeQt()
    {
        // translate returns the source text when no translator knows it, so these comparisons fail
        // if Qt's French catalogue is not installed. One string is taken from the platform theme
        // and one from the file dialog, as they are looked up in different contexts.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Voir dans :"));
    }

    void agrandirNeDeplaceRien()
    {
        auto* memo = C<EditeurTexte>("MemoEditeur");
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        const QRect avantMemo = memo->geometry(), avantChamp = champ->geometry();
        fenetre->resize(1800, 1200);
        // Lets pending resize and layout events run; without it the geometry could be compared
        // before anything had a chance to move.
        QCoreApplication::processEvents();
        QCOMPARE(memo->geometry(), avantMemo);
        QCOMPARE(champ->geometry(), avantChamp);
        // Even the page control keeps the size it has in the 1234 by 862 window: the extra space
        // stays empty around it.
        QCOMPARE(C<QTabWidget>("PageControl1")->size(), QSize(1224, 848));
    }

    void etatInitial()
    {
        QVERIFY(C<QRadioButton>("RBSansBOM")->isChecked());
        QVERIFY(!C<QRadioButton>("RBAvecBOM")->isChecked());
        QCOMPARE(C<QRadioButton>("RBSansBOM")->text(), QStringLiteral("sans BOM (recommandé)"));
        QCOMPARE(C<QRadioButton>("RBAvecBOM")->text(), QStringLiteral("avec BOM (obsolète)"));
        // The displayed text and the stored value are read separately, because the field keeps
        // both and they must start out equally empty.
        QVERIFY(C<ChampFichier>("FileNameEditOuvrir")->text().isEmpty());
        QVERIFY(C<ChampFichier>("FileNameEditOuvrir")->FileName().empty());
        QVERIFY(C<QLineEdit>("EditNomFichier")->text().isEmpty());
        QVERIFY(C<QLabel>("LabelEnregistrerMessage")->text().isEmpty());
        QVERIFY(C<QLabel>("LabelEnrSousMessage")->text().isEmpty());
        QVERIFY(C<EditeurTexte>("MemoEditeur")->Texte().empty());
        // The text is checked by line number, so adding or removing a line of the page means
        // adjusting the indices below.
        const QStringList apropos = C<QPlainTextEdit>("MemoAide")->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(apropos.size(), 11);
        QVERIFY(apropos[0].startsWith(QStringLiteral("A propos de l'application \"Plumerol (")));
        QVERIFY(apropos[0].endsWith(QStringLiteral(")\"")));
        QVERIFY(apropos[2].contains(QStringLiteral("Qt ")));
        QVERIFY(apropos[3].contains(QStringLiteral("64 bits")));
        // The version macro is joined to the literal by the preprocessor, so it must itself be a
        // string literal.
        QCOMPARE(apropos[5], QStringLiteral("Version " PLUMEROL_VERSION));
        // The line number goes into the failure message, since the check alone would not tell
        // which of the four lines has content.
        for (int vide : {1, 4, 6, 8})
            QVERIFY2(apropos[vide].isEmpty(), qPrintable(QString::number(vide)));
        // Unlabelled inputs carry names for screen readers.
        QCOMPARE(C<ChampFichier>("FileNameEditOuvrir")->accessibleName(), QStringLiteral("Fichier à ouvrir ou enregistrer"));
        QCOMPARE(C<ChampDossier>("DirectoryEdit1")->accessibleName(), QStringLiteral("Dossier"));
        QCOMPARE(C<QLineEdit>("EditNomFichier")->accessibleName(), QStringLiteral("Nom de fichier"));
        QCOMPARE(C<EditeurTexte>("MemoEditeur")->accessibleName(), QStringLiteral("Texte"));
        QCOMPARE(C<QPlainTextEdit>("MemoAide")->accessibleName(), QStringLiteral("A propos"));
        QCOMPARE(C<ChampFichier>("FileNameEditOuvrir")->Bouton()->accessibleName(), QStringLiteral("Parcourir"));
        QCOMPARE(C<ChampDossier>("DirectoryEdit1")->Bouton()->accessibleName(), QStringLiteral("Parcourir"));
    }

    void boutonsParcourirContreLeChamp()
    {
        // Both kinds of field are fetched through their common base class, which owns the browse
        // button.
        for (const char* nom : {"FileNameEditOuvrir", "DirectoryEdit1"}) {
            auto* champ = C<ChampParcourir>(nom);
            QToolButton* b = champ->Bouton();
            // QRect's right() is the last pixel inside, x + width - 1, so one more is the first
            // pixel past the field. With the client-area x of 14 and the width of 1128, the button
            // starts at 1142, leaving no gap.
            QCOMPARE(b->geometry(), QRect(champ->geometry().right() + 1, champ->y(), 23, champ->height()));
            // The button stays out of the Tab order, so that Tab goes from the field straight to
            // the next control.
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QVERIFY(b->isVisible());
        }
    }

    void boutonsRadio()
    {
        auto* groupe = C<QGroupBox>("RadioGroupBOM");
        auto* sans = C<QRadioButton>("RBSansBOM");
        auto* avec = C<QRadioButton>("RBAvecBOM");
        // The group fills its client area with its two buttons, 6 pixels in.
        const QRect client = groupe->contentsRect();
        // Margins are measured from the contents of the group, not from its outer edge, for the
        // reason that its frame and title take up space.
        QCOMPARE(sans->x() - client.x(), 6);
        QCOMPARE(sans->y() - client.y(), 6);
        QCOMPARE(sans->width(), client.width() - 12);
        QCOMPARE(avec->width(), client.width() - 12);
        // The two buttons touch: the second starts at the first pixel below the first.
        QCOMPARE(avec->y(), sans->y() + sans->height());
        // Both bottoms are the last pixel inside their rectangle, so their plain difference is the
        // margin.
        QCOMPARE(client.bottom() - avec->geometry().bottom(), 6);
        // An odd height cannot be split evenly between two buttons, so one pixel of difference is
        // accepted.
        QVERIFY(qAbs(sans->height() - avec->height()) <= 1);
        // One excludes the other.
        QTest::mouseClick(avec, Qt::LeftButton, {}, QPoint(8, avec->height() / 2));
        QVERIFY(avec->isChecked());
        QVERIFY(!sans->isChecked());
        // The click is aimed near the left edge, where the indicator is. The button is as wide as
        // the group, but a radio button reacts only on its indicator and label, so its centre
        // could miss.
        QTest::mouseClick(sans, Qt::LeftButton, {}, QPoint(8, sans->height() / 2));
        QVERIFY(sans->isChecked());
        QVERIFY(!avec->isChecked());
    }

    void ordreTabulation()
    {
        fenetre->activateWindow();
        // The application has no focus widget until one of its windows is active; without this
        // wait the first comparison could use a null pointer.
        QVERIFY(QTest::qWaitForWindowActive(fenetre.get()));
        C<ChampFichier>("FileNameEditOuvrir")->setFocus();
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("FileNameEditOuvrir"));
        // The option box, although topmost, is reached last.
        const QStringList attendus{"ButtonEnregistrer", "DirectoryEdit1", "EditNomFichier", "ButtonEnrSous", "RBSansBOM"};
        // The key goes to whichever control has the focus, so the walk follows the real chain and
        // stops at the first wrong step. The option group is entered at its checked button, which
        // at the start is RBSansBOM.
        for (const QString& attendu : attendus) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), attendu);
        }
    }

    void tabulationQuitteLEditeur()
    {
        auto* pages = C<QTabWidget>("PageControl1");
        // The editor is on the second page, and a widget on a hidden page cannot take the focus.
        pages->setCurrentIndex(1);
        fenetre->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fenetre.get()));
        auto* memo = C<EditeurTexte>("MemoEditeur");
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("ab"));
        QTest::keyClick(memo, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != memo);
        // The text is compared as well as the focus: a Tab that moved on but also inserted a
        // character would fail here.
        QCOMPARE(std::string(memo->Texte()), std::string("ab"));
        // Enter makes a line break, the system's own in a new text.
        memo->setFocus();
        // The caret is still behind "ab" after the focus has left and come back, so the break is
        // expected at the end of the text.
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(std::string(memo->Texte()), "ab" + std::string(esd::SequenceDe(esd::plateforme::FinDeLigneNative)));
    }

    void pasDeDefilementHorizontal()
    {
        auto* pages = C<QTabWidget>("PageControl1");
        pages->setCurrentIndex(1);
        auto* memo = C<EditeurTexte>("MemoEditeur");
        // 5000 letters without a space are far wider than the editor's 1208 pixels and offer no
        // place to break between words, so wrapping has to cut inside the word for no scroll bar
        // to be needed.
        memo->Charge(std::string(5000, 'x') + " fin");
        QCoreApplication::processEvents();
        QVERIFY(!memo->horizontalScrollBar()->isVisible());
        // The long line is one line of the text, shown on several.
        QCOMPARE(memo->lines(), 1);
        QVERIFY(memo->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL) > 1);
        QVERIFY(memo->font().fixedPitch());
        // QFontInfo describes the font actually in use, while QFont would only repeat what was
        // asked for.
        QCOMPARE(QFontInfo(memo->font()).pixelSize(), 16);
    }

    void etiquettesSAjustent()
    {
        auto* label = C<QLabel>("LabelEnrSousMessage");
        // The label grows from its top left corner, so this point must not move when the message
        // changes.
        const QPoint origine = label->pos();
        DefinisMessage(label, "Enregistré sous \"/un/chemin/assez/long/pour/voir.txt\".");
        QCOMPARE(label->pos(), origine);
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() > 100);
        QCOMPARE(label->height(), label->sizeHint().height());
        // Without word wrap the size hint is a single line as wide as the message, so a long path
        // widens the label instead of making it taller.
        QVERIFY(!label->wordWrap());
        DefinisMessage(label, "");
        QCOMPARE(label->size(), QSize(1, 1));
        // A path is text, never markup.
        DefinisMessage(label, "<b>x</b>");
        // Qt's default format guesses whether a text is rich, and would show this one as a bold x.
        // The plain format keeps a path containing such characters readable as it is.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void champFichierAnnule()
    {
        DialoguesScriptes dialogues;
        // An empty optional stands for a cancelled dialog; a path in its place would be the user's
        // choice.
        dialogues.Reponses.push_back(std::nullopt);
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        champ->SetFileName("/ancien");
        int appels = 0;
        // This replaces the handler the window installed, so the test counts events without
        // opening any file.
        champ->OnAcceptFileName = [&](QObject*, std::string&) { ++appels; };
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        QCOMPARE(dialogues.Appels, 1);
        QCOMPARE(appels, 0);
        QCOMPARE(champ->FileName(), std::string("/ancien"));
        // Value and displayed text are both checked, since a cancelled dialog must leave the two
        // in agreement.
        QCOMPARE(champ->text(), QStringLiteral("/ancien"));
    }

    void champFichierAccepte()
    {
        DialoguesScriptes dialogues;
        dialogues.Reponses.push_back(QStringLiteral("/nouveau/fichier.txt"));
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        champ->SetFileName("/ancien");
        // One records the value handed to the handler, the other what the field itself returns
        // during the event; the difference between them shows the order of the two steps.
        std::string pendant, recu;
        QObject* emetteur = nullptr;
        champ->OnAcceptFileName = [&](QObject* Sender, std::string& Value) {
            emetteur = Sender;
            recu = Value;
            pendant = champ->FileName();
        };
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        // The cast gives both sides the same type, which QCOMPARE requires of its arguments.
        QCOMPARE(emetteur, static_cast<QObject*>(champ));
        QCOMPARE(recu, std::string("/nouveau/fichier.txt"));
        QCOMPARE(pendant, std::string("/ancien"));  // the event comes first
        QCOMPARE(champ->FileName(), std::string("/nouveau/fichier.txt"));
        QCOMPARE(champ->text(), QStringLiteral("/nouveau/fichier.txt"));
    }

    void champFichierErreurGardeLAncien()
    {
        BoiteErreurScriptee boite(true);
        DialoguesScriptes dialogues;
        dialogues.Reponses.push_back(QStringLiteral("/nouveau"));
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        champ->SetFileName("/ancien");
        // The exception leaves the handler before the field takes the new value. It is expected to
        // end in the error box and not to escape from the click, and the field keeps its old path.
        champ->OnAcceptFileName = [&](QObject*, std::string&) { throw ErreurFichier("panne"); };
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        QCOMPARE(boite.Messages, QStringList{"panne"});
        QCOMPARE(champ->FileName(), std::string("/ancien"));
    }

    void champFichierDossierDeDepart_data()
    {
        QTest::addColumn<QString>("initialDir");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("depart");
        QTest::addColumn<QString>("nom");
        // A marker, because the home folder is known only once the environment exists; the test
        // replaces it in all four columns.
        const QString home = QStringLiteral("~");
        // The starting folder is passed on with exactly one trailing delimiter: it is added here,
        // and not doubled in the row whose folder already has one.
        QTest::newRow("vide") << home << "" << home + "/" << "";
        QTest::newRow("dossier existant: chemin entier") << home << home + "/a.txt" << home + "/" << home + "/a.txt";
        // When the folder of the current value does not exist, only its last part is proposed:
        // "/nulle/part/a.txt" becomes "a.txt". When it exists, as in the row above, the whole path
        // is kept.
        QTest::newRow("dossier absent: nom seul") << home << "/nulle/part/a.txt" << home + "/" << "a.txt";
        QTest::newRow("nom sans dossier") << home + "/" << "b.txt" << home + "/" << "b.txt";
        QTest::newRow("depart vide") << "" << "" << "" << "";
    }
    void champFichierDossierDeDepart()
    {
        QFETCH(QString, initialDir);
        QFETCH(QString, fileName);
        QFETCH(QString, depart);
        QFETCH(QString, nom);
        for (QString* s : {&initialDir, &fileName, &depart, &nom})
            *s = Natif(s->replace(QLatin1Char('~'), env->Home()));
        // No answer is queued, so the dialog counts as cancelled; the test needs only the
        // arguments it was opened with.
        DialoguesScriptes dialogues;
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        champ->SetInitialDir(Octets(initialDir));
        champ->SetFileName(Octets(fileName));
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        QCOMPARE(dialogues.Appels, 1);
        QCOMPARE(dialogues.DernierDepart, depart);
        QCOMPARE(dialogues.DerniereSelection, nom);
    }

    void champDossier_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("rootDir");
        QTest::addColumn<QString>("depart");
        QTest::addColumn<QString>("selection");
        const QString home = QStringLiteral("~");
        // RootDir is used only when the field is empty. In the next row the field's own existing
        // folder wins over "/tmp".
        QTest::newRow("vide: RootDir") << "" << home << home << "";
        QTest::newRow("existant") << home << "/tmp" << home << "";
        QTest::newRow("delimiteur final ote") << home + "/" << "/tmp" << home << "";
        // A folder that does not exist cannot be a starting point: the start stays empty and the
        // typed text is passed as the selection instead.
        QTest::newRow("absent: tel que tape") << "/nulle/part" << home << "" << "/nulle/part";
    }
    void champDossier()
    {
        QFETCH(QString, directory);
        QFETCH(QString, rootDir);
        QFETCH(QString, depart);
        QFETCH(QString, selection);
        for (QString* s : {&directory, &rootDir, &depart, &selection})
            *s = Natif(s->replace(QLatin1Char('~'), env->Home()));
        DialoguesScriptes dialogues;
        auto* champ = C<ChampDossier>("DirectoryEdit1");
        champ->SetDirectory(Octets(directory));
        champ->SetRootDir(Octets(rootDir));
        // Cancel first: nothing changes.
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        // The script records the arguments of the last dialog, so they are compared before the
        // second click overwrites them.
        QCOMPARE(dialogues.DernierDepart, depart);
        QCOMPARE(dialogues.DerniereSelection, selection);
        QCOMPARE(champ->Directory(), Octets(directory));
        // Then a folder chosen becomes the field's text.
        dialogues.Reponses.push_back(QStringLiteral("/choisi"));
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        QCOMPARE(champ->Directory(), std::string("/choisi"));
        QCOMPARE(champ->text(), QStringLiteral("/choisi"));
    }

    void saisieChangeLaValeur()
    {
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        champ->SetFileName("/a");
        champ->setFocus();
        champ->selectAll();
        QTest::keyClicks(champ, QStringLiteral("/tape.txt"));
        // Typing over the selection must replace the value set by the program, not just the text
        // on screen.
        QCOMPARE(champ->FileName(), std::string("/tape.txt"));
        // Enter opens nothing.
        int appels = 0;
        // Installed after the typing, so the count covers the Enter key alone.
        champ->OnAcceptFileName = [&](QObject*, std::string&) { ++appels; };
        QTest::keyClick(champ, Qt::Key_Return);
        QCOMPARE(appels, 0);
    }

    void boiteErreurContinuer()
    {
        BoiteErreurScriptee boite(true);
        DialoguesScriptes dialogues;
        // The path lies in the temporary folder and is never created, so opening it fails through
        // the window's own handler, which this test leaves in place.
        const QString absent = env->Chemin(QStringLiteral("absent.txt"));
        dialogues.Reponses.push_back(absent);
        auto* champ = C<ChampFichier>("FileNameEditOuvrir");
        QTest::mouseClick(champ->Bouton(), Qt::LeftButton);
        QCOMPARE(boite.Titres, QStringList{QCoreApplication::applicationName()});
        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Unable to open file \"%1\"").arg(absent)});
        // Choosing to continue must leave no request to end the program behind, and the window
        // stays usable.
        QVERIFY(!FinDemandee());
        QVERIFY(fenetre->isVisible());
    }

    // The real message box: its two choices, answered as a user would.
    void boiteErreurReelle_data()
    {
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<bool>("fin");
        // The flag is what FinDemandee must return once the button with this caption has been
        // clicked.
        QTest::newRow("continuer") << "Continuer" << false;
        QTest::newRow("terminer") << "Terminer le programme" << true;
    }
    void boiteErreurReelle()
    {
        QFETCH(QString, bouton);
        QFETCH(bool, fin);
        QString vu;
        // The modal box blocks the call that opens it. The timer is queued beforehand and fires
        // inside the box's own event loop, the one moment at which it can be read and answered.
        QTimer::singleShot(0, [&] {
            auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!boite)
                return;
            // Title and text are copied before the click, which closes the box. The separator lets
            // one comparison cover both.
            vu = boite->windowTitle() + QLatin1Char('|') + boite->text();
            for (QAbstractButton* b : boite->buttons())
                if (b->text() == bouton)
                    b->click();
        });
        ExecuteProtege([] { throw ErreurFichier("Stream write error"); });
        QCOMPARE(vu, QCoreApplication::applicationName() + QStringLiteral("|Stream write error"));
        QCOMPARE(FinDemandee(), fin);
        // The request is global state; left set, it would still be there for the tests that
        // follow.
        OublieFinDemandee();
    }

    // Ending from the error box destroys the window, so its end handler
    // still writes the settings, and the run ends with code 0.
    void finDepuisLaBoiteErreur()
    {
        // The window from init has to go first, since ExecutePlumerol makes its own. Its
        // destruction writes the settings file, so the file is removed after it: whatever is found
        // at the end comes from the run under test.
        fenetre.reset();
        QFile::remove(env->FichierConfig());
        BoiteErreurScriptee boite(false);
        DialoguesScriptes dialogues;
        dialogues.Reponses.push_back(env->Chemin(QStringLiteral("absent.txt")));
        // Queued now, it runs once the event loop of ExecutePlumerol has started, when Form1
        // points to the new window.
        QTimer::singleShot(0, [] {
            QVERIFY(Form1);
            Controle<ChampDossier>(Form1, "DirectoryEdit1")->SetDirectory("/retenu");
            QTest::mouseClick(Controle<ChampFichier>(Form1, "FileNameEditOuvrir")->Bouton(), Qt::LeftButton);
        });
        // Blocks until the program ends. The click in the timer opens a missing file, the scripted
        // box answers by ending, and the loop stops.
        const int code = ExecutePlumerol();
        QCOMPARE(code, 0);
        QCOMPARE(boite.Messages.size(), 1);
        // The global pointer must be null again, which shows that the window was destroyed before
        // the function returned and not merely hidden.
        QVERIFY(!Form1);
        QCOMPARE(LisOctets(env->FichierConfig()), QByteArray("/retenu"));
    }

    void fermetureNormale()
    {
        fenetre.reset();
        QTimer::singleShot(0, [] {
            // A folder name of its own makes the saved settings recognisable, even though a
            // settings file may remain from the window just destroyed.
            Controle<ChampDossier>(Form1, "DirectoryEdit1")->SetDirectory("/ferme");
            Form1->close();
        });
        // Closing the window is enough to end the run, with the same code 0 as an end asked for
        // from the error box.
        QCOMPARE(ExecutePlumerol(), 0);
        QCOMPARE(LisOctets(env->FichierConfig()), QByteArray("/ferme"));
    }
};

PLUMEROL_TEST_MAIN(TestFenetre)
#include "test_fenetre.moc"
