// What the user has is never dropped unasked: the modified state and its
// mark in the caption, the question before a close or an opening drops a
// modified text, and the questions before a save replaces another file, a
// file another program changed, or what the loading could not keep.
#include "outils.h"

#include "plateforme.h"

#include <QFileInfo>
#include <QLineEdit>

#include <filesystem>
#include <functional>
#include <utility>

namespace {

// Button captions serve twice here: as scripted answers and as the exact texts the boxes must
// offer. A caption reworded in the program has to be reworded here too.
const QString Enregistrer = QStringLiteral("Enregistrer");
const QString NePasEnregistrer = QStringLiteral("Ne pas enregistrer");
const QString Annuler = QStringLiteral("Annuler");
const QString Remplacer = QStringLiteral("Remplacer");
const QString Recuperer = QStringLiteral("Récupérer");
const QString Abandonner = QStringLiteral("Abandonner");

// Gives the whole recovery question, compared word for word in recuperation. The name is the bare
// file name, without its folder, or "Sans titre" for a text without a file.
QString QuestionRecuperation(const QString& nom)
{
    return QStringLiteral("Plumerol s'est arrêté avant que les modifications de « %1 » soient enregistrées. "
                          "Voulez-vous les récupérer ?")
        .arg(nom);
}

// What the error box does before it opens: the edits go to the disk at once,
// as they must when it may end the program.
void OuvreBoiteErreur()
{
    // The scripted box has to exist before the error is signalled, and it lasts until this
    // function returns.
    BoiteErreurScriptee boite;
    SignaleErreur(QStringLiteral("essai"));
}

// Used for a close and for an opening alike, since both ask the same question before dropping a
// modified text.
QString QuestionModifications(const QString& nom)
{
    return QStringLiteral("Voulez-vous enregistrer les modifications de « %1 » ?").arg(nom);
}

// Types at the current caret without moving it. On a freshly loaded text that is the start, so "X"
// typed over "avant" gives "Xavant", which many of the expected values below rely on.
void Tape(EditeurTexte* memo, const QString& texte)
{
    memo->setFocus();
    QTest::keyClicks(memo, texte);
}

// A copy that opened p, typed one letter and stopped with its edits on
// the disk, for the next start to offer them.
void ArretApresUneFrappe(const QString& p)
{
    Fenetre w = NouvelleFenetre();
    w.OuvreParLeChamp(p);
    Tape(w.Memo(), QStringLiteral("X"));
    OuvreBoiteErreur();
}

// Sets a file's last write time a minute later than it is, its bytes and
// size unchanged.
bool Vieillit(const QString& chemin)
{
    // ReadWrite keeps the content; WriteOnly alone would truncate the file, and its size would
    // change along with its date. The file must be open for setFileTime to work.
    QFile f(chemin);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    // The new time is counted from the file's own time, not from the clock. A full minute also
    // stays visible on file systems that store times coarsely.
    const QDateTime t = QFileInfo(chemin).lastModified();
    return f.setFileTime(t.addSecs(60), QFileDevice::FileModificationTime);
}

}  // namespace

class TestModifications : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;


private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row, not just around each function, so files
    // and recovery sets left by one row cannot reach the next. cleanup also runs after a failed
    // check has returned early from the test.
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup() { env.reset(); }

    // Modified as the undo history tells; the caption's mark follows.
    void etatEtCaption()
    {
        // No answer is queued: the whole test expects no question, which the empty Questions list
        // confirms midway and at the end.
        DialoguesScriptes dialogues;
        Fenetre w = NouvelleFenetre();
        const QString titre = w.f->windowTitle();
        QVERIFY(!w.Memo()->isModified());
        Tape(w.Memo(), QStringLiteral("ab"));
        QVERIFY(w.Memo()->isModified());
        QCOMPARE(w.f->windowTitle(), QLatin1Char('*') + titre);
        // A single undo takes back both letters, as letters typed in a row form one undo step. The
        // text is then at its starting state, so the mark goes.
        w.Memo()->undo();
        QVERIFY(!w.Memo()->isModified());
        QCOMPARE(w.f->windowTitle(), titre);

        // The three leading bytes are the UTF-8 signature. They show up as [BOM] in the caption
        // and are not part of the text, which is just "un".
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "\xEF\xBB\xBFun");
        w.OuvreParLeChamp(p);
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"notes\" [BOM]"));
        QVERIFY(!w.Memo()->isModified());
        // The caret goes to the end first, so the letter gives "une" and not "eun".
        QTest::keyClick(w.Memo(), Qt::Key_End);
        Tape(w.Memo(), QStringLiteral("e"));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol; fichier \"notes\" [BOM]"));
        // The other signature option changes no text.
        w.Option(false);
        // The undo comes after the option change on purpose: the caption turning clean again shows
        // that the option did not count as an edit. [BOM] stays, because the file on disk still
        // has its signature until a save.
        w.Memo()->undo();
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"notes\" [BOM]"));
        Tape(w.Memo(), QStringLiteral("!"));
        w.Enregistrer();
        // The expected bytes begin directly with "un": the option chosen above takes effect at
        // this save, and the signature is dropped.
        QCOMPARE(LisOctets(p), QByteArray("un!"));
        QVERIFY(!w.Memo()->isModified());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"notes\""));
        // Undoing past the save is a change again.
        w.Memo()->undo();
        // The save moved the unmodified point to "un!". Going back to "un" therefore differs from
        // the file, although "un" was the text first loaded.
        QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol; fichier \"notes\""));
        QVERIFY(dialogues.Questions.isEmpty());

        // The About text is never the document.
        w.Memo()->redo();
        // The redo before this brings the text back to the saved "un!", so a mark in the caption,
        // or a question at the close, could come only from the keys sent to this other widget.
        auto* aide = w.C<QWidget>("MemoAide");
        aide->setFocus();
        QTest::keyClicks(aide, QStringLiteral("zz"));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"notes\""));
        QVERIFY(w.f->close());
        QVERIFY(dialogues.Questions.isEmpty());
    }

    // A close or an opening while the text is modified, unmodified, or
    // undone back; each answer; a save that succeeds or fails.
    void avantDAbandonner_data()
    {
        // The action, the edit, the answer and whether the save can work together decide the last
        // column, which tells whether the user's request is carried out.
        QTest::addColumn<QString>("action");    // "fermer" or "ouvrir"
        QTest::addColumn<QString>("edition");   // "aucune", "tape", "annulee"
        QTest::addColumn<QString>("reponse");   // the button, empty when nothing is asked
        QTest::addColumn<bool>("sauvegardePossible");
        QTest::addColumn<bool>("suite");   // the close or the opening goes on
        // Six cases for each of the two actions give twelve rows. addRow formats the row name, so
        // the action appears in it and names stay distinct.
        for (const char* action : {"fermer", "ouvrir"}) {
            const QString a = QString::fromLatin1(action);
            QTest::addRow("%s, non modifie", action) << a << "aucune" << "" << true << true;
            QTest::addRow("%s, annule jusqu'au debut", action) << a << "annulee" << "" << true << true;
            QTest::addRow("%s, enregistrer", action) << a << "tape" << Enregistrer << true << true;
            // A failed save must stop the close or the opening just as Annuler does; going on
            // would lose the text that could not be written.
            QTest::addRow("%s, enregistrer echoue", action) << a << "tape" << Enregistrer << false << false;
            QTest::addRow("%s, ne pas enregistrer", action) << a << "tape" << NePasEnregistrer << true << true;
            QTest::addRow("%s, annuler", action) << a << "tape" << Annuler << true << false;
        }
    }
    void avantDAbandonner()
    {
        QFETCH(QString, action);
        QFETCH(QString, edition);
        QFETCH(QString, reponse);
        QFETCH(bool, sauvegardePossible);
        QFETCH(bool, suite);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "avant");
        const QString autre = env->Fichier(QStringLiteral("autre.txt"), "l'autre");
        // The document is given as a start argument, so its text is already loaded and unmodified
        // when the edit is made.
        Fenetre w = NouvelleFenetre({Octets(p)});
        if (edition != QLatin1String("aucune"))
            Tape(w.Memo(), QStringLiteral("X"));
        if (edition == QLatin1String("annulee"))
            w.Memo()->undo();
        // A path whose folder is missing: the save's probe fails, for root too.
        const QString champ = sauvegardePossible ? p : env->Chemin(QStringLiteral("absent/notes.txt"));
        // Only the target of a save changes here; the text in the editor is still that of
        // notes.txt. This is why the question below names notes.txt while the failure message
        // names the path in the field.
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(champ));
        const QString caption = w.f->windowTitle();
        const QByteArray texte = w.Texte();

        // Created only now, so that it records nothing but the boxes brought up by the close or
        // the opening itself.
        DialoguesScriptes dialogues;
        if (!reponse.isEmpty())
            dialogues.ReponsesQuestions.push_back(reponse);
        bool fermee = false;
        if (action == QLatin1String("fermer")) {
            fermee = w.f->close();
        } else {
            // Reponses feeds the file dialog opened by the field's button, apart from
            // ReponsesQuestions, which feeds the message boxes.
            dialogues.Reponses.push_back(autre);
            QTest::mouseClick(w.C<ChampFichier>("FileNameEditOuvrir")->Bouton(), Qt::LeftButton);
        }

        if (reponse.isEmpty()) {
            QVERIFY2(dialogues.Questions.isEmpty(), qPrintable(dialogues.TextesQuestions().join(QLatin1Char('|'))));
        } else {
            // A save that fails is said in a box too: the labels are out of
            // sight.
            const bool echoue = reponse == Enregistrer && !sauvegardePossible;
            // With a failed save there are two boxes in order: the question about the
            // modifications, then the error. Otherwise the question is alone.
            QCOMPARE(dialogues.Questions.size(), echoue ? 2 : 1);
            if (echoue) {
                QCOMPARE(dialogues.Questions.back().Texte,
                         QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(champ));
                QCOMPARE(dialogues.Questions.back().Boutons, QStringList{QStringLiteral("OK")});
            }
            const auto& q = dialogues.Questions.front();
            QCOMPARE(q.Titre, QStringLiteral("Plumerol"));
            QCOMPARE(q.Texte, QuestionModifications(QStringLiteral("notes.txt")));
            QCOMPARE(q.Boutons, (QStringList{Enregistrer, NePasEnregistrer, Annuler}));
            // Enter saves and Escape cancels, so neither key pressed by reflex can drop the text.
            QCOMPARE(q.Defaut, Enregistrer);
            QCOMPARE(q.Echap, Annuler);
        }
        // The file holds "Xavant" only when the user chose to save and the target could be
        // written. When the save fails the target is in the missing folder, so notes.txt keeps
        // "avant".
        const bool enregistre = reponse == Enregistrer && sauvegardePossible;
        QCOMPARE(LisOctets(p), enregistre ? QByteArray("Xavant") : QByteArray("avant"));
        if (action == QLatin1String("fermer")) {
            QCOMPARE(fermee, suite);
        } else {
            // Text and field must move together: both show the other file after an opening, or
            // both stay as they were. A field naming one file over the text of another would send
            // the next save to the wrong place.
            QCOMPARE(w.Texte(), suite ? QByteArray("l'autre") : texte);
            QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(suite ? autre : champ));
        }
        if (!suite) {
            // A stopped action leaves the edit pending, so the next close or opening has to ask
            // again.
            QVERIFY(w.Memo()->isModified());
            if (reponse == Annuler) {
                QCOMPARE(w.f->windowTitle(), caption);
                // Tab 1 holds the editor and tab 0 the file fields with their messages. Annuler
                // leaves the user at the text, with no message since nothing went wrong.
                QCOMPARE(w.Onglet(), 1);
                QVERIFY(w.Message().isEmpty());
            } else {
                // The save failed: its message in front, for "Enregistrer sous".
                QCOMPARE(w.Onglet(), 0);
                QCOMPARE(w.Message(), QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(champ));
            }
        }
    }

    // A text that never had a file.
    void sansTitre()
    {
        Fenetre w = NouvelleFenetre();
        Tape(w.Memo(), QStringLiteral("brouillon"));
        DialoguesScriptes dialogues;
        dialogues.ReponsesQuestions.push_back(Annuler);
        // close returns false when the window refuses it. The window stays usable, and the same
        // one is closed again below with another answer.
        QVERIFY(!w.f->close());
        QCOMPARE(dialogues.TextesQuestions(), QStringList{QuestionModifications(QStringLiteral("Sans titre"))});
        dialogues.ReponsesQuestions.push_back(NePasEnregistrer);
        QVERIFY(w.f->close());
    }

    // Before a save writes over what the user has not seen.
    void avantDEcrire_data()
    {
        // Each row names a situation, which the test sets up by comparing this word, and the
        // question expected from it.
        QTest::addColumn<QString>("cas");
        QTest::addColumn<QString>("question");   // %1: the target's name; empty: none
        QTest::newRow("sous un nouveau nom") << "nouveau" << "";
        QTest::newRow("sous le nom d'un autre") << "sous autre" << "« %1 » existe déjà. Voulez-vous le remplacer ?";
        // The path typed in the field is not the one the document came from, so a plain save asks
        // the same thing as a save under another name.
        QTest::newRow("chemin d'un autre tape dans le champ")
            << "champ autre" << "« %1 » existe déjà. Voulez-vous le remplacer ?";
        // No branch of the test matches this word: the target stays the opened file, just as the
        // loading left it. It is the reference for the rows that follow.
        QTest::newRow("son fichier, inchange") << "inchange" << "";
        // A hard link is another name for the same file on disk. The document's file must be
        // recognised by what it is, not by its path, or the user would be asked about replacing
        // his own file.
        QTest::newRow("son fichier par un lien") << "lien" << "";
        QTest::newRow("son fichier par un autre chemin") << "relatif" << "";
#ifdef _WIN32
        QTest::newRow("son fichier, autre casse") << "casse" << "";
#endif
        const char* modifie = "« %1 » a été modifié par un autre programme depuis son ouverture. "
                              "Voulez-vous le remplacer par ce texte ?";
        QTest::newRow("change de taille") << "taille" << modifie;
        // Size and bytes stay the same here and only the write time moves, so comparing sizes
        // would not be enough to notice the change.
        QTest::newRow("change de date seulement") << "date" << modifie;
        QTest::newRow("remplace par un renommage") << "renomme" << modifie;
        // With the file gone there is nothing to replace: the save creates it again without
        // asking.
        QTest::newRow("supprime") << "supprime" << "";
    }
    void avantDEcrire()
    {
        QFETCH(QString, cas);
        QFETCH(QString, question);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "avant");
        const QString autre = env->Fichier(QStringLiteral("autre.txt"), "l'autre");
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        Tape(w.Memo(), QStringLiteral("X"));

        QString cible = p;
        // Chooses the way of saving: true goes through the folder and name fields and
        // EnregistrerSous, false through the path field and Enregistrer.
        bool sous = false;
        if (cas == QLatin1String("nouveau")) {
            cible = env->Chemin(QStringLiteral("nouveau.txt"));
            sous = true;
        } else if (cas == QLatin1String("sous autre")) {
            cible = autre;
            sous = true;
        } else if (cas == QLatin1String("champ autre")) {
            cible = autre;
        } else if (cas == QLatin1String("lien")) {
            cible = env->Chemin(QStringLiteral("lien.txt"));
            std::error_code e;
            // The error_code overload reports a failure instead of throwing, so the check below
            // can show the reason.
            std::filesystem::create_hard_link(p.toStdWString(), cible.toStdWString(), e);
            QVERIFY2(!e, e.message().c_str());
            sous = true;
        } else if (cas == QLatin1String("relatif")) {
            // The current directory belongs to the whole process. The bare name is resolved
            // against it by the program's save and also by the reads of the target below.
            QVERIFY(QDir::setCurrent(env->Racine()));
            cible = QStringLiteral("notes.txt");
        } else if (cas == QLatin1String("casse")) {
            cible = env->Chemin(QStringLiteral("NOTES.TXT"));
        } else if (cas == QLatin1String("taille")) {
            QVERIFY(EcrisOctets(p, "changé ailleurs"));
        } else if (cas == QLatin1String("date")) {
            QVERIFY(Vieillit(p));
        } else if (cas == QLatin1String("renomme")) {
            // Another program's safe save: a new file takes the name.
            const QString neuf = env->Fichier(QStringLiteral("notes.tmp"), "avant");
            // The new file already exists when the old one is removed, so it cannot inherit the
            // old one's identity on disk. The removal must come before the renaming, because
            // QFile::rename does not overwrite an existing file.
            QVERIFY(QFile::remove(p));
            QVERIFY(QFile::rename(neuf, p));
        } else if (cas == QLatin1String("supprime")) {
            QVERIFY(QFile::remove(p));
        }
        // Read after the situation is set up, so that Annuler is compared with what the other
        // program left, such as "changé ailleurs", and not with the text first loaded.
        const QByteArray avant = LisOctets(cible);
        const QString nom = QFileInfo(cible).fileName();

        // Annuler comes first and Remplacer second, in the same window: a refusal must not count
        // as consent, so the question has to come back. Rows without a question save on the first
        // pass and leave the loop there.
        for (const QString& reponse : {Annuler, Remplacer}) {
            DialoguesScriptes dialogues;
            dialogues.ReponsesQuestions.push_back(reponse);
            if (sous) {
                // The save form takes the folder and the name separately, so the target path is
                // split in two.
                w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(QFileInfo(cible).absolutePath()));
                w.C<QLineEdit>("EditNomFichier")->setText(nom);
                w.EnregistrerSous();
            } else {
                w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(cible));
                w.Enregistrer();
            }
            if (question.isEmpty()) {
                QVERIFY2(dialogues.Questions.isEmpty(), qPrintable(dialogues.TextesQuestions().join(QLatin1Char('|'))));
                QCOMPARE(LisOctets(cible), QByteArray("Xavant"));
                QVERIFY(!w.Memo()->isModified());
                break;
            }
            QCOMPARE(dialogues.TextesQuestions(), QStringList{question.arg(nom)});
            QCOMPARE(dialogues.Questions.front().Boutons, (QStringList{Remplacer, Annuler}));
            QCOMPARE(dialogues.Questions.front().Echap, Annuler);
            if (reponse == Annuler) {
                QCOMPARE(LisOctets(cible), avant);
                QVERIFY(w.Memo()->isModified());
                // A refused replacement is the user's choice, not an error, so both message labels
                // stay empty.
                QVERIFY(w.Message().isEmpty() && w.MessageSous().isEmpty());
            } else {
                QCOMPARE(LisOctets(cible), QByteArray("Xavant"));
                QVERIFY(!w.Memo()->isModified());
            }
        }
        // Once written, the target is the document's file: saved again
        // without a question.
        DialoguesScriptes dialogues;
        // The caret is still just after the "X" typed earlier, so "Y" turns "Xavant" into
        // "XYavant".
        Tape(w.Memo(), QStringLiteral("Y"));
        w.Enregistrer();
        QVERIFY(dialogues.Questions.isEmpty());
        if (!sous)
            QCOMPARE(LisOctets(cible), QByteArray("XYavant"));
    }

    // Another program writes the file while the question is on screen: the
    // save decides from the handle it then holds to the end of its write,
    // so it asks again about the file as it now is; cancelled, that
    // program's text stays.
    void changeEntreQuestionEtEcriture_data()
    {
        QTest::addColumn<QString>("seconde");
        QTest::newRow("puis annule") << Annuler;
        QTest::newRow("puis remplace") << Remplacer;
    }
    void changeEntreQuestionEtEcriture()
    {
        QFETCH(QString, seconde);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "avant");
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        Tape(w.Memo(), QStringLiteral("X"));
        QVERIFY(EcrisOctets(p, "changé ailleurs"));

        struct DialoguesPendantLesQuels : DialoguesScriptes {
            std::function<void()> Pendant;
            int Demande(QWidget* parent, const QString& titre, const QString& texte, const QStringList& boutons,
                        int defaut, int echap) override
            {
                if (Pendant)
                    std::exchange(Pendant, {})();
                return DialoguesScriptes::Demande(parent, titre, texte, boutons, defaut, echap);
            }
        } dialogues;
        dialogues.Pendant = [&] { QVERIFY(EcrisOctets(p, "changé encore, pendant la question")); };
        dialogues.ReponsesQuestions = {Remplacer, seconde};
        w.Enregistrer();

        const QString modifie = QStringLiteral("« notes.txt » a été modifié par un autre programme depuis son "
                                               "ouverture. Voulez-vous le remplacer par ce texte ?");
        QCOMPARE(dialogues.TextesQuestions(), (QStringList{modifie, modifie}));
        if (seconde == Annuler) {
            QCOMPARE(LisOctets(p), QByteArray("changé encore, pendant la question"));
            QVERIFY(w.Memo()->isModified());
        } else {
            QCOMPARE(LisOctets(p), QByteArray("Xavant"));
            QVERIFY(!w.Memo()->isModified());
        }
    }

    // What the loading could not keep: said on the editor's tab, asked once
    // before the first save onto the same file.
    void pertes_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QStringList>("faits");
        QTest::newRow("latin-1") << QByteArray("caf\xE9 cr\xE8me")
                                 << QStringList{"- 2 séquences d'octets non UTF-8 remplacées par « ? »."};
        QTest::newRow("coupe a la fin") << QByteArray("fin \xE2\x82")
                                        << QStringList{"- un caractère coupé par la fin du fichier retiré (2 octets)."};
        QTest::newRow("octet nul") << QByteArray("ab\0cdef", 7)
                                   << QStringList{"- le texte s'arrête à l'octet nul de la position 2 : 5 octets à partir de celui-ci ne sont pas chargés."};
        QTest::newRow("les trois") << QByteArray("\xFF" "a\0b\xC3", 5)
                                   << QStringList{"- 1 séquence d'octets non UTF-8 remplacée par « ? » ;",
                                                  "- le texte s'arrête à l'octet nul de la position 2 : 3 octets à partir de celui-ci ne sont pas chargés."};
    }
    void pertes()
    {
        QFETCH(QByteArray, octets);
        QFETCH(QStringList, faits);
        const QString p = env->Fichier(QStringLiteral("ancien.txt"), octets);
        const QString propre = env->Fichier(QStringLiteral("propre.txt"), "rien de perdu");
        Fenetre w = NouvelleFenetre();
        auto* editeur = w.Memo();
        const QRect place = editeur->geometry();
        auto* avis = w.C<QLabel>("LabelPertes");
        QVERIFY(avis && !avis->isVisibleTo(w.f.get()));

        w.OuvreParLeChamp(p);
        QCOMPARE(w.Onglet(), 1);
        QVERIFY(avis->isVisibleTo(w.f.get()));
        const QStringList lignes = avis->text().split(QLatin1Char('\n'));
        QCOMPARE(lignes.mid(1), faits);
        QVERIFY(lignes.front().contains(QStringLiteral("« ancien.txt »")));
        QVERIFY(!w.C<QWidget>("BandePertes")->geometry().intersects(editeur->geometry()));

        // Saved elsewhere: that file loses nothing of this one.
        {
            DialoguesScriptes dialogues;
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(env->Racine()));
            w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("copie.txt"));
            w.EnregistrerSous();
            QVERIFY(dialogues.Questions.isEmpty());
            QCOMPARE(LisOctets(p), octets);
            QVERIFY(!avis->isVisibleTo(w.f.get()));
            QCOMPARE(editeur->geometry(), place);
        }
        // Back to the file: asked, and Annuler keeps every byte.
        w.OuvreParLeChamp(p);
        for (const QString& reponse : {Annuler, Enregistrer}) {
            DialoguesScriptes dialogues;
            dialogues.ReponsesQuestions.push_back(reponse);
            w.Enregistrer();
            QCOMPARE(dialogues.Questions.size(), 1);
            const auto& q = dialogues.Questions.front();
            QCOMPARE(q.Boutons, (QStringList{Enregistrer, Annuler}));
            QCOMPARE(q.Texte.split(QLatin1Char('\n')).mid(1), faits);
            QCOMPARE(LisOctets(p) == octets, reponse == Annuler);
        }
        QVERIFY(!avis->isVisibleTo(w.f.get()));
        QCOMPARE(editeur->geometry(), place);
        // Not again for that text.
        DialoguesScriptes dialogues;
        w.Enregistrer();
        QVERIFY(dialogues.Questions.isEmpty());
        // A clean file shows nothing.
        w.OuvreParLeChamp(propre);
        QVERIFY(!avis->isVisibleTo(w.f.get()));
        QCOMPARE(editeur->geometry(), place);
    }

    // A text brought back from a copy that stopped keeps what its file's
    // loading could not keep: said on the editor's tab, asked before the
    // save onto that file, as for the file opened.
    void pertesApresRecuperation()
    {
        const QByteArray octets("caf\xE9 cr\xE8me");
        const QString p = env->Fichier(QStringLiteral("latin.txt"), octets);
        ArretApresUneFrappe(p);
        DialoguesScriptes dialogues;
        dialogues.ReponsesQuestions = {Recuperer, QStringLiteral("Annuler")};
        Fenetre w = NouvelleFenetre();
        QCOMPARE(w.Texte(), QByteArray("Xcaf? cr?me"));
        auto* avis = w.C<QLabel>("LabelPertes");
        QVERIFY(avis->isVisibleTo(w.f.get()));
        QCOMPARE(avis->text().split(QLatin1Char('\n')).mid(1),
                 QStringList{"- 2 séquences d'octets non UTF-8 remplacées par « ? »."});
        w.Enregistrer();
        QCOMPARE(dialogues.Questions.size(), 2);
        QVERIFY2(dialogues.Questions.back().Texte.startsWith(QStringLiteral("Enregistrer ce texte dans « latin.txt » rendra définitif")),
                 qPrintable(dialogues.Questions.back().Texte));
        QCOMPARE(LisOctets(p), octets);
    }

    // A file in UTF-16 or UTF-32 opens as its text, named in the caption
    // and the notice; a save onto it asks once, and writes UTF-8 with the
    // file's own breaks, signed only as the option says.
    void autreEncodage_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<bool>("avecBOM");
        QTest::addColumn<QString>("reponse");
        const QString oui = QStringLiteral("Enregistrer en UTF-8");
        const QByteArray utf16le("\xFF\xFE" "c\0a\0f\0\xE9\0\r\0\n\0\x3D\xD8\x00\xDE\r\0\n\0", 22);
        const QByteArray texte("caf\xC3\xA9\r\n\xF0\x9F\x98\x80\r\n");
        QTest::newRow("utf-16 le crlf, sans BOM") << utf16le << texte << "UTF-16 LE" << false << oui;
        QTest::newRow("utf-16 le, avec BOM") << utf16le << texte << "UTF-16 LE" << true << oui;
        QTest::newRow("utf-16 le, annulé") << utf16le << texte << "UTF-16 LE" << false << Annuler;
        QTest::newRow("utf-16 be lf") << QByteArray("\xFE\xFF\0a\0\n\0b\0\n", 10) << QByteArray("a\nb\n") << "UTF-16 BE"
                                      << false << oui;
        QTest::newRow("utf-32 le cr") << QByteArray("\xFF\xFE\0\0" "a\0\0\0\r\0\0\0\xAC\x20\0\0", 16)
                                      << QByteArray("a\r\xE2\x82\xAC") << "UTF-32 LE" << false << oui;
        QTest::newRow("utf-32 be") << QByteArray("\0\0\xFE\xFF\0\0\0\xE9", 8) << QByteArray("\xC3\xA9") << "UTF-32 BE"
                                   << true << oui;
        QTest::newRow("utf-16 le vide") << QByteArray("\xFF\xFE") << QByteArray() << "UTF-16 LE" << false << oui;
        // What the loading could not keep is asked about after the encoding.
        QTest::newRow("utf-16 le, substitution seule") << QByteArray("\xFF\xFE" "a\0\x00\xDC" "b\0", 8) << QByteArray("a?b")
                                                      << "UTF-16 LE" << false << oui;
    }
    void autreEncodage()
    {
        QFETCH(QByteArray, octets);
        QFETCH(QByteArray, texte);
        QFETCH(QString, nom);
        QFETCH(bool, avecBOM);
        QFETCH(QString, reponse);
        const QString p = env->Fichier(QStringLiteral("export.txt"), octets);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        QCOMPARE(w.Texte(), texte);
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"export\" [%1]").arg(nom));
        auto* avis = w.C<QLabel>("LabelEncodage");
        QVERIFY(avis->isVisibleTo(w.f.get()));
        QCOMPARE(avis->text(), QStringLiteral("« export.txt » est en %1 : il sera enregistré en UTF-8.").arg(nom));
        QVERIFY(!avis->geometry().intersects(w.Memo()->geometry()));
        const bool pertes = texte.contains('?');
        QCOMPARE(w.C<QWidget>("BandePertes")->isVisibleTo(w.f.get()), pertes);
        QVERIFY(!w.C<QWidget>("ButtonRouvrir1252")->isVisibleTo(w.f.get()));
        w.Option(avecBOM);
        {
            DialoguesScriptes dialogues;
            dialogues.ReponsesQuestions = {reponse, Enregistrer};
            w.Enregistrer();
            QCOMPARE(dialogues.Questions.size(), pertes && reponse != Annuler ? 2 : 1);
            const auto& q = dialogues.Questions.front();
            QCOMPARE(q.Texte, QStringLiteral("« export.txt » est en %1. L'enregistrer en UTF-8 ?").arg(nom));
            QCOMPARE(q.Boutons, (QStringList{QStringLiteral("Enregistrer en UTF-8"), Annuler}));
            if (dialogues.Questions.size() == 2)
                QCOMPARE(dialogues.Questions.back().Texte.split(QLatin1Char('\n')).mid(1),
                         QStringList{"- 1 séquence invalide en UTF-16 LE remplacée par « ? »."});
        }
        if (reponse == Annuler) {
            QCOMPARE(LisOctets(p), octets);
            QVERIFY(avis->isVisibleTo(w.f.get()));
            return;
        }
        QCOMPARE(LisOctets(p), (avecBOM ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + texte);
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"export\"") + (avecBOM ? " [BOM]" : ""));
        QVERIFY(!avis->isVisibleTo(w.f.get()));
        // The file is UTF-8 now: nothing more to ask.
        DialoguesScriptes dialogues;
        Tape(w.Memo(), QStringLiteral("x"));
        w.Enregistrer();
        QVERIFY(dialogues.Questions.isEmpty());
        QCOMPARE(LisOctets(p), (avecBOM ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + "x" + texte);
    }

    // Bytes that are not UTF-8 read again, on the user's word, as
    // Windows-1252: every byte a character (the five it leaves undefined
    // their own C1 control), a byte 0 still the end; a modified text is
    // asked about first.
    void rouvre1252_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<bool>("modifie");
        QTest::addColumn<QString>("reponse");   // to the question about the modified text
        const QByteArray francais("caf\xE9 \x80 \x96 \x9C\r\n");
        const QByteArray attendu("caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93 \xC5\x93\r\n");
        QTest::newRow("euro tiret oe") << francais << attendu << false << QString();
        QTest::newRow("indéfinis") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                   << QByteArray("\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D") << false << QString();
        QTest::newRow("octet nul") << QByteArray("\xE9t\xE9\0reste", 9) << QByteArray("\xC3\xA9t\xC3\xA9") << false
                                   << QString();
        QTest::newRow("modifié, abandonné") << francais << attendu << true << NePasEnregistrer;
        QTest::newRow("modifié, annulé") << francais << attendu << true << Annuler;
    }
    void rouvre1252()
    {
        QFETCH(QByteArray, octets);
        QFETCH(QByteArray, texte);
        QFETCH(bool, modifie);
        QFETCH(QString, reponse);
        const QString p = env->Fichier(QStringLiteral("ancien.txt"), octets);
        Fenetre w = NouvelleFenetre();
        w.OuvreParLeChamp(p);
        auto* bouton = w.C<QPushButton>("ButtonRouvrir1252");
        QVERIFY(bouton->isVisibleTo(w.f.get()));
        if (modifie)
            Tape(w.Memo(), QStringLiteral("Z"));
        const QByteArray commeUtf8 = w.Texte();
        {
            DialoguesScriptes dialogues;
            if (!reponse.isEmpty())
                dialogues.ReponsesQuestions.push_back(reponse);
            QTest::mouseClick(bouton, Qt::LeftButton);
            w.AttendsChargement();
            QCOMPARE(dialogues.Questions.size(), modifie ? 1 : 0);
            if (modifie)
                QCOMPARE(dialogues.Questions.front().Texte, QuestionModifications(QStringLiteral("ancien.txt")));
        }
        if (reponse == Annuler) {
            QCOMPARE(w.Texte(), commeUtf8);
            QVERIFY(w.Memo()->isModified());
            return;
        }
        QCOMPARE(w.Texte(), texte);
        QVERIFY(!w.Memo()->isModified());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"ancien\" [Windows-1252]"));
        QVERIFY(!bouton->isVisibleTo(w.f.get()));
        QVERIFY(w.C<QLabel>("LabelEncodage")->isVisibleTo(w.f.get()));
        // Saved as UTF-8 once asked; a byte 0 still asks what the end loses.
        const bool nul = octets.contains('\0');
        DialoguesScriptes dialogues;
        dialogues.ReponsesQuestions = {QStringLiteral("Enregistrer en UTF-8"), Enregistrer};
        w.Enregistrer();
        QCOMPARE(dialogues.Questions.size(), nul ? 2 : 1);
        QCOMPARE(dialogues.Questions.front().Texte,
                 QStringLiteral("« ancien.txt » est en Windows-1252. L'enregistrer en UTF-8 ?"));
        QCOMPARE(LisOctets(p), texte);
    }

    // A UTF-16 text brought back after a kill is decoded as its file was,
    // and its save still asks before it becomes UTF-8.
    void encodageApresRecuperation()
    {
        const QByteArray octets("\xFF\xFE" "\xE9\0t\0\xE9\0", 8);
        const QString p = env->Fichier(QStringLiteral("utf16.txt"), octets);
        ArretApresUneFrappe(p);
        DialoguesScriptes dialogues;
        dialogues.ReponsesQuestions = {Recuperer, QStringLiteral("Enregistrer en UTF-8")};
        Fenetre w = NouvelleFenetre();
        QCOMPARE(w.Texte(), QByteArray("X\xC3\xA9t\xC3\xA9"));
        QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol; fichier \"utf16\" [UTF-16 LE]"));
        w.Enregistrer();
        QCOMPARE(dialogues.Questions.size(), 2);
        QCOMPARE(dialogues.Questions.back().Texte, QStringLiteral("« utf16.txt » est en UTF-16 LE. L'enregistrer en UTF-8 ?"));
        QCOMPARE(LisOctets(p), QByteArray("X\xC3\xA9t\xC3\xA9"));
    }

    // Edits left by a copy that stopped, offered at the next start.
    void recuperation_data()
    {
        // The kind of document, the answer to the first box, and whether the file is changed
        // between the stop and the next start.
        QTest::addColumn<QString>("document");   // "fichier", "signe" or "sans titre"
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<bool>("baseChangee");
        QTest::newRow("recuperer") << "fichier" << Recuperer << false;
        QTest::newRow("recuperer, signature cachee") << "signe" << Recuperer << false;
        QTest::newRow("recuperer, sans titre") << "sans titre" << Recuperer << false;
        QTest::newRow("abandonner") << "fichier" << Abandonner << false;
        QTest::newRow("fichier change depuis, conserver") << "fichier" << QStringLiteral("Conserver") << true;
        QTest::newRow("fichier change depuis, abandonner") << "fichier" << Abandonner << true;
        // A box closed without an answer: asked again at the next start.
        QTest::newRow("fichier change depuis, fermee") << "fichier" << QStringLiteral("(fermée)") << true;
    }
    void recuperation()
    {
        QFETCH(QString, document);
        QFETCH(QString, reponse);
        QFETCH(bool, baseChangee);
        // The literal is split because the "b" of "base" is a hexadecimal digit and would be taken
        // into the last escape.
        const QByteArray octets = document == QLatin1String("signe") ? QByteArray("\xEF\xBB\xBF" "base") : QByteArray("base");
        const QString p = env->Fichier(QStringLiteral("notes.txt"), octets);
        const QString autre = env->Fichier(QStringLiteral("autre.txt"), "l'autre");
        QByteArray edite;
        {
            Fenetre w = NouvelleFenetre();
            if (document != QLatin1String("sans titre"))
                w.OuvreParLeChamp(p);
            // The edits touch both ends of the text and add a line, so the recovery has to restore
            // several changes at different places, not just one insertion.
            Tape(w.Memo(), QStringLiteral("X"));
            QTest::keyClick(w.Memo(), Qt::Key_End);
            Tape(w.Memo(), QStringLiteral(" e"));
            QTest::keyClick(w.Memo(), Qt::Key_Return);
            edite = w.Texte();
            OuvreBoiteErreur();
            // Gone without a close, as when the program is killed.
        }
        if (baseChangee)
            QVERIFY(EcrisOctets(p, "changé par un autre"));
        const QByteArray fichierAvant = LisOctets(p);
        const QString nom = document == QLatin1String("sans titre") ? QStringLiteral("Sans titre") : QStringLiteral("notes.txt");

        DialoguesScriptes dialogues;
        if (!reponse.isEmpty())
            dialogues.ReponsesQuestions.push_back(reponse);
        // A file is also given as a start argument, to see which text wins: the recovered one if
        // there is one, otherwise this file.
        Fenetre w = NouvelleFenetre({Octets(autre)});
        QCOMPARE(dialogues.Questions.size(), 1);
        // Neither the question nor its answer writes to the document's file; recovered text stays
        // in the editor until the user saves it.
        QCOMPARE(LisOctets(p), fichierAvant);
        if (baseChangee) {
            QVERIFY2(dialogues.Questions.front().Texte.startsWith(
                         QStringLiteral("Les modifications de « notes.txt » ne peuvent pas être récupérées")),
                     qPrintable(dialogues.Questions.front().Texte));
            // Recovery is not offered when the file has changed, as the edits were made on another
            // content. The choice is only between keeping the set aside and dropping it.
            QCOMPARE(dialogues.Questions.front().Boutons, (QStringList{QStringLiteral("Conserver"), Abandonner}));
            QCOMPARE(w.Texte(), QByteArray("l'autre"));
        } else {
            QCOMPARE(dialogues.Questions.front().Texte, QuestionRecuperation(nom));
            QCOMPARE(dialogues.Questions.front().Boutons, (QStringList{Recuperer, Abandonner}));
        }
        if (reponse == Recuperer) {
            // The text as it was, modified, and the command-line file left unopened.
            QCOMPARE(w.Texte(), edite);
            QVERIFY(w.f->windowTitle().startsWith(QLatin1Char('*')));
            if (document == QLatin1String("sans titre")) {
                QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol"));
                QVERIFY(w.C<ChampFichier>("FileNameEditOuvrir")->FileName().empty());
            } else {
                QCOMPARE(w.f->windowTitle(), QStringLiteral("*Plumerol; fichier \"notes\"") +
                                                 (document == QLatin1String("signe") ? QStringLiteral(" [BOM]") : QString()));
                QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(p));
            }
        } else if (reponse == Abandonner) {
            QCOMPARE(w.Texte(), QByteArray("l'autre"));
        }
        // Destroys the window without closing it, a second stop of the same kind, before the next
        // start is tried.
        w.f.reset();

        // At the next start: the recovered text is this copy's own now and
        // is offered again; an abandoned set is gone; a set whose file
        // changed, kept, is in the kept folder and never asked about again;
        // asked about and left without an answer, it is asked about again.
        const bool encore = reponse == Recuperer || reponse == QStringLiteral("(fermée)");
        DialoguesScriptes ensuite;
        // When the file changed, no answer is queued: a set already kept or abandoned asks
        // nothing, and the one left unanswered must then take the box's default.
        if (!baseChangee)
            ensuite.ReponsesQuestions.push_back(Abandonner);
        Fenetre w2 = NouvelleFenetre();
        QCOMPARE(ensuite.Questions.size(), encore ? 1 : 0);
        if (reponse == Recuperer)
            QCOMPARE(ensuite.Questions.front().Texte, QuestionRecuperation(nom));
        if (baseChangee && encore)
            QCOMPARE(ensuite.Questions.front().Texte, dialogues.Questions.front().Texte);
        // A folder that was not created lists as empty, so the rows that keep nothing need no
        // special case.
        const QStringList conserves =
            QDir(env->DossierApplication() + QStringLiteral("/recuperation-conservee")).entryList(QDir::Files);
        // Asked again, the set was kept this time, as Enter answers.
        const bool conserve = reponse == QLatin1String("Conserver") || reponse == QStringLiteral("(fermée)");
        QCOMPARE(conserves.size(), conserve ? 1 : 0);
        if (conserve)
            QVERIFY(conserves.front().endsWith(QStringLiteral(".journal")));
    }

    // A set that cannot be read is said once and put aside, never offered
    // again.
    void illisibleMisDeCote()
    {
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "base");
        {
            Fenetre w = NouvelleFenetre({Octets(p)});
            Tape(w.Memo(), QStringLiteral("X"));
            OuvreBoiteErreur();
        }
        const QString dossier = env->DossierApplication() + QStringLiteral("/recuperation");
        const QStringList journaux = QDir(dossier).entryList({QStringLiteral("*.journal")}, QDir::Files);
        // One window with one edited document leaves one journal, and the next lines rely on
        // front() being that one.
        QCOMPARE(journaux.size(), 1);
        const QString journal = dossier + QLatin1Char('/') + journaux.front();
        // Cutting the journal to its first 20 bytes leaves a file that is found at the next start
        // but cannot be read.
        QVERIFY(EcrisOctets(journal, LisOctets(journal).left(20)));
        {
            DialoguesScriptes dialogues;
            Fenetre w = NouvelleFenetre();
            QCOMPARE(dialogues.Questions.size(), 1);
            QVERIFY2(dialogues.Questions.front().Texte.startsWith(
                         QStringLiteral("Des modifications laissées par un arrêt de Plumerol ne peuvent pas être lues.")),
                     qPrintable(dialogues.Questions.front().Texte));
            QCOMPARE(dialogues.Questions.front().Boutons, QStringList{QStringLiteral("OK")});
        }
        DialoguesScriptes ensuite;
        Fenetre w = NouvelleFenetre();
        QVERIFY(ensuite.Questions.isEmpty());
        // The same file name is expected in the kept folder: the unreadable set is moved there,
        // not deleted, which is also why the second start finds nothing to report.
        QCOMPARE(QDir(env->DossierApplication() + QStringLiteral("/recuperation-conservee")).entryList(QDir::Files),
                 journaux);
    }

    // A close the user chose, whatever the answer, and a save, leave nothing
    // to bring back.
    void rienApresUneFinVoulue_data()
    {
        QTest::addColumn<QString>("fin");
        QTest::newRow("ne pas enregistrer") << NePasEnregistrer;
        QTest::newRow("enregistrer") << Enregistrer;
        // An empty value stands for a save followed by a close, where no question is expected and
        // so no answer is queued.
        QTest::newRow("enregistre puis ferme") << QString();
    }
    void rienApresUneFinVoulue()
    {
        QFETCH(QString, fin);
        const QString p = env->Fichier(QStringLiteral("notes.txt"), "base");
        {
            Fenetre w = NouvelleFenetre({Octets(p)});
            Tape(w.Memo(), QStringLiteral("X"));
            // Forces the edit onto the disk first. Without it there might be nothing to clean up,
            // and the silence at the next start would prove little.
            OuvreBoiteErreur();
            DialoguesScriptes dialogues;
            if (fin.isEmpty()) {
                w.Enregistrer();
                // Signalled again once the text is saved: with no edit pending, this must not
                // leave a set behind either.
                OuvreBoiteErreur();
                QVERIFY(w.f->close());
                QVERIFY(dialogues.Questions.isEmpty());
            } else {
                dialogues.ReponsesQuestions.push_back(fin);
                QVERIFY(w.f->close());
            }
        }
        DialoguesScriptes ensuite;
        Fenetre w = NouvelleFenetre();
        // The next start is the real check: a leftover set would bring up a question here, and its
        // text would be printed with the failure.
        QVERIFY2(ensuite.Questions.isEmpty(), qPrintable(ensuite.TextesQuestions().join(QLatin1Char('|'))));
        // Only the refusal to save leaves "base". Both other endings wrote the typed "X", one from
        // the closing question and one from the save before it.
        QCOMPARE(LisOctets(p), fin == NePasEnregistrer ? QByteArray("base") : QByteArray("Xbase"));
    }
};

// The moc file has to be included after this class, as its Q_OBJECT is in a .cpp file and not in a
// header.
PLUMEROL_TEST_MAIN(TestModifications)
#include "test_modifications.moc"
