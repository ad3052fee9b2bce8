// Saving: the bytes written for each text and option, the creation probe's
// messages, the path of "Enregistrer sous", a write that fails after the
// probe, and the round trip of whole files.
#include "editeurtexte.h"
#include "outils.h"
#include "chemins.h"
#include "document.h"
#include "plateforme.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <random>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The three bytes of the UTF-8 signature. They are written as bytes, so expected contents can be
// built by concatenation: BOM + "abc" is six bytes.
const QByteArray BOM("\xEF\xBB\xBF");

// Takes the path as the window shows it, in native form, and is compared whole with a label, so a
// wrong separator or a lost space in the path fails the test too.
QString Succes(const QString& p)
{
    return QStringLiteral("Enregistré sous \"%1\".").arg(p);
}

// Expected for every refusal of the probe, whatever its cause: an empty path gives empty quotes,
// and a folder given as a file gets the same words as a missing folder.
QString Erreur(const QString& p)
{
    return QStringLiteral("ERREUR: Le fichier \"%1\" ne peut pas être créé.").arg(p);
}

}  // namespace

// Each test drives a real window over files in a temporary folder, then checks the bytes on disk
// together with the two labels, the caption and the fields. Tests share nothing but env, so they
// can run alone or in any order.
class TestEnregistrement : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function, so a file left by one row
    // cannot satisfy the next.
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    void cleanup() { env.reset(); }

    void octetsEcrits_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<bool>("avecBOM");
        QTest::addColumn<QByteArray>("fichier");
        const QByteArray longue(6000, 'w');
        QTest::newRow("vide") << QByteArray() << false << QByteArray();
        QTest::newRow("vide, signature") << QByteArray() << true << BOM;
        QTest::newRow("abc") << QByteArray("abc") << false << QByteArray("abc");
        QTest::newRow("abc, signature") << QByteArray("abc") << true << BOM + "abc";
        QTest::newRow("deux lignes") << QByteArray("a\r\nb") << false << QByteArray("a\r\nb");
        QTest::newRow("saut final") << QByteArray("a\r\nb\r\n") << false << QByteArray("a\r\nb\r\n");
        // A U+FEFF that belongs to the text is not taken for the signature: with the option on,
        // the file starts with EF BB BF twice, then "x". The next row has the same text with the
        // option off and keeps just the one from the text.
        QTest::newRow("U+FEFF en tete, signature") << BOM + "x" << true << BOM + BOM + "x";
        QTest::newRow("U+FEFF en tete, sans") << BOM + "x" << false << BOM + "x";
        QTest::newRow("longue ligne, signature") << longue + "\r\nz" << true << BOM + longue + "\r\nz";
        QTest::newRow("accents et 4 octets") << QByteArray("é\xF0\x9F\x98\x80\r\n") << false << QByteArray("é\xF0\x9F\x98\x80\r\n");
    }
    void octetsEcrits()
    {
        QFETCH(QByteArray, texte);
        QFETCH(bool, avecBOM);
        QFETCH(QByteArray, fichier);
        const QString p = env->Chemin(QStringLiteral("note.txt"));
        // An existing longer file is replaced whole.
        QVERIFY(EcrisOctets(p, QByteArray(10000, '#')));
        Fenetre w = NouvelleFenetre();
        w.Memo()->Charge(texte.toStdString());
        w.Memo()->setFocus();
        // Typing a letter and erasing it leaves the text as loaded but gives the editor a history
        // and a modified state. Without this, the checks after the save that history is kept and
        // the modified state is cleared would prove nothing.
        QTest::keyClick(w.Memo(), Qt::Key_End);
        QTest::keyClicks(w.Memo(), QStringLiteral("!"));
        QTest::keyClick(w.Memo(), Qt::Key_Backspace);
        QVERIFY(w.Memo()->isUndoAvailable());
        const bool modifie = w.Memo()->isModified();
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(p));
        // The label of the other button is filled beforehand, so finding it empty later shows that
        // the save cleared it.
        w.C<QLabel>("LabelEnrSousMessage")->setText(QStringLiteral("autre"));
        w.Option(avecBOM);
        w.Enregistrer();
        QCOMPARE(LisOctets(p), fichier);
        QCOMPARE(w.Message(), Succes(p));
        QVERIFY(w.MessageSous().isEmpty());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"note\"") + (avecBOM ? QStringLiteral(" [BOM]") : QString()));
        // The editor keeps its text and its history; it is no longer
        // modified, whatever it was.
        QCOMPARE(w.Texte(), texte);
        // One line more than there are breaks: "a\r\nb\r\n" has two breaks and so three lines, the
        // last one empty; the empty text has one.
        QCOMPARE(w.Memo()->lines(), texte.count("\r\n") + 1);
        QVERIFY(w.Memo()->isUndoAvailable());
        QVERIFY(modifie);
        QVERIFY(!w.Memo()->isModified());
        // A successful save also moves the folder where the field's dialog starts to the folder of
        // the file written.
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), Octets(env->Racine()));
    }

    // The probe fails: the message in the button's own label, the caption
    // reduced to the title, nothing else changed.
    void sondeEchoue_data()
    {
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<QString>("dossier");   // "@" stands for the temporary folder
        QTest::addColumn<QString>("nom");       // file name, or the field's path for "Enregistrer"
        QTest::addColumn<QString>("p");
        QTest::newRow("chemin vide") << "Enregistrer" << "" << "" << "";
        QTest::newRow("dossier absent") << "Enregistrer" << "" << "@/absent/x.txt" << "@/absent/x.txt";
        QTest::newRow("P est un dossier") << "Enregistrer" << "" << "@/un dossier" << "@/un dossier";
        QTest::newRow("tenu par un autre") << "Enregistrer" << "" << "@/tenu.txt" << "@/tenu.txt";
        // An empty name still gets the folder and its separator, so the message names "@/", a path
        // that can only be a folder.
        QTest::newRow("sous: nom vide") << "EnrSous" << "@" << "" << "@/";
        QTest::newRow("sous: dossier absent") << "EnrSous" << "@/absent" << "x.txt" << "@/absent/x.txt";
    }
    void sondeEchoue()
    {
        QFETCH(QString, bouton);
        QFETCH(QString, dossier);
        QFETCH(QString, nom);
        QFETCH(QString, p);
        // Replaces in place and then converts to native separators. The three strings go through
        // the same steps, so the expected path matches what the window builds; strings without "@"
        // only have their separators converted.
        for (QString* s : {&dossier, &nom, &p})
            *s = Natif(s->replace(QLatin1Char('@'), env->Racine()));
        QVERIFY(QDir().mkpath(env->Chemin(QStringLiteral("un dossier"))));
        const QString tenu = env->Chemin(QStringLiteral("tenu.txt"));
        QVERIFY(EcrisOctets(tenu, "intact"));
        // Held open for exclusive use during the save, for the "tenu par un autre" row. It is
        // closed right after the save, before the bytes are read back to show that the refused
        // save left "intact" in place.
        const auto poignee = esd::plateforme::OuvreExclusif(Octets(tenu));
        QVERIFY(poignee > 0);

        const QString precedent = env->Chemin(QStringLiteral("ouvert.txt"));
        QVERIFY(EcrisOctets(precedent, "texte"));
        // Starts from a window with a file already open, so that there is a text to keep and a
        // caption to lose when the save is refused.
        Fenetre w = NouvelleFenetre({Octets(precedent)});
        const bool enrSous = bouton == QLatin1String("EnrSous");
        if (enrSous) {
            w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(dossier));
            w.C<QLineEdit>("EditNomFichier")->setText(nom);
        } else {
            w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(nom));
        }
        // A marker that no row uses as a folder: finding it again at the end shows that a refused
        // save does not touch the starting folder.
        w.C<ChampFichier>("FileNameEditOuvrir")->SetInitialDir("/depart");
        // Read back from the field after the setup, since its content depends on the button
        // tested: the row's own path for "Enregistrer", whatever opening the file left there for
        // "EnrSous".
        const std::string champAvant = w.C<ChampFichier>("FileNameEditOuvrir")->FileName();
        w.C<QLabel>(enrSous ? "LabelEnregistrerMessage" : "LabelEnrSousMessage")->setText(QStringLiteral("autre"));
        w.Option(true);
        enrSous ? w.EnregistrerSous() : w.Enregistrer();
        esd::plateforme::Ferme(poignee);

        QCOMPARE(enrSous ? w.MessageSous() : w.Message(), Erreur(p));
        QVERIFY((enrSous ? w.Message() : w.MessageSous()).isEmpty());
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
        QCOMPARE(w.Texte(), QByteArray("texte"));
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), champAvant);
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), std::string("/depart"));
        QVERIFY(w.C<QRadioButton>("RBAvecBOM")->isChecked());
        QCOMPARE(LisOctets(tenu), QByteArray("intact"));
        // The probe must not create the missing folder on its way to the file.
        QVERIFY(!QFileInfo::exists(env->Chemin(QStringLiteral("absent"))));
    }

    void cheminEnregistrerSous_data()
    {
        QTest::addColumn<QString>("dossier");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("p");
        // This row and the next expect the same path: a separator is added when the folder lacks
        // one, and not doubled when it already ends with one.
        QTest::newRow("sans delimiteur final") << "@" << "n.txt" << "@/n.txt";
        QTest::newRow("avec delimiteur final") << "@/" << "n.txt" << "@/n.txt";
        QTest::newRow("nom avec espaces gardes") << "@" << " n .txt" << "@/ n .txt";
        // An empty folder field yields the bare name "n.txt", not "/n.txt", which would point to
        // the root. The message and the field then show the relative name.
        QTest::newRow("champ dossier vide: dossier courant") << "" << "n.txt" << "n.txt";
    }
    void cheminEnregistrerSous()
    {
        QFETCH(QString, dossier);
        QFETCH(QString, nom);
        QFETCH(QString, p);
        dossier = Natif(dossier.replace(QLatin1Char('@'), env->Racine()));
        p = Natif(p.replace(QLatin1Char('@'), env->Racine()));
        const QString courant = QDir::currentPath();
        // The row with an empty folder saves to a relative path, so the current folder has to be
        // the temporary one for the file to land there. It is put back at the end, before cleanup
        // drops the environment.
        QVERIFY(QDir::setCurrent(env->Racine()));
        Fenetre w = NouvelleFenetre();
        w.Memo()->Charge("contenu");
        w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(dossier));
        w.C<QLineEdit>("EditNomFichier")->setText(nom);
        w.C<QLabel>("LabelEnregistrerMessage")->setText(QStringLiteral("autre"));
        w.EnregistrerSous();
        // An absolute p comes back unchanged; the relative "n.txt" is resolved against the
        // temporary folder.
        const QString surDisque = QDir(env->Racine()).absoluteFilePath(p);
        QCOMPARE(LisOctets(surDisque), QByteArray("contenu"));
        QCOMPARE(w.MessageSous(), Succes(p));
        QVERIFY(w.Message().isEmpty());
        // The path of the new file becomes the value of the open field, both as bytes and as shown
        // text. This is what makes the plain "Enregistrer" below write to the same place.
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->FileName(), Octets(p));
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->text(), p);
        // The starting folder is taken as the folder field holds it: with its final separator in
        // the second row, and empty in the last.
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), Octets(dossier));
        // "Enregistrer" now writes to the file just created.
        w.Memo()->Charge("suite");
        w.Option(true);
        w.Enregistrer();
        QCOMPARE(LisOctets(surDisque), BOM + "suite");
        QCOMPARE(w.Message(), Succes(p));
        QVERIFY(w.MessageSous().isEmpty());
        QVERIFY(QDir::setCurrent(courant));
    }

    // A write that fails after the probe succeeded (here the file size limit
    // of the process, which holds for root too): the error box, and nothing
    // but the caption changed.
    void ecritureEchoue()
    {
#ifdef _WIN32
        QSKIP("Windows has no file size limit of the process: a write cannot be made to fail once the file is created");
#else
        const QString p = env->Chemin(QStringLiteral("limite.txt"));
        Fenetre w = NouvelleFenetre();
        w.Memo()->Charge(std::string(100000, 'q'));
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(p));
        w.C<ChampFichier>("FileNameEditOuvrir")->SetInitialDir("/depart");
        w.C<QLabel>("LabelEnregistrerMessage")->setText(QStringLiteral("avant"));
        w.C<QLabel>("LabelEnrSousMessage")->setText(QStringLiteral("avant sous"));
        // In place before the save, so that the error box raised by it is recorded in Messages.
        BoiteErreurScriptee boite(true);

        rlimit ancienne{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &ancienne), 0);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write
        // returns an error instead, which is the case wanted here. It has to be set before the
        // limit is lowered.
        const auto ancienSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit petite = ancienne;
        // Only the soft limit is lowered, so an unprivileged process can raise it again. At 4096
        // bytes the empty file can still be created, but the 100000 bytes cannot all be written.
        petite.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &petite), 0);
        w.Enregistrer();
        // Restored before any check on the window, since the limit holds for every file the
        // process writes, a test log included. The signal's handling comes back only once the
        // limit is lifted.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &ancienne), 0);
        std::signal(SIGXFSZ, ancienSignal);

        QCOMPARE(boite.Messages, QStringList{QStringLiteral("Stream write error")});
        // The caption already names the file, although the write failed, while both labels keep
        // their earlier text: neither the success nor the probe's error is shown.
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"limite\""));
        QCOMPARE(w.Message(), QStringLiteral("avant"));
        QCOMPARE(w.MessageSous(), QStringLiteral("avant sous"));
        QCOMPARE(w.C<ChampFichier>("FileNameEditOuvrir")->InitialDir(), std::string("/depart"));
        QCOMPARE(w.Texte(), QByteArray(100000, 'q'));
        // The text is still whole: saving it elsewhere writes all of it.
        w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(Octets(env->Racine()));
        w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("ailleurs.txt"));
        w.EnregistrerSous();
        QCOMPARE(LisOctets(env->Chemin(QStringLiteral("ailleurs.txt"))), QByteArray(100000, 'q'));
#endif
    }

    // The caption left by a successful save must not survive a later refusal: it goes from naming
    // "a" back to the bare title.
    void apresSuccesPuisEchec()
    {
        const QString p = env->Chemin(QStringLiteral("a.txt"));
        Fenetre w = NouvelleFenetre();
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(p));
        w.Enregistrer();
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol; fichier \"a\""));
        w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(Octets(env->Chemin(QStringLiteral("absent/a.txt"))));
        w.Enregistrer();
        QCOMPARE(w.f->windowTitle(), QStringLiteral("Plumerol"));
    }

    // Whatever a browse field shows is where the file goes, however the text
    // got there: set through the accessibility interface (what screen readers
    // and voice control reach), by the widget's own setText, or brought back
    // by undo. Only a value of our own keeps bytes that are not UTF-8.
    void champTelQuAffiche_data()
    {
        QTest::addColumn<QString>("champ");     // "fichier": Enregistrer; "dossier": Enregistrer sous
        QTest::addColumn<QString>("maniere");
        QTest::addColumn<QByteArray>("attendu"); // under the temporary folder
        for (const char* champ : {"fichier", "dossier"}) {
            // The comparison goes through QByteArray to compare characters; two const char* would
            // compare addresses. The path a is the value set by the program and b the one put in
            // by another way, so a file found under b proves that the shown text was used.
            const QByteArray b = champ == QByteArray("fichier") ? "/b/n.txt" : "/b";
            const QByteArray a = champ == QByteArray("fichier") ? "/a/n.txt" : "/a";
            QTest::addRow("%s, accessibilite", champ) << champ << "accessibilite" << b;
            QTest::addRow("%s, setText", champ) << champ << "setText" << b;
            QTest::addRow("%s, frappe annulee", champ) << champ << "annuler" << a;
            // E9 alone is "é" in Latin-1 but not valid UTF-8, so this name survives only if the
            // field keeps the bytes it was given rather than those of its displayed text.
            QTest::addRow("%s, octets non UTF-8 du programme", champ) << champ << "programme" << QByteArray("/caf\xE9");
        }
    }
    void champTelQuAffiche()
    {
        QFETCH(QString, champ);
        QFETCH(QString, maniere);
        QFETCH(QByteArray, attendu);
        const bool fichier = champ == QLatin1String("fichier");
        if (maniere == QLatin1String("programme")) {
#ifdef _WIN32
            QSKIP("Windows names are UTF-16: bytes that are not UTF-8 name no file there");
#endif
            // The row holds only the folder, as both fields share it; the file field needs the
            // name as well, giving "/caf\xE9/n.txt".
            if (fichier)
                attendu += "/n.txt";
        }
        const QByteArray racine = env->Racine().toUtf8();
        const auto sous = [&](const QByteArray& relatif) { return NatifOctets(racine + relatif); };
        // Through the core: its names are bytes, as our own values are.
        const char* dossiers[] = {"/a", "/b", "/caf\xE9"};
        // The name that is not UTF-8 is created only for the rows that use it, because some file
        // systems refuse it. Comparing pointers is enough here, as d is taken from the array
        // itself.
        for (const char* d : dossiers)
            if (d != dossiers[2] || maniere == QLatin1String("programme"))
                QVERIFY(esd::CreateDirUTF8(sous(d).toStdString()));
        Fenetre w = NouvelleFenetre();
        w.f->show();
        w.Memo()->Charge("contenu");
        ChampParcourir* c = fichier ? static_cast<ChampParcourir*>(w.C<ChampFichier>("FileNameEditOuvrir"))
                                    : static_cast<ChampParcourir*>(w.C<ChampDossier>("DirectoryEdit1"));
        const auto definis = [&](const QByteArray& v) {
            if (fichier)
                w.C<ChampFichier>("FileNameEditOuvrir")->SetFileName(v.toStdString());
            else
                w.C<ChampDossier>("DirectoryEdit1")->SetDirectory(v.toStdString());
        };
        const QByteArray a = sous(fichier ? "/a/n.txt" : "/a");
        const QString b = QString::fromUtf8(sous(fichier ? "/b/n.txt" : "/b"));
        // Apart from the "programme" rows, the field first receives a, so that the ways below have
        // an earlier value to replace or to come back to.
        definis(maniere == QLatin1String("programme") ? sous(attendu) : a);
        if (maniere == QLatin1String("accessibilite")) {
            QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(c);
            QVERIFY(acc);
            acc->setText(QAccessible::Value, b);
        } else if (maniere == QLatin1String("setText")) {
            c->setText(b);
        } else if (maniere == QLatin1String("annuler")) {
            c->setFocus();
            c->end(false);
            // Two undos are sent for two letters, which is enough whether the field groups them or
            // not; the check that follows confirms that the text is back to a.
            QTest::keyClicks(c, QStringLiteral("zz"));
            QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(c->text(), QString::fromUtf8(a));
        }
        w.C<QLineEdit>("EditNomFichier")->setText(QStringLiteral("n.txt"));
        if (fichier)
            w.Enregistrer();
        else
            w.EnregistrerSous();
        // For the folder field the row gives the folder alone, so the name is added: "/b" becomes
        // "/b/n.txt". The file field's value is already complete.
        const QByteArray p = sous(attendu + (fichier ? "" : "/n.txt"));
        // Decoding turns the lone E9 into U+FFFD, so in the "programme" rows the message shows a
        // replacement character while the file itself is created under the exact bytes.
        QCOMPARE((fichier ? w.Message() : w.MessageSous()), Succes(QString::fromUtf8(p)));
        // The file is there, and nowhere else.
        for (const char* d : dossiers) {
            const QByteArray n = sous(d + QByteArray("/n.txt"));
            // Read through the core by bytes, since a QString could not carry the name that is not
            // UTF-8. A folder not created for this row simply gives a state other than Lu.
            const esd::Document doc = esd::LisDocument(n.toStdString());
            QCOMPARE(doc.Etat == esd::EtatLecture::Lu, n == p);
            if (n == p)
                QCOMPARE(doc.Texte, std::string("contenu"));
        }
    }

    // Opening then saving gives back the same bytes.
    void allerRetour_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::newRow("accents") << QByteArray("Été, à Noël: déjà vu.\r\nÇa va?");
        // U+00A0, U+2028, U+2029 and U+0085 must come back as ordinary characters, not turned into
        // spaces or line breaks. The literals are split because a hexadecimal escape would swallow
        // a following "b", "c", "d" or "e" as one more digit.
        QTest::newRow("espaces et separateurs Unicode") << QByteArray("a\xC2\xA0" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\xC2\x85" "e");
        QTest::newRow("U+FEFF au milieu") << QByteArray("avant\xEF\xBB\xBF" "apres\r\n\xEF\xBB\xBF");
        QTest::newRow("4 octets") << QByteArray("\xF0\x9F\x98\x80\xF0\x90\x8D\x88\r\n\xF4\x8F\xBF\xBF");
        QTest::newRow("saut final") << QByteArray("ligne\r\n");
        QTest::newRow("derniere ligne vide") << QByteArray("a\r\n\r\n");
        // A fixed seed, and the generator's raw output with % 5, give the same text on every
        // platform; the standard's distributions are not bound to agree between libraries.
        std::mt19937 alea(1234);
        QByteArray longue;
        const char* morceaux[] = {"mot ", "été ", "\xE2\x82\xAC ", "\xF0\x9F\x98\x80", "x"};
        // Characters of one to four bytes, added as whole pieces so that none is cut. The longest
        // piece has 6 bytes, so the line exceeds 3 MiB by at most 5.
        while (longue.size() < 3 * 1024 * 1024)
            longue += morceaux[alea() % 5];
        QTest::newRow("une ligne de 3 Mio") << longue;
    }
    void allerRetour()
    {
        QFETCH(QByteArray, contenu);
        const QString p = env->Chemin(QStringLiteral("aller-retour.txt"));
        // From the command line, saved without signature.
        QVERIFY(EcrisOctets(p, contenu));
        {
            // The inner scope destroys this window before the file is rewritten with a signature
            // for the second pass.
            Fenetre w = NouvelleFenetre({Octets(p)});
            w.Enregistrer();
            QCOMPARE(w.Message(), Succes(p));
        }
        QCOMPARE(LisOctets(p), contenu);
        // Signed, from the file-name field, saved with the signature.
        QVERIFY(EcrisOctets(p, BOM + contenu));
        {
            Fenetre w = NouvelleFenetre();
            DialoguesScriptes dialogues;
            // Queued before the click, because the click opens the dialog that takes this answer.
            dialogues.Reponses.push_back(p);
            QTest::mouseClick(w.C<ChampFichier>("FileNameEditOuvrir")->Bouton(), Qt::LeftButton);
            QVERIFY(w.AttendsChargement());
            QVERIFY(w.f->windowTitle().endsWith(QStringLiteral(" [BOM]")));
            // Opening a signed file puts " [BOM]" in the caption but does not tick the option, and
            // the save follows the option alone. Without this call the signature would be dropped.
            w.Option(true);
            w.Enregistrer();
        }
        QCOMPARE(LisOctets(p), BOM + contenu);
    }

    // A line of a few MiB, typed in at its end and in its middle, saved,
    // then undone and saved again: the editor lays such a line out in
    // arrays that it keeps as the line grows, and every save holds exactly
    // the expected bytes.
    void ligneEnormeFrappeeAnnulee_data()
    {
        QTest::addColumn<bool>("enArgument");
        QTest::addColumn<bool>("avecBOM");
        // The second save always uses the opposite option, so each row writes the file once with
        // the signature and once without; the rows differ in the way in and in the order.
        QTest::newRow("en argument, sans BOM puis avec") << true << false;
        QTest::newRow("par le champ, avec BOM puis sans") << false << true;
    }
    void ligneEnormeFrappeeAnnulee()
    {
        QFETCH(bool, enArgument);
        QFETCH(bool, avecBOM);
        std::mt19937 alea(20140417);
        QByteArray ligne;
        const char* morceaux[] = {"mot ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC ", "\xF0\x9F\x98\x80", "x"};
        while (ligne.size() < 3 * 1024 * 1024)
            ligne += morceaux[alea() % 5];
        const QString p = env->Chemin(QStringLiteral("enorme.txt"));
        QVERIFY(EcrisOctets(p, ligne));
        Fenetre w = enArgument ? NouvelleFenetre({Octets(p)}) : NouvelleFenetre();
        if (!enArgument)
            w.OuvreParLeChamp(p);
        QCOMPARE(w.Texte(), ligne);

        EditeurTexte* memo = w.Memo();
        memo->setFocus();
        memo->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(memo, QStringLiteral("fin "));
        // Sent as one key event carrying its own text. The letter takes two bytes in the editor,
        // C3 A9, as in the expected text below.
        QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
        // Painted at once, so the line is laid out at this length before the next insertion
        // changes it; otherwise several changes could be covered by a single layout.
        memo->viewport()->repaint();
        // A byte offset, as SCI_GOTOPOS expects. Taking the place just after a space guarantees a
        // character boundary: half the size as it stands could fall inside a "€" or a four-byte
        // character.
        const int milieu = ligne.indexOf(' ', ligne.size() / 2) + 1;
        memo->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(milieu));
        QTest::keyClicks(memo, QStringLiteral("ici "));
        memo->viewport()->repaint();
        // The end is appended first and the middle inserted next. As milieu lies before the
        // appended part, the offset computed on the original line is still right.
        QByteArray attendu = ligne + QByteArray("fin \xC3\xA9");
        attendu.insert(milieu, "ici ");
        w.Option(avecBOM);
        w.Enregistrer();
        QCOMPARE(w.Message(), Succes(p));
        QVERIFY(LisOctets(p) == (avecBOM ? BOM : QByteArray()) + attendu);

        // Loops until the history is empty, as the number of steps the typing made is not fixed.
        // It also relies on the save above having kept the history.
        while (memo->isUndoAvailable())
            memo->undo();
        memo->viewport()->repaint();
        // The text is back to the original line, so only the signature may differ from the file
        // first written: the second save must add it or remove it cleanly.
        w.Option(!avecBOM);
        w.Enregistrer();
        QVERIFY(LisOctets(p) == (avecBOM ? QByteArray() : BOM) + ligne);
    }
};

// The class carries Q_OBJECT in a .cpp file, so its moc output is included below; it has to come
// after the class, whose full definition the generated code needs.
PLUMEROL_TEST_MAIN(TestEnregistrement)
#include "test_enregistrement.moc"
