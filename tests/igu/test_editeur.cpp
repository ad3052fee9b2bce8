// The editor on its own: the bytes of long lines through typing and undo,
// the wrapping of lines long enough to be laid out a slice at a time, what
// each loaded text keeps of the editor's settings, and what assistive
// technologies see.
#include "editeurtexte.h"
#include "outils.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using B = QsciScintillaBase;

// A line of about n bytes of words, accented letters and runs of spaces;
// with an emoji among them unless the line is to hold only characters the
// editor counts in its fixed-pitch font.
std::string LigneDeMots(std::size_t n, bool emoji = true)
{
    static const char* const tous[] = {"été", "garçon", "x", "cœur", "mot", "très", "a-b", "😀", "fin."};
    static const char* const comptes[] = {"été", "garçon", "x", "cœur", "mot", "très", "a-b", "fin."};
    const auto mots = emoji ? std::span<const char* const>(tous) : std::span<const char* const>(comptes);
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) {
        s += mots[i % mots.size()];
        s += i % 7 == 0 ? "   " : " ";
    }
    return s;
}

// The rows of a line as the editor shows them: how many, and the display
// row and x of a sample of its positions.
struct Rangees {
    long total = 0;
    std::vector<long> positions;
    std::vector<std::pair<long, long>> points;
};

}  // namespace

class TestEditeur : public QObject {
    Q_OBJECT

    std::unique_ptr<EditeurTexte> editeur;

    std::string Texte() { return std::string(editeur->Texte()); }
    long Envoie(unsigned int m, unsigned long w = 0, long l = 0) { return editeur->SendScintilla(m, w, l); }

    // What an editor shows once the scroll bar has followed the wrapping.
    static QImage Image(EditeurTexte& e)
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            e.viewport()->repaint();
        }
        return e.viewport()->grab().toImage();
    }
    QImage Image() { return Image(*editeur); }

    // An editor of the same size told to keep no measures: it measures every
    // character, the reference for what the editor counts.
    std::unique_ptr<EditeurTexte> EditeurQuiMesure()
    {
        auto e = std::make_unique<EditeurTexte>();
        e->resize(editeur->size());
        e->SendScintilla(B::SCI_SETPOSITIONCACHE, 0L);
        e->show();
        return e;
    }

private Q_SLOTS:
    void init()
    {
        editeur = std::make_unique<EditeurTexte>();
        editeur->setAccessibleName(QStringLiteral("Texte"));
        editeur->resize(600, 400);
        editeur->show();
        QVERIFY(QTest::qWaitForWindowExposed(editeur.get()));
    }
    void cleanup() { editeur.reset(); }

    void longueLigneOctetsIntacts()
    {
        const std::string ligne = LigneDeMots(20000);
        const std::string texte = "début\r\n" + ligne + "\r\nfin";
        editeur->Charge(texte);
        QCoreApplication::processEvents();
        QCOMPARE(Texte(), texte);
        QCOMPARE(editeur->lines(), 3);
        QVERIFY(Envoie(B::SCI_WRAPCOUNT, 1) > 10);

        // Typing in the middle of the long line: a word, spaces, an
        // accented letter, then a letter taken back.
        const long milieu = Envoie(B::SCI_POSITIONFROMLINE, 1) + static_cast<long>(ligne.find(' ', ligne.size() / 2));
        Envoie(B::SCI_GOTOPOS, static_cast<unsigned long>(milieu));
        editeur->setFocus();
        QTest::keyClicks(editeur.get(), QStringLiteral("ab  "));
        QTest::sendKeyEvent(QTest::Click, editeur.get(), Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
        QTest::keyClick(editeur.get(), Qt::Key_Backspace);
        editeur->viewport()->repaint();
        std::string attendu = texte;
        attendu.insert(static_cast<std::size_t>(milieu), "ab  ");
        QCOMPARE(Texte(), attendu);
        // Undone, the text is the loaded one, byte for byte.
        while (editeur->isUndoAvailable())
            editeur->undo();
        QCOMPARE(Texte(), texte);
        QVERIFY(!editeur->isModified());
    }

    // A big text handed over and given back a slice at a time comes out
    // byte for byte, whatever falls on the cut between two slices: a
    // character of two, three or four bytes, a CR LF pair; and from the
    // byte after a signature.
    void chargeParTranchesOctetsIntacts_data()
    {
        QTest::addColumn<QByteArray>("morceau");
        QTest::addColumn<int>("debut");
        QTest::newRow("é") << QByteArray("\xC3\xA9") << 0;
        QTest::newRow("€") << QByteArray("\xE2\x82\xAC") << 0;
        QTest::newRow("😀") << QByteArray("\xF0\x9F\x98\x80") << 0;
        QTest::newRow("CR LF") << QByteArray("\r\n") << 0;
        QTest::newRow("après la signature") << QByteArray("\r\n") << 3;
    }
    void chargeParTranchesOctetsIntacts()
    {
        QFETCH(QByteArray, morceau);
        QFETCH(int, debut);
        const std::size_t tranche = EditeurTexte::TrancheChargement;
        for (qsizetype decalage = 0; decalage <= morceau.size(); ++decalage) {
            // The piece starts decalage bytes before the cut.
            std::string texte = std::string(static_cast<std::size_t>(debut), 'S') +
                                std::string(tranche - static_cast<std::size_t>(decalage), 'a');
            texte += morceau.toStdString();
            texte += "fin\r\nsuite";
            std::string attendu = texte.substr(static_cast<std::size_t>(debut));
            editeur->ChargeEtLibere(std::move(texte), static_cast<std::size_t>(debut));
            QVERIFY2(Texte() == attendu, qPrintable(QStringLiteral("décalage %1").arg(decalage)));
            QCOMPARE(Envoie(B::SCI_GETLINECOUNT), 1L + static_cast<long>(std::count(attendu.begin(), attendu.end(), '\n')));
        }
    }

    // A text grown past the room it was loaded with comes out byte for
    // byte, and undone is the loaded text again: grown in one insertion or
    // in several, at its start, inside or at its end, with the gap at its
    // end, inside it or at its start when it grows (a removal puts it where
    // it was made).
    void agrandiAuDelaDeLaReserve_data()
    {
        QTest::addColumn<double>("ou");
        QTest::addColumn<int>("fois");
        QTest::addColumn<int>("octets");
        QTest::addColumn<double>("ouRetrait");
        QTest::addColumn<int>("retire");
        QTest::newRow("début, d'un coup") << 0.0 << 1 << 40000 << 0.0 << 0;
        QTest::newRow("milieu, d'un coup") << 0.5 << 1 << 40000 << 0.0 << 0;
        QTest::newRow("fin, d'un coup") << 1.0 << 1 << 40000 << 0.0 << 0;
        QTest::newRow("milieu, par morceaux") << 0.5 << 40 << 1500 << 0.0 << 0;
        QTest::newRow("fin, par morceaux") << 1.0 << 40 << 1500 << 0.0 << 0;
        QTest::newRow("milieu, après un retrait au milieu") << 0.5 << 3 << 20000 << 0.5 << 6000;
        QTest::newRow("fin, après un retrait au début") << 1.0 << 1 << 40000 << 0.0 << 3;
    }
    void agrandiAuDelaDeLaReserve()
    {
        QFETCH(double, ou);
        QFETCH(int, fois);
        QFETCH(int, octets);
        QFETCH(double, ouRetrait);
        QFETCH(int, retire);
        // The start of the character at that fraction of the text, from its
        // first byte to its end.
        const auto coupe = [](const std::string& t, double fraction) {
            std::size_t p = static_cast<std::size_t>(fraction * static_cast<double>(t.size()));
            while (p > 0 && p < t.size() && (static_cast<unsigned char>(t[p]) & 0xC0) == 0x80)
                --p;
            return p;
        };
        const std::string texte = "début\r\n" + LigneDeMots(20000) + "\r\nfin";
        editeur->Charge(texte);
        std::string attendu = texte;
        Envoie(B::SCI_BEGINUNDOACTION);
        if (retire > 0) {
            const std::size_t r = std::min(coupe(texte, ouRetrait), texte.size() - static_cast<std::size_t>(retire));
            Envoie(B::SCI_DELETERANGE, static_cast<unsigned long>(r), retire);
            attendu.erase(r, static_cast<std::size_t>(retire));
        }
        std::size_t position = coupe(attendu, ou);
        for (int i = 0; i < fois; ++i) {
            const std::string morceau = LigneDeMots(static_cast<std::size_t>(octets)) + "\r\n" + std::to_string(i);
            editeur->SendScintilla(B::SCI_INSERTTEXT, static_cast<unsigned long>(position), morceau.c_str());
            attendu.insert(position, morceau);
            position += morceau.size();
            editeur->viewport()->repaint();
        }
        Envoie(B::SCI_ENDUNDOACTION);
        QCOMPARE(Texte(), attendu);
        QCOMPARE(Envoie(B::SCI_GETLINECOUNT), 1L + static_cast<long>(std::count(attendu.begin(), attendu.end(), '\n')));
        editeur->undo();
        QCOMPARE(Texte(), texte);
    }

    void frappeSansRestylerLaLigne()
    {
        // A loaded text keeps no style byte, and a typed character leaves
        // the editor knowing that everything is styled: the next paint does
        // not lay the line out again.
        const std::string ligne = LigneDeMots(20000);
        editeur->Charge(ligne);
        QVERIFY(Envoie(B::SCI_GETDOCUMENTOPTIONS) & B::SC_DOCUMENTOPTION_STYLES_NONE);
        editeur->viewport()->repaint();
        QCOMPARE(Envoie(B::SCI_GETENDSTYLED), static_cast<long>(ligne.size()));
        Envoie(B::SCI_GOTOPOS, 10);
        editeur->setFocus();
        QTest::keyClicks(editeur.get(), QStringLiteral("a "));
        QCOMPARE(Envoie(B::SCI_GETENDSTYLED), static_cast<long>(ligne.size()) + 2);
    }

    // A line long enough to be laid out and wrapped a slice at a time, as
    // it is shown and then in idle time, and changed meanwhile, wraps into
    // the rows it gets laid out whole in one go, measured. The editor lays a
    // line out whole when it shows line ends; the last line has none, so
    // both editors hold the same characters.
    void enroulementParTranchesCommeEntier_data()
    {
        QTest::addColumn<QByteArray>("ligne");
        QTest::addColumn<QString>("changement");
        // The editor's own font has a fixed pitch; another has not, and its
        // characters are all measured.
        QTest::addColumn<QString>("police");
        const QByteArray mots = QByteArray::fromStdString(LigneDeMots(320 * 1024));
        QByteArray motSansFin;
        while (motSansFin.size() < 300 * 1024)
            motSansFin += "abcdéfgh";
        motSansFin += " fin de la ligne";
        QByteArray controles;
        while (controles.size() < 300 * 1024)
            controles += "mot\tà\x01" "b \xff\xfe  \xc2\x85" "fin ";
        QTest::newRow("mots") << mots << QString() << QString();
        QTest::newRow("un seul mot") << motSansFin << QString() << QString();
        QTest::newRow("tabulations, contrôles, octets non UTF-8") << controles << QString() << QString();
        QTest::newRow("frappe au milieu") << mots << QStringLiteral("milieu") << QString();
        QTest::newRow("frappe au début") << mots << QStringLiteral("debut") << QString();
        QTest::newRow("frappe à la fin") << mots << QStringLiteral("fin") << QString();
        QTest::newRow("coupée puis recollée") << mots << QStringLiteral("coupee") << QString();
        QTest::newRow("début effacé") << mots << QStringLiteral("efface") << QString();
        QTest::newRow("police proportionnelle") << mots << QString() << QStringLiteral("DejaVu Sans");
        QTest::newRow("police proportionnelle, contrôles") << controles << QStringLiteral("milieu") << QStringLiteral("DejaVu Sans");
    }
    void enroulementParTranchesCommeEntier()
    {
        QFETCH(QByteArray, ligne);
        QFETCH(QString, changement);
        QFETCH(QString, police);
        const std::unique_ptr<EditeurTexte> mesure = EditeurQuiMesure();
        EditeurTexte& entier = *mesure;
        if (!police.isEmpty()) {
            for (EditeurTexte* e : {editeur.get(), &entier})
                e->setFont(QFont(police, 11));
        }
        entier.SendScintilla(B::SCI_SETVIEWEOL, 1L);
        QVERIFY(QTest::qWaitForWindowExposed(&entier));
        const std::string texte = "avant\r\n" + ligne.toStdString();
        for (EditeurTexte* e : {editeur.get(), &entier}) {
            e->Charge(texte);
            e->viewport()->repaint();
            if (!police.isEmpty())
                QVERIFY(e->SendScintilla(B::SCI_TEXTWIDTH, static_cast<uintptr_t>(0), "iiii") < e->SendScintilla(B::SCI_TEXTWIDTH, static_cast<uintptr_t>(0), "MMMM"));
        }
        const auto change = [&](EditeurTexte& e) {
            const unsigned long debut = static_cast<unsigned long>(e.SendScintilla(B::SCI_POSITIONFROMLINE, 1UL));
            const unsigned long milieu = debut + static_cast<unsigned long>(ligne.size() / 2);
            if (changement == QLatin1String("milieu") || changement == QLatin1String("debut")) {
                e.SendScintilla(B::SCI_GOTOPOS, changement == QLatin1String("debut") ? debut + 3 : milieu);
                e.setFocus();
                QTest::keyClicks(&e, QStringLiteral("xy z"));
                QTest::sendKeyEvent(QTest::Click, &e, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
            } else if (changement == QLatin1String("fin")) {
                e.SendScintilla(B::SCI_DOCUMENTEND);
                e.setFocus();
                QTest::keyClicks(&e, QStringLiteral(" suite"));
            } else if (changement == QLatin1String("coupee")) {
                e.SendScintilla(B::SCI_INSERTTEXT, milieu, "\r\n");
                e.viewport()->repaint();
                e.undo();
            } else if (changement == QLatin1String("efface")) {
                e.SendScintilla(B::SCI_DELETERANGE, debut, 1000L);
            }
        };
        // Laid out whole, positions are counted in floats from the start of
        // the line: past 2^18 pixels they lose fractions of a pixel, and a
        // character that ends within that fraction of the edge of a row may
        // fit there laid out whole and not in slices. In the editor's own
        // font no character of these lines ends that close to an edge; in
        // the proportional one one does, so its rows are compared only where
        // laying out whole stays exact.
        const bool exacte = police.isEmpty();
        const auto rangees = [&](EditeurTexte& e) {
            Rangees r;
            const long debut = e.SendScintilla(B::SCI_POSITIONFROMLINE, 1UL);
            const long fin = exacte ? e.SendScintilla(B::SCI_GETLENGTH) : debut + 12 * 1024;
            r.total = exacte ? e.SendScintilla(B::SCI_VISIBLEFROMDOCLINE, 2UL) : 0;
            for (long p = debut; p < fin + 997; p += 997) {
                const long q = std::min(fin, e.SendScintilla(B::SCI_POSITIONBEFORE, static_cast<unsigned long>(p + 1)));
                r.positions.push_back(q);
                r.points.emplace_back(e.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, q),
                                      e.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, q));
            }
            return r;
        };
        // Changed right after it appears, before it is wrapped to its end.
        change(*editeur);
        change(entier);
        QCOMPARE(Texte(), std::string(entier.Texte()));
        QVERIFY(entier.SendScintilla(B::SCI_WRAPCOUNT, 1UL) > 1000);
        // Wrapped to its end in idle time: as many rows as laid out whole.
        if (exacte)
            QTRY_COMPARE_WITH_TIMEOUT(Envoie(B::SCI_VISIBLEFROMDOCLINE, 2UL), entier.SendScintilla(B::SCI_VISIBLEFROMDOCLINE, 2UL), 20000);
        // The vertical scroll bar may have appeared meanwhile: an editor
        // wraps again for the narrower text only once it is painted or idle,
        // and both counts may agree before that. Each is painted so that
        // both are measured at the width they now have.
        for (EditeurTexte* e : {editeur.get(), &entier})
            e->viewport()->repaint();
        if (exacte)
            QTRY_COMPARE_WITH_TIMEOUT(Envoie(B::SCI_VISIBLEFROMDOCLINE, 2UL), entier.SendScintilla(B::SCI_VISIBLEFROMDOCLINE, 2UL), 20000);
        const Rangees parTranches = rangees(*editeur);
        const Rangees attendues = rangees(entier);
        QCOMPARE(parTranches.total, attendues.total);
        QCOMPARE(parTranches.positions, attendues.positions);
        // The same rows; across them, the same x give or take the fraction
        // of a pixel lost laying out whole.
        QString ecart;
        for (std::size_t i = 0; i < attendues.points.size() && ecart.isEmpty(); ++i) {
            if (parTranches.points[i].first != attendues.points[i].first ||
                std::abs(parTranches.points[i].second - attendues.points[i].second) > 1)
                ecart = QStringLiteral("octet %1 : rangée %2, x %3 au lieu de rangée %4, x %5")
                            .arg(attendues.positions[i])
                            .arg(parTranches.points[i].first)
                            .arg(parTranches.points[i].second)
                            .arg(attendues.points[i].first)
                            .arg(attendues.points[i].second);
        }
        QVERIFY2(ecart.isEmpty(), qPrintable(ecart));
    }

    // Ordinary lines are wrapped from the advances the font tells, and
    // measured only where a character needs it. An editor told to keep no
    // measures measures every character: both wrap every line into as many
    // rows, and draw the rows shown at the same x.
    void enroulementCompteCommeMesure_data()
    {
        QTest::addColumn<QByteArray>("motif");
        QTest::addColumn<QString>("police");
        QTest::addColumn<QString>("changement");
        const QByteArray accents = "été garçon élève à côté où naïf Noël île ";
        QTest::newRow("accents") << accents << QString() << QString();
        QTest::newRow("œ") << QByteArray("cœur sœur œuvre Œdipe nœud ") << QString() << QString();
        QTest::newRow("tirets, euros, guillemets")
            << QByteArray("« voilà » — 12 € … ‘un’ “deux” – fin ") << QString() << QString();
        QTest::newRow("emoji") << QByteArray("mot 😀 fin 👍🏽 et ✈️ ") << QString() << QString();
        QTest::newRow("tabulations") << QByteArray("a\tbc\tdéf\t\tfin ") << QString() << QString();
        QTest::newRow("contrôles") << QByteArray("a\x01" "b\x7f" "c\xc2\x85" "d \x1b" "e ") << QString() << QString();
        QTest::newRow("octets non UTF-8") << QByteArray("a\xff" "b\xfe\xc3" "(c \xe2\x82" "d é ") << QString() << QString();
        QTest::newRow("police proportionnelle") << accents << QStringLiteral("DejaVu Sans") << QString();
        QTest::newRow("barre de défilement en cours") << accents << QString() << QStringLiteral("barre");
        QTest::newRow("changement de police") << accents << QString() << QStringLiteral("police");
        // Right-to-left words are drawn by the font as runs that take their
        // neighbours along (digits, spaces), so no position of such a line
        // can be found without the rest of it.
        QTest::newRow("hébreu, chiffres") << QByteArray("abc שלום 123 def ") << QString() << QString();
        QTest::newRow("arabe, chiffres") << QByteArray("مرحبا 2024 بكم ") << QString() << QString();
        QTest::newRow("contrôles bidirectionnels")
            << QByteArray("a\u200Fb c\u202Edef\u202C g\u2067hi\u2069 j\u200Ek ") << QString() << QString();
        // What joins the character before it or changes how it is drawn,
        // and what draws nothing (U+FEFF the surface even drops where the
        // text it measures begins).
        QTest::newRow("accent combinant") << QByteArray("cafe\u0301 e\u0301te\u0300 ") << QString() << QString();
        QTest::newRow("U+200B") << QByteArray("mot\u200Bmot\u200B fin\u200B😀 ") << QString() << QString();
        QTest::newRow("U+200D") << QByteArray("a\u200Db ↔\u200D↔ 😀\u200D😀 ") << QString() << QString();
        QTest::newRow("U+FEFF") << QByteArray("mot\uFEFFmot x\uFEFF😀 \uFEFFfin ") << QString() << QString();
        QTest::newRow("↔ U+FE0F") << QByteArray("↔\uFE0F ↔ a↔\uFE0Fb ") << QString() << QString();
    }
    void enroulementCompteCommeMesure()
    {
        QFETCH(QByteArray, motif);
        QFETCH(QString, police);
        QFETCH(QString, changement);
        const std::unique_ptr<EditeurTexte> reference = EditeurQuiMesure();
        EditeurTexte& mesure = *reference;
        QVERIFY(QTest::qWaitForWindowExposed(&mesure));
        const std::vector<EditeurTexte*> editeurs = {editeur.get(), &mesure};
        for (EditeurTexte* e : editeurs) {
            if (!police.isEmpty())
                e->setFont(QFont(police, 11));
            // Whichever has the focus, neither picture shows a caret.
            e->SendScintilla(B::SCI_SETCARETSTYLE, static_cast<long>(B::CARETSTYLE_INVISIBLE));
        }
        // How many characters of "x" a row holds, give or take the scroll
        // bar: lines of the pattern and of "x" are made at that length and
        // around it.
        const long largeurX = editeur->SendScintilla(B::SCI_TEXTWIDTH, static_cast<uintptr_t>(0), "x");
        long marges = Envoie(B::SCI_GETMARGINLEFT) + Envoie(B::SCI_GETMARGINRIGHT);
        for (unsigned long m = 0; m < 5; ++m)
            marges += Envoie(B::SCI_GETMARGINWIDTHN, m);
        const long colonnes = (editeur->viewport()->width() - marges) / largeurX;
        QVERIFY(colonnes > 20);
        // Whole characters of the pattern, repeated up to n of them.
        const QString motifTexte = QString::fromUtf8(motif);
        QVERIFY(motifTexte.size() > 0);
        const auto debutDe = [&](long n) {
            QByteArray ligne;
            int caracteres = 0;
            for (int i = 0; caracteres < n; i = (i + 1) % motif.size()) {
                // A byte at a time, so that bytes that are not UTF-8 stay.
                ligne += motif[i];
                if ((static_cast<unsigned char>(motif[i]) & 0xC0) != 0x80)
                    ++caracteres;
            }
            return ligne;
        };
        std::string texte;
        const auto ajoute = [&](const QByteArray& ligne) {
            if (!texte.empty())
                texte += "\r\n";
            texte += ligne.toStdString();
        };
        if (changement == QLatin1String("barre")) {
            // Shorter than the editor until its lines are wrapped: the
            // scroll bar appears meanwhile, and the rows narrow.
            for (long k = 0; k < 8; ++k) {
                ajoute(QByteArray(colonnes - 1 - k % 2, 'x'));
                ajoute(debutDe(colonnes + colonnes / 2 + k));
            }
        } else {
            for (int tour = 0; tour < 6; ++tour) {
                for (long d = -3; d <= 3; ++d) {
                    ajoute(debutDe(colonnes + d));
                    ajoute(QByteArray(colonnes + d, 'x'));
                    ajoute(debutDe(2 * colonnes + d + tour));
                }
                ajoute(debutDe(7 * colonnes + tour));
                ajoute(debutDe(tour + 1));
                ajoute(QByteArray());
            }
        }
        const auto attendsEnroulement = [&]() {
            for (int i = 0; i < 4; ++i) {
                QTest::qWait(20);
                for (EditeurTexte* e : editeurs)
                    e->viewport()->repaint();
            }
        };
        for (EditeurTexte* e : editeurs)
            e->Charge(texte);
        attendsEnroulement();
        if (changement == QLatin1String("police")) {
            for (EditeurTexte* e : editeurs)
                e->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 13));
            attendsEnroulement();
        }
        QCOMPARE(mesure.Texte(), std::string_view(texte));
        const long lignes = Envoie(B::SCI_GETLINECOUNT);
        const auto rangeesParLigne = [&](EditeurTexte& e) {
            std::vector<long> r;
            for (long l = 0; l < lignes; ++l)
                r.push_back(e.SendScintilla(B::SCI_WRAPCOUNT, static_cast<unsigned long>(l)));
            return r;
        };
        const std::vector<long> rangees = rangeesParLigne(mesure);
        QCOMPARE(rangeesParLigne(*editeur), rangees);
        // Not all on one row each: the lines around the width did wrap;
        // and, but where the scroll bar narrowed every row, not all wrapped.
        QVERIFY(std::count(rangees.begin(), rangees.end(), 1L) < lignes);
        if (changement == QLatin1String("barre"))
            QVERIFY(editeur->verticalScrollBar()->isVisible());
        else
            QVERIFY(std::count(rangees.begin(), rangees.end(), 1L) > 0);
        // The x and the row of every character on screen, at the top and
        // scrolled to the middle.
        for (const long premiere : {0L, lignes / 2}) {
            for (EditeurTexte* e : editeurs) {
                e->SendScintilla(B::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(e->SendScintilla(B::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(premiere))));
                e->viewport()->repaint();
            }
            const auto points = [&](EditeurTexte& e) {
                std::vector<std::pair<long, long>> p;
                const long debut = e.SendScintilla(B::SCI_POSITIONFROMLINE, static_cast<unsigned long>(premiere));
                const long fin = e.SendScintilla(B::SCI_POSITIONFROMPOINT, static_cast<unsigned long>(e.viewport()->width() - 1), static_cast<long>(e.viewport()->height() - 1));
                for (long q = debut; q <= fin; q = e.SendScintilla(B::SCI_POSITIONAFTER, static_cast<unsigned long>(q))) {
                    p.emplace_back(e.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, q), e.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, q));
                    if (q == e.SendScintilla(B::SCI_GETLENGTH))
                        break;
                }
                return p;
            };
            const auto attendus = points(mesure);
            QVERIFY(attendus.size() > static_cast<std::size_t>(colonnes));
            QCOMPARE(points(*editeur), attendus);
            // The editor tells x in whole pixels and positions have
            // fractions: a row or a piece of text drawn from a fraction
            // apart shows in the picture.
            QCOMPARE(Image(*editeur), Image(mesure));
        }
    }

    void finDUneLigneEnormeCommeSonDebut()
    {
        // Every row of this line is the same, so its last rows must look
        // like its first: far into a line of megabytes, positions counted
        // from its start would have lost whole pixels, and its words would
        // be drawn over each other. Its first rows, shown again once their
        // layout has gone back to the system, look as they did.
        std::string ligne;
        while (ligne.size() < 16 * 1024 * 1024)
            ligne += "àéç ";
        Envoie(B::SCI_SETCARETPERIOD, 0);
        editeur->Charge(ligne);
        const QImage debut = Image();
        const int hauteur = static_cast<int>(Envoie(B::SCI_TEXTHEIGHT, 0));
        Envoie(B::SCI_DOCUMENTEND);
        const QImage fin = Image();
        const int yDerniere = static_cast<int>(Envoie(B::SCI_POINTYFROMPOSITION, 0, static_cast<long>(ligne.size())));
        QVERIFY(yDerniere >= 2 * hauteur);
        // The caret is on the first row of one picture and the last of the other.
        QCOMPARE(fin.copy(0, yDerniere - hauteur, fin.width(), hauteur), debut.copy(0, hauteur, debut.width(), hauteur));
        // Rows 0.7 MiB in, whose layout has gone back to the system since
        // the line was wrapped to its end, and the first ones again.
        const long rangee = Envoie(B::SCI_WRAPCOUNT, 0UL) * 11 / 256;
        Envoie(B::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(rangee));
        const QImage milieu = Image();
        QCOMPARE(milieu.copy(0, 0, milieu.width(), 3 * hauteur), debut.copy(0, hauteur, debut.width(), 3 * hauteur));
        Envoie(B::SCI_DOCUMENTSTART);
        QCOMPARE(Image(), debut);
    }

    // A line of many slices keeps the layout of a few of them only, the
    // ones shown and asked about; the others are laid out again when they
    // are needed. Walked through by keys, clicks, a selection, a change and
    // scrolling, it answers as an editor that lays it out whole: the same
    // positions, rows and x. Its words are all counted, in the editor's
    // fixed-pitch font: laid out whole, a line of a mebibyte keeps its x
    // within half a pixel, so both editors wrap it alike.
    void ligneEnormeCommeEntiere_data()
    {
        QTest::addColumn<QString>("parcours");
        QTest::newRow("touches") << QStringLiteral("touches");
        QTest::newRow("clics") << QStringLiteral("clics");
        QTest::newRow("sélection") << QStringLiteral("selection");
        QTest::newRow("frappe au milieu puis annulation") << QStringLiteral("frappe");
        QTest::newRow("défilement jusqu'à la fin et retour") << QStringLiteral("defilement");
    }
    void ligneEnormeCommeEntiere()
    {
        QFETCH(QString, parcours);
        const std::string ligne = LigneDeMots(1280 * 1024, false);
        const std::string texte = "avant\r\n" + ligne;
        EditeurTexte entier;
        entier.resize(editeur->size());
        entier.SendScintilla(B::SCI_SETVIEWEOL, 1L);
        entier.show();
        QVERIFY(QTest::qWaitForWindowExposed(&entier));
        const std::vector<EditeurTexte*> editeurs{editeur.get(), &entier};
        // The caret on the line from the start: the editor keeps the
        // caret's line in a layout of its own.
        for (EditeurTexte* e : editeurs) {
            e->SendScintilla(B::SCI_SETCARETPERIOD, 0UL);
            e->Charge(texte);
            e->SendScintilla(B::SCI_GOTOLINE, 1UL);
            e->viewport()->repaint();
        }
        const auto rangeesFinales = [&] {
            for (EditeurTexte* e : editeurs)
                e->viewport()->repaint();
            QTRY_COMPARE_WITH_TIMEOUT(Envoie(B::SCI_VISIBLEFROMDOCLINE, 2UL), entier.SendScintilla(B::SCI_VISIBLEFROMDOCLINE, 2UL), 20000);
        };
        rangeesFinales();
        const long debut = Envoie(B::SCI_POSITIONFROMLINE, 1UL);
        const long fin = Envoie(B::SCI_GETLENGTH);
        const long rangees = Envoie(B::SCI_VISIBLEFROMDOCLINE, 2UL);
        QVERIFY(rangees > 10000);

        // Where each editor has its caret and anchor, and the caret's point.
        const auto memes = [&](const char* quoi) {
            const auto etat = [](EditeurTexte& e) {
                const long p = e.SendScintilla(B::SCI_GETCURRENTPOS);
                return std::vector<long>{p, e.SendScintilla(B::SCI_GETANCHOR), e.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, p),
                                         e.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, p)};
            };
            const std::vector<long> a = etat(*editeur);
            const std::vector<long> b = etat(entier);
            const bool egal = a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && std::abs(a[3] - b[3]) <= 1;
            if (!egal)
                qWarning("%s : position %ld ancre %ld y %ld x %ld au lieu de %ld %ld %ld %ld", quoi, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
            return egal;
        };
        const auto touche = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            for (EditeurTexte* e : editeurs) {
                e->setFocus();
                QTest::keyClick(e, k, m);
            }
        };
        // Pages down to the end of the line, a few moves there, pages back
        // up to its start; with Shift, the same selects.
        const auto allerRetour = [&](Qt::KeyboardModifiers m) {
            for (EditeurTexte* e : editeurs)
                e->SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(debut));
            for (int i = 0; Envoie(B::SCI_GETCURRENTPOS) < fin; ++i) {
                QVERIFY(i < 4 * rangees);
                touche(Qt::Key_PageDown, m);
                QVERIFY(memes("page suivante"));
            }
            for (const Qt::Key k : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up}) {
                touche(k, m);
                QVERIFY(memes("déplacement à la fin"));
            }
            while (Envoie(B::SCI_GETCURRENTPOS) > debut) {
                touche(Qt::Key_PageUp, m);
                QVERIFY(memes("page précédente"));
            }
        };
        // The row of each editor at a fraction of the line, shown at the top.
        const auto montre = [&](double fraction) {
            const long rangee = 1 + static_cast<long>(fraction * static_cast<double>(rangees - 2));
            for (EditeurTexte* e : editeurs) {
                e->SendScintilla(B::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(rangee));
                e->viewport()->repaint();
            }
        };
        const std::vector<double> aller{0.0, 0.13, 0.5, 0.77, 0.99, 1.0};

        if (parcours == QLatin1String("touches")) {
            allerRetour(Qt::NoModifier);
        } else if (parcours == QLatin1String("selection")) {
            allerRetour(Qt::ShiftModifier);
            for (EditeurTexte* e : editeurs) {
                e->SendScintilla(B::SCI_SETSEL, static_cast<unsigned long>(debut), fin);
                e->viewport()->repaint();
            }
            QVERIFY(memes("tout sélectionné"));
        } else if (parcours == QLatin1String("clics")) {
            // On a character's first quarter, well away from where a click
            // goes to the next position: there, laid out whole, the
            // fractions of a pixel lost would decide.
            const long hauteur = Envoie(B::SCI_TEXTHEIGHT, 0UL);
            const double largeur = static_cast<double>(editeur->SendScintilla(B::SCI_TEXTWIDTH, static_cast<uintptr_t>(0), "mmmmmmmmmm")) / 10;
            const long gauche = entier.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, entier.SendScintilla(B::SCI_POSITIONFROMLINE, 1UL));
            std::vector<double> fractions = aller;
            fractions.insert(fractions.end(), aller.rbegin(), aller.rend());
            for (const double f : fractions) {
                montre(f);
                std::vector<QPoint> points;
                for (const auto& [rangee, colonne] : {std::pair{0, 0}, std::pair{7, 31}, std::pair{15, 56}, std::pair{22, 12}})
                    points.emplace_back(gauche + static_cast<int>((colonne + 0.25) * largeur), static_cast<int>(rangee * hauteur + hauteur / 2));
                for (const QPoint point : points) {
                    for (EditeurTexte* e : editeurs)
                        QTest::mouseClick(e->viewport(), Qt::LeftButton, Qt::NoModifier, point);
                    QVERIFY(memes(qPrintable(QStringLiteral("clic à %1 de la ligne").arg(f))));
                }
            }
        } else if (parcours == QLatin1String("frappe")) {
            // Changed where nothing is shown, where its layout was let go,
            // then typed into there.
            const long milieu = debut + static_cast<long>(ligne.find(' ', ligne.size() / 2));
            for (EditeurTexte* e : editeurs) {
                e->SendScintilla(B::SCI_INSERTTEXT, static_cast<unsigned long>(milieu), "mot ");
                e->viewport()->repaint();
            }
            rangeesFinales();
            for (EditeurTexte* e : editeurs)
                e->SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(milieu));
            for (const Qt::Key k : {Qt::Key_X, Qt::Key_Y, Qt::Key_Space, Qt::Key_Z, Qt::Key_Backspace, Qt::Key_Space}) {
                touche(k);
                QVERIFY(memes("frappe"));
            }
            for (EditeurTexte* e : editeurs) {
                while (e->isUndoAvailable())
                    e->undo();
            }
            QCOMPARE(Texte(), texte);
            QVERIFY(memes("annulation"));
        } else {
            // What the first rows look like, before their slices are let go
            // and after they are laid out again.
            montre(0.0);
            const QImage haut = Image();
            montre(0.5);
            const QImage milieu = Image();
            montre(1.0);
            montre(0.5);
            QCOMPARE(Image(), milieu);
            montre(0.0);
            QCOMPARE(Image(), haut);
        }

        // The whole line, rows and x, after the walk: wrapped to its end,
        // then from its start, laid out again.
        rangeesFinales();
        QCOMPARE(Envoie(B::SCI_WRAPCOUNT, 1UL), entier.SendScintilla(B::SCI_WRAPCOUNT, 1UL));
        for (long p = debut; p < fin; p += 4099) {
            const unsigned long q = static_cast<unsigned long>(Envoie(B::SCI_POSITIONBEFORE, static_cast<unsigned long>(p + 1)));
            QCOMPARE(Envoie(B::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(q)) - Envoie(B::SCI_POINTYFROMPOSITION, 0UL, debut),
                     entier.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(q)) -
                         entier.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, debut));
            QVERIFY(std::abs(Envoie(B::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(q)) -
                             entier.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(q))) <= 1);
        }
    }

    void chaqueTexteGardeLesReglages()
    {
        std::string mots(256, '\0');
        mots.resize(static_cast<std::size_t>(editeur->SendScintilla(B::SCI_GETWORDCHARS, 0UL, static_cast<void*>(mots.data()))));
        for (const std::string& texte : {std::string("court\r\ntexte"), LigneDeMots(6000), std::string()}) {
            editeur->Charge(texte);
            QCOMPARE(Envoie(B::SCI_GETCODEPAGE), static_cast<long>(B::SC_CP_UTF8));
            // New breaks: the text's own kind, the system's without any.
            const bool crLf = texte.find('\n') != std::string::npos ||
                              esd::plateforme::FinDeLigneNative == esd::FinDeLigne::CrLf;
            QCOMPARE(Envoie(B::SCI_GETEOLMODE), static_cast<long>(crLf ? B::SC_EOL_CRLF : B::SC_EOL_LF));
            QCOMPARE(Envoie(B::SCI_GETWRAPMODE), static_cast<long>(B::SC_WRAP_WHITESPACE));
            QCOMPARE(Envoie(B::SCI_GETLAYOUTCACHE), static_cast<long>(B::SC_CACHE_PAGE));
            QCOMPARE(Envoie(B::SCI_GETLEXER), static_cast<long>(B::SCLEX_CONTAINER));
            std::string apres(256, '\0');
            apres.resize(static_cast<std::size_t>(editeur->SendScintilla(B::SCI_GETWORDCHARS, 0UL, static_cast<void*>(apres.data()))));
            QCOMPARE(apres, mots);
            QVERIFY(!editeur->isUndoAvailable());
            QVERIFY(!editeur->isModified());
            QCOMPARE(Envoie(B::SCI_GETCURRENTPOS), 0L);
            QCOMPARE(Envoie(B::SCI_GETFIRSTVISIBLELINE), 0L);
            // Enter makes that break, at the end of the text.
            Envoie(B::SCI_DOCUMENTEND);
            editeur->setFocus();
            QTest::keyClick(editeur.get(), Qt::Key_Return);
            QCOMPARE(Texte(), texte + (crLf ? "\r\n" : "\n"));
        }
    }

    // The editor's context menu speaks French like the menus of every
    // other field, in Qt's own French words, on both systems.
    void menuContextuelEnFrancais()
    {
        editeur->Charge("du texte");
        editeur->selectAll();
        const std::unique_ptr<QMenu> menu(editeur->createStandardContextMenu());
        QVERIFY(menu);
        QStringList textes;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator())
                textes << a->text();
        QCOMPARE(textes, (QStringList{QStringLiteral("&Annuler"), QStringLiteral("&Rétablir"), QStringLiteral("Co&uper"),
                                      QStringLiteral("Cop&ier"), QStringLiteral("Co&ller"), QStringLiteral("Supprimer"),
                                      QStringLiteral("Tout sélectionner")}));
    }

    void interfaceAccessible()
    {
        // é, CR LF, a b, CR LF, a character outside the BMP (two UTF-16
        // units), z.
        editeur->Charge("\xC3\xA9\r\nab\r\n\xF0\x9F\x98\x80z");
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(editeur.get());
        QVERIFY(i);
        QCOMPARE(i->role(), QAccessible::EditableText);
        QCOMPARE(i->text(QAccessible::Name), QStringLiteral("Texte"));
        QVERIFY(i->state().editable);
        QVERIFY(i->state().multiLine);
        QAccessibleTextInterface* t = i->textInterface();
        QVERIFY(t);
        QCOMPARE(t->characterCount(), 10);
        QCOMPARE(t->text(0, 1), QStringLiteral("é"));
        QCOMPARE(t->text(3, 5), QStringLiteral("ab"));
        QCOMPARE(t->text(7, 10), QString::fromUtf8("\xF0\x9F\x98\x80z"));
        t->setCursorPosition(5);
        QCOMPARE(Envoie(B::SCI_GETCURRENTPOS), 6L);
        QCOMPARE(t->cursorPosition(), 5);
        t->setCursorPosition(9);
        QCOMPARE(Envoie(B::SCI_GETCURRENTPOS), 12L);

        t->setSelection(0, 3, 5);
        QCOMPARE(t->selectionCount(), 1);
        int debut = -1, fin = -1;
        t->selection(0, &debut, &fin);
        QCOMPARE(debut, 3);
        QCOMPARE(fin, 5);
        QCOMPARE(Envoie(B::SCI_GETSELECTIONSTART), 4L);
        QCOMPARE(Envoie(B::SCI_GETSELECTIONEND), 6L);
        t->removeSelection(0);
        QCOMPARE(t->selectionCount(), 0);

        QCOMPARE(t->textAtOffset(4, QAccessible::WordBoundary, &debut, &fin), QStringLiteral("ab"));
        QCOMPARE(debut, 3);
        QCOMPARE(fin, 5);
        QCOMPARE(t->textAtOffset(4, QAccessible::CharBoundary, &debut, &fin), QStringLiteral("b"));
        QCOMPARE(t->textAtOffset(0, QAccessible::NoBoundary, &debut, &fin), QString::fromStdString(Texte()));

        editeur->viewport()->repaint();
        const QRect r = t->characterRect(3);
        QVERIFY(r.width() > 0 && r.height() > 0);
        QCOMPARE(t->offsetAtPoint(r.center()), 3);

        QAccessibleEditableTextInterface* e = i->editableTextInterface();
        QVERIFY(e);
        e->insertText(3, QStringLiteral("x\ny"));
        QCOMPARE(Texte(), std::string("\xC3\xA9\r\nx\r\nyab\r\n\xF0\x9F\x98\x80z"));
        e->deleteText(3, 7);
        QCOMPARE(Texte(), std::string("\xC3\xA9\r\nab\r\n\xF0\x9F\x98\x80z"));
        e->replaceText(7, 9, QStringLiteral("ç"));
        QCOMPARE(Texte(), std::string("\xC3\xA9\r\nab\r\n\xC3\xA7z"));
    }

    void changementsSignalesAvantSeulement()
    {
        editeur->Charge("\xC3\xA9t\xC3\xA9\r\nfin");
        editeur->setFocus();
        // Changes are reported before they happen (for the recovery journal,
        // and for an assistive technology when one listens, see
        // SuisAccessibilite), never once made: the editor component's own
        // handling of that counts characters from the start of the text.
        const long avant = static_cast<long>(B::SC_MOD_BEFOREINSERT | B::SC_MOD_BEFOREDELETE);
        QCOMPARE(Envoie(B::SCI_GETMODEVENTMASK), avant);
        QTest::keyClick(editeur.get(), Qt::Key_End);
        QTest::keyClicks(editeur.get(), QStringLiteral("s"));

        QAccessible::setActive(true);
        const long masque = Envoie(B::SCI_GETMODEVENTMASK);
        QTest::keyClicks(editeur.get(), QStringLiteral("!"));
        editeur->viewport()->repaint();
        QTest::keyClick(editeur.get(), Qt::Key_Backspace);
        editeur->viewport()->repaint();
        QAccessible::setActive(false);
        QCOMPARE(masque, avant);
        QCOMPARE(Envoie(B::SCI_GETMODEVENTMASK), avant);
        QCOMPARE(Texte(), std::string("\xC3\xA9t\xC3\xA9s\r\nfin"));
    }
};

PLUMEROL_TEST_MAIN(TestEditeur)
#include "test_editeur.moc"
