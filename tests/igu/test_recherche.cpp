// Find and replace: what a text and its options match, the box's next and
// previous, wrapping, its messages, replacing one and all, and its keys.
#include "outils.h"

#include "boiterecherche.h"
#include "recherche.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

using B = QsciScintillaBase;

// Two byte positions in the editor's text. The defaulted comparison looks at both, so a QCOMPARE
// on a Selection checks the start and the end at once.
struct Selection {
    long debut, fin;
    bool operator==(const Selection&) const = default;
};

}  // namespace

namespace QTest {
// QCOMPARE picks up this specialisation to print a failed Selection as "3-7". It has to stand in
// QTest's own namespace and come before the first comparison of two Selections, which is why the
// unnamed namespace is closed and opened again around it.
template <>
inline char* toString(const Selection& s)
{
    // QTest releases the text with delete[], hence a qstrdup copy and not a pointer into the
    // temporary QByteArray.
    return qstrdup(QByteArray::number(static_cast<qlonglong>(s.debut)) + "-" + QByteArray::number(static_cast<qlonglong>(s.fin)));
}
}  // namespace QTest

namespace {

// Asks for the start and the end, not the anchor and the caret, so the result is the same
// whichever way the selection was made. With nothing selected both are the caret's position, which
// suivantPrecedent relies on for a search that finds nothing.
Selection Selectionne(EditeurTexte* e)
{
    return {e->SendScintilla(B::SCI_GETSELECTIONSTART), e->SendScintilla(B::SCI_GETSELECTIONEND)};
}

// Lets a search started from the box run to its end.
bool AttendsFin(BoiteRecherche* b)
{
    // The wait runs the event loop, which lets a search that works in slices go on. It returns at
    // once when the search is already over, and false after 60 seconds, so callers put it in
    // QVERIFY.
    return QTest::qWaitFor([b] { return !b->EnCours(); }, 60000);
}

// "c" (case), "m" (whole word), "e" (expression), "b" (wrap) in a string.
OptionsRecherche Options(const QString& o)
{
    // The four values go in by position and are all booleans: two of them swapped would still
    // compile and set the wrong options. An empty string turns the four off, which means case
    // folded, parts of words accepted, plain text, no wrapping.
    return {o.contains(QLatin1Char('c')), o.contains(QLatin1Char('m')), o.contains(QLatin1Char('e')), o.contains(QLatin1Char('b'))};
}

// Sets the box's options from the same letters as Options, so that a row's string means the same
// to the box as to a Motif built directly. An option whose letter is missing is unchecked, not
// left as it was.
void Coche(BoiteRecherche* b, const QString& o)
{
    const OptionsRecherche v = Options(o);
    const QList<QCheckBox*> cases = b->findChildren<QCheckBox*>();
    for (QCheckBox* c : cases) {
        const QString t = c->text();
        // Check boxes are told apart by their captions, so a caption changed in the box must be
        // changed here too. One that matches none of the four is unchecked with a warning through
        // the comma expression, and the test goes on.
        c->setChecked(t == QStringLiteral("Respecter la casse")     ? v.Casse
                      : t == QStringLiteral("Mot entier")           ? v.MotEntier
                      : t == QStringLiteral("Expression régulière") ? v.Expression
                      : t == QStringLiteral("Boucler")              ? v.Boucler
                                                                    : (qWarning("unknown option %s", qPrintable(t)), false));
    }
}

// The whole caption must match, so that "Remplacer" does not pick "Remplacer tout". Gives nullptr
// when the box has no such button.
QPushButton* Bouton(QWidget* b, const QString& texte)
{
    for (QPushButton* p : b->findChildren<QPushButton*>())
        if (p->text() == texte)
            return p;
    return nullptr;
}

}  // namespace

// Tests at two levels. motif and remplacement call Motif on plain bytes, with no window; the
// others drive the box with keys and clicks and read the result from the editor, the caption, the
// box's message or the file. Searches begun from the box may still be running when the click
// returns, so those tests call AttendsFin before looking, except where the point is to act during
// the search.
class TestRecherche : public QObject {
    Q_OBJECT

    std::unique_ptr<EnvironnementTemporaire> env;

    // A window on a file of these bytes, active, its find box open.
    struct Essai {
        // Keeps the window alive for as long as the test uses the box, which is found among the
        // window's children.
        Fenetre w;
        // Stays null when the shortcut opened no box, so tests check it before using it.
        BoiteRecherche* boite = nullptr;
    };
    // Writes the bytes to texte.txt, opens that file from the command line, then opens the box
    // with the real shortcut. Tests that save read the same file name back from env.
    Essai Ouvre(const QByteArray& octets, bool remplacer = false)
    {
        const QString p = env->Fichier(QStringLiteral("texte.txt"), octets);
        Essai e{NouvelleFenetre({Octets(p)})};
        // A warning and not a QVERIFY, since that macro returns without a value and this function
        // returns an Essai. The window has to be active for Qt to deliver its shortcuts.
        if (!Active(e.w.f.get()))
            qWarning("window never active");
        // The editor's tab comes forward before the focus is set, because a widget on a hidden
        // page cannot take the focus.
        e.w.C<QTabWidget>("PageControl1")->setCurrentIndex(1);
        e.w.Memo()->setFocus();
        // Ctrl+H opens the box for replacing, Ctrl+F for finding.
        QTest::keyClick(e.w.Memo(), remplacer ? Qt::Key_H : Qt::Key_F, Qt::ControlModifier);
        e.boite = e.w.f->findChild<BoiteRecherche*>();
        return e;
    }

private Q_SLOTS:
    // QTest runs init before each data row, so a row starts with its own folder and sees no file
    // left by the one before.
    void init() { env = std::make_unique<EnvironnementTemporaire>(); }
    // Runs once the test function has returned, and so after its local windows are destroyed: they
    // do not outlive the environment they were opened in.
    void cleanup() { env.reset(); }

    // Matches as byte positions in the text.
    void motif_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("cherche");
        QTest::addColumn<QString>("options");
        // One flat list of pairs: {0, 3, 4, 7} is a match over bytes 0 to 3 and another over 4 to
        // 7, the ends not included.
        QTest::addColumn<QList<int>>("debuts");   // each match's start, then end
        QTest::newRow("octets") << QByteArray("abc abc ab") << "abc" << "c" << QList<int>{0, 3, 4, 7};
        QTest::newRow("octets, casse respectée") << QByteArray("Abc abc") << "abc" << "c" << QList<int>{4, 7};
        // É and é take two bytes in UTF-8, so a three-letter word is five bytes long and the
        // matches start at 0, 6 and 12.
        QTest::newRow("casse repliée, accents") << QByteArray("ÉTÉ été Été") << "été" << "" << QList<int>{0, 5, 6, 11, 12, 17};
        // The title-case, small and capital forms of one letter fold together, two bytes each.
        QTest::newRow("casse repliée, ǅ") << QByteArray("ǅ ǆ Ǆ") << "ǆ" << "" << QList<int>{0, 2, 3, 5, 6, 8};
        // Letters with accents, digits and the underscore all count as part of a word: "étés",
        // "été2" and "_été" are passed over, which leaves the words at 7 and 33.
        QTest::newRow("mot entier, lettres accentuées") << QByteArray("étés été têtu été2 _été été") << "été" << "cm"
                                                        << QList<int>{7, 12, 33, 38};
        QTest::newRow("expression, groupe") << QByteArray("a=1\r\nb=22") << "(\\w)=(\\d+)" << "ce" << QList<int>{0, 3, 5, 9};
        // An expression is matched line by line, so \s cannot take in the CR LF between b and c.
        QTest::newRow("jamais à travers une fin de ligne") << QByteArray("ab\r\ncd") << "b\\s*c" << "ce" << QList<int>{};
        // Plain text is looked for across the whole of the bytes, so it may hold a line break: b
        // is at 1, CR at 2, LF at 3, c at 4.
        QTest::newRow("octets à travers une fin de ligne") << QByteArray("ab\r\ncd") << "b\r\nc" << "c" << QList<int>{1, 5};
        // x* can match only nothing in "abc", and empty matches are not reported. Without that
        // rule, a replacement would go in between the letters.
        QTest::newRow("expression vide de sens") << QByteArray("abc") << "x*" << "ce" << QList<int>{};
        // Each line is matched without its break, whichever it is; LF then
        // CR is two breaks, an empty line between them.
        QTest::newRow("lignes, LF") << QByteArray("ab\ncd") << "^\\w+$" << "e" << QList<int>{0, 2, 3, 5};
        QTest::newRow("lignes, CR LF") << QByteArray("ab\r\ncd") << "^\\w+$" << "e" << QList<int>{0, 2, 4, 6};
        QTest::newRow("lignes, CR") << QByteArray("ab\rcd") << "^\\w+$" << "e" << QList<int>{0, 2, 3, 5};
        // Lines begin at 0, 3, 4, 7 and 8. Those at 3, 7 and 8 are empty, and ^\w*$ matches them
        // with no bytes, so they are left out of the list.
        QTest::newRow("lignes, LF CR") << QByteArray("ab\n\rcd\n\r") << "^\\w*$" << "e" << QList<int>{0, 2, 4, 6};
        // The blank before the break is matched and the break is not: 1 to 2 before CR LF, 5 to 6
        // before a lone CR, 8 to 9 at the end of the text.
        QTest::newRow("blancs jusqu'à la fin, sans la fin de ligne") << QByteArray("a \r\nb\t\rc ") << "\\s+$" << "e"
                                                               << QList<int>{1, 2, 5, 6, 8, 9};
        QTest::newRow("jamais à travers un CR seul") << QByteArray("ab\rcd") << "b\\s*c" << "ce" << QList<int>{};
    }
    void motif()
    {
        QFETCH(QByteArray, texte);
        QFETCH(QString, cherche);
        QFETCH(QString, options);
        QFETCH(QList<int>, debuts);
        const Motif m(cherche, Options(options));
        QVERIFY(m.Valide());
        QList<int> trouves;
        // A view on the array's own bytes, with no copy: texte has to stay unchanged while m looks
        // through it.
        const std::string_view t(texte.constData(), static_cast<std::size_t>(texte.size()));
        m.Parcourt(t, 0, t.size(), [&](const Occurrence& o) {
            trouves << static_cast<int>(o.Debut) << static_cast<int>(o.Fin);
            return true;
        });
        // Comparing whole lists also catches a match too many, a match missing or matches given
        // out of order.
        QCOMPARE(trouves, debuts);
    }

    // What each match becomes: the replacement as typed without
    // "Expression régulière", whatever the other options; with it, the
    // groups put in for $0 to $9, \0 to \9 and ${n}, $$ and \\ for one $ or
    // one \, any other $ or \ left as it is.
    void remplacement_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("cherche");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("remplacement");
        QTest::addColumn<QByteArray>("attendu");
        // Holds the group forms and both escapes at once. In the rows without "e" it must come out
        // byte for byte, which shows that nothing in it was interpreted.
        const char* tel = R"(c$1\1$$\\${1}$0\0$)";
        QTest::newRow("tel quel, sans option") << QByteArray("un Chat") << "chat" << "" << tel << QByteArray(R"(un c$1\1$$\\${1}$0\0$)");
        QTest::newRow("tel quel, casse") << QByteArray("un chat") << "chat" << "c" << tel << QByteArray(R"(un c$1\1$$\\${1}$0\0$)");
        QTest::newRow("tel quel, mot entier") << QByteArray("un chat") << "chat" << "m" << tel
                                              << QByteArray(R"(un c$1\1$$\\${1}$0\0$)");
        QTest::newRow("tel quel, casse et mot entier") << QByteArray("un chat") << "chat" << "cm" << tel
                                                       << QByteArray(R"(un c$1\1$$\\${1}$0\0$)");
        // Without "e" the parentheses are searched for as characters: "(b)" itself is replaced,
        // brackets included, and \1 and $1 are put in as typed.
        QTest::newRow("tel quel, texte d'expression") << QByteArray("a (b) a") << "(b)" << "" << R"(\1$1)"
                                                      << QByteArray(R"(a \1$1 a)");
        // c(h)(a)(z)?t in "le chat": $1 is h, $2 a, $3 took no part.
        const QByteArray t("le chat");
        const char* e = R"(c(h)(a)(z)?t)";
        QTest::newRow("$1") << t << e << "e" << "$1" << QByteArray("le h");
        QTest::newRow("\\1") << t << e << "e" << R"(\1)" << QByteArray("le h");
        QTest::newRow("$2-\\1") << t << e << "e" << R"($2-\1)" << QByteArray("le a-h");
        QTest::newRow("$0 et \\0") << t << e << "e" << R"([$0|\0])" << QByteArray("le [chat|chat]");
        QTest::newRow("${2}") << t << e << "e" << "${2}" << QByteArray("le a");
        // Leading zeros do not count: 002 is group 2.
        QTest::newRow("${002}") << t << e << "e" << "${002}" << QByteArray("le a");
        // Outside braces a group number is a single digit, so $12 is group 1, "h", followed by the
        // character 2.
        QTest::newRow("$12: le groupe 1 puis 2") << t << e << "e" << "$12" << QByteArray("le h2");
        // Group 3 exists in the expression but took no part in matching "chat"; it gives empty
        // text, as do the numbers past the last group in the next row.
        QTest::newRow("groupe absent de la correspondance") << t << e << "e" << "[$3\\3${3}]" << QByteArray("le []");
        QTest::newRow("groupe inexistant") << t << e << "e" << "[$9\\9${12}]" << QByteArray("le []");
        // This number is larger than 64 bits can hold. It must count as a group that does not
        // exist, and not wrap round to the number of a real one.
        QTest::newRow("groupe inexistant, nombre énorme") << t << e << "e" << "[${99999999999999999999}]" << QByteArray("le []");
        // $$ is taken first and gives one $, so the 1 after it is an ordinary character and not
        // the number of a group.
        QTest::newRow("$$") << t << e << "e" << "$$1" << QByteArray("le $1");
        QTest::newRow("\\\\") << t << e << "e" << R"(\\1)" << QByteArray(R"(le \1)");
        QTest::newRow("\\\\$$\\3") << t << e << "e" << R"(\\$$\3)" << QByteArray(R"(le \$)");
        QTest::newRow("$ à la fin") << t << e << "e" << "x$" << QByteArray("le x$");
        QTest::newRow("\\ à la fin") << t << e << "e" << R"(x\)" << QByteArray(R"(le x\)");
        // The result has a backslash and the letter n, not a line feed.
        QTest::newRow("\\n tel quel") << t << e << "e" << R"(\n)" << QByteArray(R"(le \n)");
        QTest::newRow("$x tel quel") << t << e << "e" << "$x" << QByteArray("le $x");
        QTest::newRow("${ sans accolade fermante") << t << e << "e" << "${1" << QByteArray("le ${1");
        QTest::newRow("${ sans chiffre") << t << e << "e" << "${}${x}${ 1}" << QByteArray("le ${}${x}${ 1}");
        QTest::newRow("\\$1: \\ puis le groupe") << t << e << "e" << R"(\$1)" << QByteArray(R"(le \h)");
        QTest::newRow("$\\1: $ puis le groupe") << t << e << "e" << R"($\1)" << QByteArray("le $h");
        QTest::newRow("groupe hors ASCII") << QByteArray("un été") << "(é)t(é)" << "e" << "$2-$1\\1" << QByteArray("un é-éé");
        // The groups come from the text and not from the expression, so their capitals are kept:
        // $0 is CHAT and $1 is H.
        QTest::newRow("casse repliée") << QByteArray("le CHAT") << e << "e" << "<$0$1>" << QByteArray("le <CHATH>");
        QTest::newRow("chaque correspondance ses groupes") << QByteArray("a=1 b=22") << R"((\w)=(\d+))" << "ce" << "$2=$1"
                                                            << QByteArray("1=a 22=b");
    }
    void remplacement()
    {
        QFETCH(QByteArray, texte);
        QFETCH(QString, cherche);
        QFETCH(QString, options);
        QFETCH(QString, remplacement);
        QFETCH(QByteArray, attendu);
        const Motif m(cherche, Options(options));
        QVERIFY(m.Valide());
        // Groups are put in only with "Expression régulière" on, so Groupes must agree with the
        // letter "e" of the row.
        QCOMPARE(m.Groupes(), options.contains(QLatin1Char('e')));
        const std::string_view t(texte.constData(), static_cast<std::size_t>(texte.size()));
        QByteArray resultat;
        // End of the last match already dealt with, in the original text. The result is built
        // apart because the positions in o refer to texte, which must not shift between matches.
        std::size_t copie = 0;
        std::vector<std::pair<Occurrence, std::string>> trouves;
        m.Remplacements(t, 0, t.size(), remplacement, [&](const Occurrence& o, const std::string& nouveau) {
            // Copies what lies between the last match and this one. For "a=1 b=22" the first
            // match, 0 to 3, adds "1=a"; the second starts at 4, so bytes 3 to 4, the space, go in
            // before "22=b".
            resultat += texte.mid(static_cast<qsizetype>(copie), static_cast<qsizetype>(o.Debut - copie));
            resultat += QByteArray::fromStdString(nouveau);
            copie = o.Fin;
            trouves.push_back({o, nouveau});
            return true;
        });
        // What follows the last match, or an empty end when the match reaches the end of the text.
        resultat += texte.mid(static_cast<qsizetype>(copie));
        QCOMPARE(resultat, attendu);
        // One match asked for alone becomes the same; bytes that are not
        // quite a match become nothing.
        QVERIFY(!trouves.empty());
        for (const auto& [o, nouveau] : trouves) {
            const std::optional<std::string> seul = m.Remplacement(t, o, remplacement);
            QVERIFY(seul.has_value());
            QCOMPARE(QByteArray::fromStdString(*seul), QByteArray::fromStdString(nouveau));
            // In "a=1 b=22" the second match less its last byte is "b=2", which fits the
            // expression taken alone. It must still be refused: a match counts as it falls in the
            // whole text, where \d+ goes on to the second 2.
            QVERIFY(!m.Remplacement(t, {o.Debut, o.Fin - 1}, remplacement));
            // With "été" the start moved by one byte falls inside the two bytes of é, so this also
            // covers a position in the middle of a character.
            QVERIFY(!m.Remplacement(t, {o.Debut + 1, o.Fin}, remplacement));
        }
    }

    void expressionIncorrecte()
    {
        Essai e = Ouvre("abc");
        QVERIFY(e.boite);
        // The "e" matters here: as plain text, "a(b" would be a valid search.
        Coche(e.boite, QStringLiteral("ce"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("a(b"));
        QTest::keyClick(e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher")), Qt::Key_Return);
        // Just the beginning of the message is compared; on failure the whole of it is shown.
        QVERIFY2(e.boite->Message()->text().startsWith(QStringLiteral("Expression régulière incorrecte")),
                 qPrintable(e.boite->Message()->text()));
        QCOMPARE(e.w.Texte(), QByteArray("abc"));
        // Looked at without AttendsFin: an expression that cannot be compiled must not leave a
        // search running.
        QVERIFY(!e.boite->EnCours());
    }

    // Next and previous from the caret, with and without wrapping, across
    // wrapped lines and inside a long line.
    void suivantPrecedent_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("cherche");
        QTest::addColumn<QString>("options");
        QTest::addColumn<long>("curseur");
        QTest::addColumn<bool>("suivant");
        QTest::addColumn<long>("debut");    // -1: not found
        // 100000 times the four bytes of "mot " puts "cible" at 400000, with more text after it so
        // that it is not at the end of the line.
        const QByteArray longue = QByteArray("mot ").repeated(100000) + "cible" + QByteArray(" mot").repeated(1000);
        // The caret stands inside the first "un", at 1, so that occurrence is already behind it
        // and the next starts at 8.
        QTest::newRow("suivant") << QByteArray("un deux un") << "un" << "b" << 1L << true << 8L;
        QTest::newRow("suivant, boucle") << QByteArray("un deux un") << "un" << "b" << 9L << true << 0L;
        QTest::newRow("suivant, sans boucler") << QByteArray("un deux un") << "un" << "" << 9L << true << -1L;
        QTest::newRow("précédent") << QByteArray("un deux un") << "un" << "b" << 8L << false << 0L;
        // Nothing lies before a caret at 0, so the search goes on from the end of the text and
        // finds the "un" at 8.
        QTest::newRow("précédent, boucle") << QByteArray("un deux un") << "un" << "b" << 0L << false << 8L;
        QTest::newRow("précédent, sans boucler") << QByteArray("un deux un") << "un" << "" << 0L << false << -1L;
        // É starts at 3, after x, CR and LF.
        QTest::newRow("casse repliée") << QByteArray("x\r\nÉcole") << "école" << "b" << 0L << true << 3L;
        QTest::newRow("dans une longue ligne, octets") << longue << "cible" << "cb" << 0L << true << 400000L;
        QTest::newRow("dans une longue ligne, expression") << longue << "c.ble" << "eb" << 0L << true << 400000L;
        QTest::newRow("dans une longue ligne, précédent") << longue << "cible" << "b" << static_cast<long>(longue.size()) << false
                                                          << 400000L;
        QTest::newRow("introuvable") << QByteArray("un deux") << "trois" << "b" << 0L << true << -1L;
        // Deep inside a line of several MiB, which the editor lays out in
        // slices and wraps in idle time.
        const QByteArray grand = QByteArray("mot ").repeated((2 << 20) - 1) + "xxcible" + QByteArray(" mot").repeated(25);
        // The words before take 4 × (2^21 - 1) = 8388604 bytes and "xx" two more, so "cible"
        // starts two bytes before the 8 MiB mark and ends three bytes after it.
        QTest::newRow("d'une tranche à l'autre") << grand << "cible" << "cb" << 0L << true << static_cast<long>((8 << 20) - 2);
        QTest::newRow("d'une tranche à l'autre, précédent") << grand << "cible" << "cb" << static_cast<long>(grand.size()) << false
                                                            << static_cast<long>((8 << 20) - 2);
    }
    void suivantPrecedent()
    {
        QFETCH(QByteArray, texte);
        QFETCH(QString, cherche);
        QFETCH(QString, options);
        QFETCH(long, curseur);
        QFETCH(bool, suivant);
        QFETCH(long, debut);
        Essai e = Ouvre(texte);
        QVERIFY(e.boite);
        // Done after the box is opened, so that the search starts from this caret with nothing
        // selected.
        e.w.Memo()->SendScintilla(B::SCI_GOTOPOS, curseur);
        Coche(e.boite, options);
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(cherche);
        QTest::mouseClick(Bouton(e.boite, suivant ? QStringLiteral("Suivant") : QStringLiteral("Précédent")), Qt::LeftButton);
        QVERIFY(AttendsFin(e.boite));
        if (debut < 0) {
            QCOMPARE(e.boite->Message()->text(), QStringLiteral("Introuvable : « %1 »").arg(cherche));
            // A search that finds nothing leaves the caret where it was. The parentheses keep the
            // preprocessor from taking the comma between the braces as one between macro
            // arguments.
            QCOMPARE(Selectionne(e.w.Memo()), (Selection{curseur, curseur}));
            return;
        }
        // The end is worked out from the length of the searched text, which holds as long as a
        // row's match has as many bytes as its pattern: "c.ble" and "cible" are both five, "école"
        // and "École" both six. A row with a match of another length would need its own end.
        const long fin = debut + static_cast<long>(cherche.toUtf8().size());
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{debut, fin}));
        QVERIFY(e.boite->Message()->text().isEmpty());
        // Shown: the match is on the screen, once the view has caught up.
        const auto Y = [&] { return static_cast<long>(e.w.Memo()->SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, debut)); };
        // Lines still being wrapped in idle time can move the match after the search is over, so
        // its height is asked for again until it falls within the view.
        QTRY_VERIFY2_WITH_TIMEOUT(Y() >= 0 && Y() < e.w.Memo()->viewport()->height(), qPrintable(QString::number(Y())), 20000);
    }

    // Replace one, then all; one undo brings every byte back.
    void remplacer_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("cherche");
        QTest::addColumn<QString>("remplacement");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("apresTout");
        QTest::addColumn<QString>("message");
        QTest::newRow("octets") << QByteArray("un\r\nun deux un") << "un" << "trois" << "c"
                                << QByteArray("trois\r\ntrois deux trois") << "3 remplacements";
        QTest::newRow("casse repliée") << QByteArray("Été été") << "été" << "hiver" << "" << QByteArray("hiver hiver")
                                       << "2 remplacements";
        QTest::newRow("groupes") << QByteArray("a=1\r\nb=22") << "(\\w)=(\\d+)" << "$2=\\1" << "e" << QByteArray("1=a\r\n22=b")
                                 << "2 remplacements";
        // An empty replacement removes the match and leaves the two spaces around it; the message
        // has its singular form.
        QTest::newRow("un seul") << QByteArray("x un y") << "un" << "" << "c" << QByteArray("x  y") << "1 remplacement";
        // Here the text must stay as it is, and the message is that of a search that found
        // nothing, not a count of zero.
        QTest::newRow("aucun") << QByteArray("x un y") << "deux" << "z" << "c" << QByteArray("x un y")
                               << "Introuvable : « deux »";
        // Matches that cross from one slice of the search to the next: the
        // text is looked through in slices of a few MiB as bytes, of a few
        // hundred KiB line by line.
        QTest::newRow("octets, d'une tranche à l'autre")
            << QByteArray("xy").repeated(5000000) << "yx" << "-" << "c"
            << QByteArray("x" + QByteArray("-").repeated(4999999) + "y") << "4999999 remplacements";
        // 100000 lines of four bytes make 400000 bytes, enough for more than one slice of the
        // line-by-line search. The group is put in twice, so "ab" becomes "aa".
        QTest::newRow("lignes, d'une tranche à l'autre")
            << QByteArray("ab\r\n").repeated(100000) << "(a)b" << "$1$1" << "ce" << QByteArray("aa\r\n").repeated(100000)
            << "100000 remplacements";
    }
    void remplacer()
    {
        QFETCH(QByteArray, texte);
        QFETCH(QString, cherche);
        QFETCH(QString, remplacement);
        QFETCH(QString, options);
        QFETCH(QByteArray, apresTout);
        QFETCH(QString, message);
        Essai e = Ouvre(texte, true);
        QVERIFY(e.boite);
        QCOMPARE(e.boite->windowTitle(), QStringLiteral("Remplacer"));
        // Wrapping is turned on for every row.
        Coche(e.boite, options + QLatin1Char('b'));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(cherche);
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(remplacement);
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer tout")), Qt::LeftButton);
        QVERIFY(AttendsFin(e.boite));
        QCOMPARE(e.boite->Message()->text(), message);
        QCOMPARE(e.w.Texte(), apresTout);
        // The star marks a modified text. It appears when bytes changed, and so not in the row
        // where nothing is found.
        QCOMPARE(e.w.f->windowTitle().startsWith(QLatin1Char('*')), apresTout != texte);
        QVERIFY(!e.w.Memo()->isReadOnly());
        // Word wrap must be on again once the replacements are in, just as the text must be
        // editable again.
        QCOMPARE(e.w.Memo()->SendScintilla(B::SCI_GETWRAPMODE), static_cast<long>(B::SC_WRAP_WHITESPACE));
        // One undo for the whole replacement, even with millions of matches: they must form a
        // single undo step.
        e.w.Memo()->undo();
        QCOMPARE(e.w.Texte(), texte);
        // Undoing gets back to the state of the last load, so the star goes as well.
        QVERIFY(!e.w.f->windowTitle().startsWith(QLatin1Char('*')));
    }

    void remplacerUn()
    {
        Essai e = Ouvre("un deux un", true);
        QVERIFY(e.boite);
        Coche(e.boite, QStringLiteral("cb"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("un"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QStringLiteral("trois"));
        // The first press finds, the next replaces what it found and finds
        // the next one.
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer")), Qt::LeftButton);
        QVERIFY(AttendsFin(e.boite));
        QCOMPARE(e.w.Texte(), QByteArray("un deux un"));
        // The caret was at 0, so the first press selects the "un" at the start and changes
        // nothing.
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{0, 2}));
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer")), Qt::LeftButton);
        QVERIFY(AttendsFin(e.boite));
        QCOMPARE(e.w.Texte(), QByteArray("trois deux un"));
        // "trois" is three bytes longer than "un", so the last "un" has moved from 8 to 11.
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{11, 13}));
    }

    // "Remplacer" pressed until nothing is left and "Remplacer tout" give
    // the same bytes, in a text with each kind of line break: the editor
    // keeps a file's own, CR LF, LF or a lone CR, and a line is matched
    // without its break.
    void remplacerUnParUnEtTout_data()
    {
        QTest::addColumn<QByteArray>("texte");
        QTest::addColumn<QString>("cherche");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("remplacement");
        QTest::addColumn<QByteArray>("attendu");
        // '|' stands for the line break in the texts.
        struct Cas {
            const char *nom, *texte, *cherche, *options, *remplacement, *attendu;
        };
        // The patterns here match at least one character, so the empty line that LF CR makes
        // between two breaks adds no match and the same expected text serves for the four kinds of
        // break.
        const Cas cas[] = {
            {"\\2 \\1", "un chat|le chien|", R"(^(\w+) (\w+)$)", "e", R"(\2 \1)", "chat un|chien le|"},
            {"${2}-$1$$", "un chat|le chien", R"(^(\w+) (\w+)$)", "e", "${2}-$1$$", "chat-un$|chien-le$"},
            {"$0 et \\0", "un|deux|", R"(\w+)", "e", R"(<$0/\0>)", "<un/un>|<deux/deux>|"},
            {"$ et \\ à la fin, \\n", "un|deux", R"((\w+)$)", "e", R"($1\n$)", R"(un\n$|deux\n$)"},
            {"blancs avant la fin de ligne", "la |ta\t|", R"(a\s*$)", "e", "A", "lA|tA|"},
            {"tel quel, sans option", "un chat|Chat|", "chat", "", R"(c$1\1$$\\$)", R"(un c$1\1$$\\$|c$1\1$$\\$|)"},
            {"tel quel, casse", "un chat|Chat|", "chat", "c", R"(c$1\1$$\\$)", R"(un c$1\1$$\\$|Chat|)"},
            {"tel quel, mot entier", "un chat|Chat|chats", "chat", "m", R"(${1}\0)", R"(un ${1}\0|${1}\0|chats)"},
            {"tel quel, casse et mot entier", "un chat|Chat|chats", "chat", "cm", R"(${1}\0)", R"(un ${1}\0|Chat|chats)"},
        };
        const std::pair<const char*, QByteArray> fins[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}, {"LF CR", "\n\r"}};
        // Nine texts times four breaks give 36 rows, named after both, such as "\2 \1, CR LF".
        for (const Cas& c : cas)
            for (const auto& [nomFin, fin] : fins)
                QTest::addRow("%s, %s", c.nom, nomFin)
                    << QByteArray(c.texte).replace('|', fin) << QString::fromUtf8(c.cherche) << QString::fromUtf8(c.options)
                    << QString::fromUtf8(c.remplacement) << QByteArray(c.attendu).replace('|', fin);
    }
    void remplacerUnParUnEtTout()
    {
        QFETCH(QByteArray, texte);
        QFETCH(QString, cherche);
        QFETCH(QString, options);
        QFETCH(QString, remplacement);
        QFETCH(QByteArray, attendu);
        // The box is opened on an empty file; the row's own bytes are put in afterwards.
        Essai e = Ouvre("", true);
        QVERIFY(e.boite);
        EditeurTexte* memo = e.w.Memo();
        // Not wrapping, the presses end at the text's end.
        Coche(e.boite, options);
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(cherche);
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(remplacement);
        // The message that ends the run of presses below.
        const QString introuvable = QStringLiteral("Introuvable : « %1 »").arg(cherche);

        // The file's loading makes every break CR LF; these bytes go in as
        // they are.
        memo->Charge(std::string_view(texte.constData(), static_cast<std::size_t>(texte.size())));
        // Makes sure that the breaks went in unchanged; otherwise the comparison after the
        // replacements would be about another text.
        QCOMPARE(e.w.Texte(), texte);
        int appuis = 0;
        // The last replacement and the report that nothing is left come from the same press. The
        // limit of 20 stops a search that goes back into what it has just put in: "<un/un>"
        // matches \w+ again, and the presses would have no end.
        do {
            QVERIFY2(++appuis <= 20, "never came to the end of the text");
            QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer")), Qt::LeftButton);
            QVERIFY(AttendsFin(e.boite));
        } while (e.boite->Message()->text() != introuvable);
        QCOMPARE(e.w.Texte(), attendu);

        // Puts the original bytes back, so that "Remplacer tout" starts from the same text as the
        // single presses did.
        memo->Charge(std::string_view(texte.constData(), static_cast<std::size_t>(texte.size())));
        QCOMPARE(e.w.Texte(), texte);
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer tout")), Qt::LeftButton);
        QVERIFY(AttendsFin(e.boite));
        QCOMPARE(e.w.Texte(), attendu);
        // The first press only found; each one after replaced one match.
        const int n = appuis - 1;
        // For "un chat|le chien|" the first press finds, the second replaces and finds the next
        // line, the third replaces it and finds nothing: three presses, two replacements, and the
        // same count expected from "Remplacer tout".
        QCOMPARE(e.boite->Message()->text(), n == 1 ? QStringLiteral("1 remplacement") : QStringLiteral("%1 remplacements").arg(n));
    }

    // Escape while every match is still being looked for: nothing changed.
    void echapArreteRemplacerTout()
    {
        // 400000 lines of 34 bytes, about 13 MB: long enough for the line-by-line search to be
        // still running when the click returns.
        const QByteArray texte = QByteArray("ligne de texte pour la recherche\r\n").repeated(400000);
        Essai e = Ouvre(texte, true);
        QVERIFY(e.boite);
        Coche(e.boite, QStringLiteral("e"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("t(e)x"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QStringLiteral("\\1"));
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer tout")), Qt::LeftButton);
        // Tells a machine that was too quick for the test from an Escape that did not work.
        QVERIFY2(e.boite->EnCours(), "done before Escape could be pressed");
        QTest::keyClick(e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher")), Qt::Key_Escape);
        QVERIFY(!e.boite->EnCours());
        // While a search runs, Escape stops the search and leaves the box open; touches shows that
        // it closes the box when none is running.
        QVERIFY(e.boite->isVisible());
        QCOMPARE(e.boite->Message()->text(), QStringLiteral("Recherche interrompue."));
        QVERIFY(e.w.Texte() == texte);
        QVERIFY(!e.w.Memo()->isReadOnly());
        QVERIFY(!e.w.f->windowTitle().startsWith(QLatin1Char('*')));
    }

    // The text cut short while a search still looks through it: the search
    // ends within what is left.
    void texteRaccourciPendantLaRecherche()
    {
        const QByteArray texte = QByteArray("ligne de texte pour la recherche\r\n").repeated(400000);
        Essai e = Ouvre(texte);
        QVERIFY(e.boite);
        Coche(e.boite, QStringLiteral("e"));
        // No line has a z, so the search would have to go through the whole text.
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("z(z)z"));
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Suivant")), Qt::LeftButton);
        QVERIFY2(e.boite->EnCours(), "done before the text could be cut");
        // Leaves the first 100 bytes. The search may already be past them, so it has to take the
        // new length into account before it reads on.
        e.w.Memo()->SendScintilla(B::SCI_DELETERANGE, 100UL, static_cast<long>(texte.size() - 100));
        QVERIFY(AttendsFin(e.boite));
        // The search ends as one that found nothing, not as one that was interrupted.
        QCOMPARE(e.boite->Message()->text(), QStringLiteral("Introuvable : « z(z)z »"));
        QCOMPARE(e.w.Texte(), texte.left(100));
    }

    // Every match of a big text goes in slice after slice, from the end of
    // the text or from its start, whichever the editor's buffer is nearer
    // to: the rows each line takes are those a fresh load of the result
    // gives, and undo and redo bring back each text and its rows.
    void remplacerToutGardeLaDisposition_data()
    {
        QTest::addColumn<bool>("trouAuDebut");
        QTest::newRow("depuis la fin, juste ouvert") << false;
        QTest::newRow("depuis le début, après une frappe au début") << true;
    }
    void remplacerToutGardeLaDisposition()
    {
        QFETCH(bool, trouAuDebut);
        // Lines of every length from nothing to a few rows, over a few MiB.
        QByteArray texte;
        // From no "mot " to sixty of them, so lines run from 5 to 245 bytes with their break.
        for (int i = 0; texte.size() < (3 << 20); ++i)
            texte += QByteArray("mot ").repeated(i % 61) + "fin\r\n";
        Essai e = Ouvre(texte, true);
        QVERIFY(e.boite);
        EditeurTexte* memo = e.w.Memo();
        // Stops the caret from blinking while the layout is being measured.
        memo->SendScintilla(B::SCI_SETCARETPERIOD, 0UL);
        if (trouAuDebut) {
            // Putting a byte in at the start and taking it out moves the gap of Scintilla's buffer
            // to position 0 without changing the text. The undo history is then emptied and the
            // save point set, so that the later undo has just the replacement to take back.
            memo->SendScintilla(B::SCI_INSERTTEXT, uintptr_t{0}, "x");
            memo->SendScintilla(B::SCI_DELETERANGE, 0UL, 1L);
            memo->SendScintilla(B::SCI_EMPTYUNDOBUFFER);
            memo->SendScintilla(B::SCI_SETSAVEPOINT);
        }
        // Confirms that the row starts from the state it is named for, since the way the
        // replacements go in depends on it.
        QCOMPARE(memo->SendScintilla(B::SCI_GETGAPPOSITION) == 0, trouAuDebut);
        // "mot" and "MOTS" hold no line break, so this number holds for the whole test and
        // disposition can use it for each of the texts.
        const long lignes = memo->SendScintilla(B::SCI_GETLINECOUNT);
        // The rows of each line and where each begins on screen, once the
        // wrapping has settled.
        const auto disposition = [&] {
            // Two numbers for each line: how many rows it takes and on which row it begins. A
            // wrong row count in one line would also shift the beginnings of those after it.
            std::vector<long> d, precedente;
            for (int calmes = 0; calmes < 3;) {
                QTest::qWait(100);
                d.clear();
                for (long l = 0; l < lignes; ++l) {
                    d.push_back(memo->SendScintilla(B::SCI_WRAPCOUNT, static_cast<unsigned long>(l)));
                    d.push_back(memo->SendScintilla(B::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(l)));
                }
                // Three readings in a row must equal the one before; a change starts the count
                // again. The first reading is compared with an empty list, so at least four are
                // made, 100 ms apart.
                calmes = d == precedente ? calmes + 1 : 0;
                precedente = d;
            }
            return d;
        };
        const std::vector<long> avant = disposition();
        QVERIFY(std::count(avant.begin(), avant.end(), 3L) > 0);

        Coche(e.boite, QStringLiteral("cb"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("mot"));
        // One byte longer than "mot", so that some lines grow on to another row and the layout has
        // to be worked out again.
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QStringLiteral("MOTS"));
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer tout")), Qt::LeftButton);
        QVERIFY(AttendsFin(e.boite));
        QByteArray attendu = texte;
        attendu.replace("mot", "MOTS");
        QCOMPARE(e.boite->Message()->text(), QStringLiteral("%1 remplacements").arg(texte.count("mot")));
        QVERIFY(e.w.Texte() == attendu);
        QVERIFY(memo->viewport()->updatesEnabled());
        QCOMPARE(memo->SendScintilla(B::SCI_GETLINECOUNT), lignes);
        const std::vector<long> apres = disposition();
        // Without a change of layout the comparisons below would prove nothing.
        QVERIFY(apres != avant);

        memo->undo();
        QVERIFY(e.w.Texte() == texte);
        QCOMPARE(disposition(), avant);
        memo->redo();
        QVERIFY(e.w.Texte() == attendu);
        QCOMPARE(disposition(), apres);
        // The reference: the same text loaded afresh, with no replacement behind it, must settle
        // to the rows that the replacement left.
        memo->Charge(std::string_view(attendu.constData(), static_cast<std::size_t>(attendu.size())));
        QCOMPARE(disposition(), apres);
    }

    // Once the matches are going in, they all go in: Escape does not stop
    // them, closing the box lets them go on, and a save waits for the last
    // one, so that the text is never saved half replaced.
    void pendantQueLesRemplacementsEntrent_data()
    {
        QTest::addColumn<bool>("enregistrer");
        QTest::newRow("Ctrl+S") << true;
        QTest::newRow("Fermer") << false;
    }
    void pendantQueLesRemplacementsEntrent()
    {
        QFETCH(bool, enregistrer);
        // 1.5 million matches, so that putting them in takes long enough for keys to be pressed
        // meanwhile.
        const QByteArray texte = QByteArray("un deux\r\n").repeated(1500000);
        Essai e = Ouvre(texte, true);
        QVERIFY(e.boite);
        Coche(e.boite, QStringLiteral("c"));
        auto* champ = e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"));
        champ->setText(QStringLiteral("un"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QStringLiteral("trois"));
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer tout")), Qt::LeftButton);
        // The message changes once the search is done and the matches start to go in. The loop
        // also stops if everything ends first, which the next check reports.
        while (e.boite->EnCours() && e.boite->Message()->text() != QStringLiteral("Remplacement…"))
            QCoreApplication::processEvents();
        QVERIFY2(e.boite->EnCours(), "every match went in before anything could be pressed");
        QTest::keyClick(champ, Qt::Key_Escape);
        QVERIFY(e.boite->EnCours());
        QVERIFY(e.boite->isVisible());
        // Read-only between two slices, so that nothing typed can shift the positions still to be
        // replaced.
        QVERIFY(e.w.Memo()->isReadOnly());
        QByteArray attendu = texte;
        attendu.replace("un", "trois");
        if (enregistrer) {
            QTest::keyClick(champ, Qt::Key_S, Qt::ControlModifier);
            // No AttendsFin here: by the time the key press returns, the save must have waited for
            // the last replacement.
            QVERIFY(!e.boite->EnCours());
            QVERIFY(LisOctets(env->Chemin(QStringLiteral("texte.txt"))) == attendu);
        } else {
            QTest::mouseClick(Bouton(e.boite, QStringLiteral("Fermer")), Qt::LeftButton);
            QVERIFY(!e.boite->isVisible());
            QVERIFY(AttendsFin(e.boite));
            // Closing the box lets the replacements finish in the editor but writes nothing: the
            // file still has its first bytes.
            QVERIFY(LisOctets(env->Chemin(QStringLiteral("texte.txt"))) == texte);
        }
        QVERIFY(e.w.Texte() == attendu);
        QCOMPARE(e.boite->Message()->text(), QStringLiteral("1500000 remplacements"));
        QVERIFY(!e.w.Memo()->isReadOnly());
        // The star is there if the text was not saved after the replacements.
        QCOMPARE(e.w.f->windowTitle().startsWith(QLatin1Char('*')), !enregistrer);
        // Still one undo step, although the matches went in over several slices and, in one row, a
        // save followed them.
        e.w.Memo()->undo();
        QVERIFY(e.w.Texte() == texte);
    }

    // Another file opened while every match is still being looked for: the
    // search stops and the new text is left alone, editable and wrapped.
    void ouvertureArreteRemplacerTout()
    {
        const QByteArray texte = QByteArray("ligne de texte pour la recherche\r\n").repeated(400000);
        Essai e = Ouvre(texte, true);
        QVERIFY(e.boite);
        const QString autre = env->Fichier(QStringLiteral("autre.txt"), "un texte\r\ntout autre");
        Coche(e.boite, QStringLiteral("e"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("t(e)x"));
        e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QStringLiteral("\\1"));
        QTest::mouseClick(Bouton(e.boite, QStringLiteral("Remplacer tout")), Qt::LeftButton);
        QVERIFY2(e.boite->EnCours(), "done before the other file could be opened");
        e.w.C<ChampFichier>("FileNameEditOuvrir")->Accepte(Octets(autre));
        // Tried again for a while, since the file may be loaded after the call returns.
        QTRY_COMPARE(e.w.Texte(), QByteArray("un texte\r\ntout autre"));
        QVERIFY(!e.boite->EnCours());
        QVERIFY(!e.w.Memo()->isReadOnly());
        QCOMPARE(e.w.Memo()->SendScintilla(B::SCI_GETWRAPMODE), static_cast<long>(B::SC_WRAP_WHITESPACE));
        // Gives a leftover slice of the old search time to run: if one were still waiting, it
        // would change the new text here, before the comparisons that follow.
        QTest::qWait(50);
        QCOMPARE(e.w.Texte(), QByteArray("un texte\r\ntout autre"));
        QCOMPARE(LisOctets(autre), QByteArray("un texte\r\ntout autre"));
        QVERIFY(!e.w.f->windowTitle().startsWith(QLatin1Char('*')));
    }

    // The box's keys, and the window's from the box.
    void touches()
    {
        Essai e = Ouvre("un deux un deux");
        QVERIFY(e.boite);
        QCOMPARE(e.boite->windowTitle(), QStringLiteral("Rechercher"));
        QVERIFY(!e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->isVisible());
        auto* champ = e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"));
        // The window system may give the focus a little later, hence the wait. The cast gives both
        // sides the same type, as QCOMPARE requires.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(champ));
        champ->setText(QStringLiteral("deux"));
        // Entrée is Suivant.
        QTest::keyClick(champ, Qt::Key_Return);
        QVERIFY(AttendsFin(e.boite));
        // "deux" stands at 3 and at 11 in "un deux un deux".
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{3, 7}));
        // F3 and Maj+F3 from the box.
        QTest::keyClick(champ, Qt::Key_F3);
        QVERIFY(AttendsFin(e.boite));
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{11, 15}));
        QTest::keyClick(champ, Qt::Key_F3, Qt::ShiftModifier);
        QVERIFY(AttendsFin(e.boite));
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{3, 7}));
        // Ctrl+S from the box saves.
        e.w.Memo()->SendScintilla(B::SCI_INSERTTEXT, uintptr_t{0}, "X");
        QTest::keyClick(champ, Qt::Key_S, Qt::ControlModifier);
        // Read straight after the key press, so the save must be complete when it returns. The X
        // put in at 0 moves each later position by one: the two "deux" are now at 4 and 12.
        QCOMPARE(LisOctets(env->Chemin(QStringLiteral("texte.txt"))), QByteArray("Xun deux un deux"));
        // Escape closes the box and gives the editor the focus, the match
        // selected.
        e.w.Memo()->SendScintilla(B::SCI_SETSEL, 4UL, 8L);
        QTest::keyClick(champ, Qt::Key_Escape);
        QVERIFY(!e.boite->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(e.w.Memo()));
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{4, 8}));
        // F3 from the editor, the box closed: the last search again.
        QTest::keyClick(e.w.Memo(), Qt::Key_F3);
        QVERIFY(AttendsFin(e.boite));
        // The search starts after the selected match at 4 to 8, so F3 goes on to the second one.
        QCOMPARE(Selectionne(e.w.Memo()), (Selection{12, 16}));
        // Opened again with the selection as its text.
        e.w.Memo()->SendScintilla(B::SCI_SETSEL, 1UL, 3L);
        QTest::keyClick(e.w.Memo(), Qt::Key_H, Qt::ControlModifier);
        // champ was fetched before the box was closed: the same box comes back, now with the field
        // for the replacement shown.
        QCOMPARE(champ->text(), QStringLiteral("un"));
        QCOMPARE(e.boite->windowTitle(), QStringLiteral("Remplacer"));
        QVERIFY(e.boite->findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->isVisible());
    }

    // Ctrl+F from every tab brings the editor forward; the About text is
    // never searched.
    void depuisChaqueOnglet_data()
    {
        QTest::addColumn<int>("onglet");
        QTest::newRow("Fichier") << 0;
        QTest::newRow("Editeur") << 1;
        QTest::newRow("A propos") << 2;
    }
    void depuisChaqueOnglet()
    {
        QFETCH(int, onglet);
        const QString p = env->Fichier(QStringLiteral("texte.txt"), "rien ici");
        Fenetre w = NouvelleFenetre({Octets(p)});
        QVERIFY(Active(w.f.get()));
        w.C<QTabWidget>("PageControl1")->setCurrentIndex(onglet);
        // A widget of the tab itself receives the shortcut, as when the user is working there. The
        // casts give the branches one common type.
        QWidget* focus = onglet == 0 ? static_cast<QWidget*>(w.C<QLineEdit>("EditNomFichier"))
                         : onglet == 1 ? static_cast<QWidget*>(w.Memo())
                                       : w.C<QWidget>("MemoAide");
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w.Onglet(), 1);
        auto* boite = w.f->findChild<BoiteRecherche*>();
        // The pointer is tested first, so a box that was not created fails here and not at the
        // next call.
        QVERIFY(boite && boite->isVisible());
        // A word of the About text only.
        boite->findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QStringLiteral("Compilateur"));
        QTest::mouseClick(Bouton(boite, QStringLiteral("Suivant")), Qt::LeftButton);
        QVERIFY(AttendsFin(boite));
        // The file holds just "rien ici", so finding the word would mean that the About text had
        // been searched.
        QCOMPARE(boite->Message()->text(), QStringLiteral("Introuvable : « Compilateur »"));
    }
};

// Q_OBJECT is used in a .cpp file, so the code that moc generates has to be included here, after
// the class it describes.
PLUMEROL_TEST_MAIN(TestRecherche)
#include "test_recherche.moc"
