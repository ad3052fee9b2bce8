#include "editeurtexte.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The character height asked of the editor's fixed-pitch font, in pixels.
constexpr int HauteurCaracterePixels = 16;

// Lines longer than this are styled as alternating runs of words and of
// spaces, in styles that look alike. The editor lays a line out whole at
// every change, measuring its text piece by piece, and remembers the widths
// of pieces shorter than 30 bytes only; a long line in a single style is
// cut into pieces of about 100 bytes, all measured anew at every keystroke:
// seconds for a line of megabytes. Cut at style changes, its pieces are
// words, each measured once. Texts without such lines keep no styles at
// all (see NouveauDocument).
constexpr long LigneLongue = 4096;
// Words and runs of spaces whose widths are remembered.
constexpr long MesuresRetenues = 16384;
// The text is styled by pieces of this size, with a buffer of the same.
constexpr long MorceauStyle = 64 * 1024;
enum Style : char { StyleMot = 0, StyleEspace = 1 };

// What assistive technologies see of the editor: an editable text whose
// character offsets come from the editor's index of UTF-16 units by line,
// so that none of them costs a walk from the start of a big text. It
// replaces the one that comes with the editor component, which counts the
// characters from the start of the document at every caret move, whether
// anyone listens or not: a fifth of a second a keystroke in the middle of
// a text of 64 MiB.
class AccessibleEditeur : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit AccessibleEditeur(EditeurTexte* e) : QAccessibleWidget(e, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Editeur()->isReadOnly();
        s.readOnly = Editeur()->isReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Text interface.
    void selection(int index, int* debut, int* fin) const override
    {
        *debut = *fin = 0;
        if (index < 0 || index >= selectionCount())
            return;
        const auto i = static_cast<unsigned long>(index);
        *debut = Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETSELECTIONNSTART, i));
        *fin = Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETSELECTIONNEND, i));
    }
    int selectionCount() const override
    {
        if (Envoie(QsciScintillaBase::SCI_GETSELECTIONEMPTY))
            return 0;
        return static_cast<int>(Envoie(QsciScintillaBase::SCI_GETSELECTIONS));
    }
    void addSelection(int debut, int fin) override
    {
        if (selectionCount() == 0)
            setSelection(0, debut, fin);
        else
            Envoie(QsciScintillaBase::SCI_ADDSELECTION, Position(fin), Position(debut));
    }
    void removeSelection(int index) override
    {
        const int n = selectionCount();
        if (index < 0 || index >= n)
            return;
        if (n == 1)
            Envoie(QsciScintillaBase::SCI_SETEMPTYSELECTION, Envoie(QsciScintillaBase::SCI_GETCURRENTPOS));
        else
            Envoie(QsciScintillaBase::SCI_DROPSELECTIONN, static_cast<unsigned long>(index));
    }
    void setSelection(int index, int debut, int fin) override
    {
        if (index == 0 && selectionCount() <= 1) {
            Envoie(QsciScintillaBase::SCI_SETSELECTION, Position(fin), Position(debut));
        } else if (index >= 0 && index < selectionCount()) {
            const auto i = static_cast<unsigned long>(index);
            Envoie(QsciScintillaBase::SCI_SETSELECTIONNSTART, i, static_cast<long>(Position(debut)));
            Envoie(QsciScintillaBase::SCI_SETSELECTIONNEND, i, static_cast<long>(Position(fin)));
        }
    }
    int cursorPosition() const override
    {
        return Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETCURRENTPOS));
    }
    void setCursorPosition(int decalage) override { Envoie(QsciScintillaBase::SCI_GOTOPOS, Position(decalage)); }
    QString text(int debut, int fin) const override { return Octets(Position(debut), Position(fin)); }
    QString textBeforeOffset(int decalage, QAccessible::TextBoundaryType type, int* debut, int* fin) const override
    {
        return DansLaLigne(decalage, type, debut, fin, &QAccessibleTextInterface::textBeforeOffset);
    }
    QString textAfterOffset(int decalage, QAccessible::TextBoundaryType type, int* debut, int* fin) const override
    {
        return DansLaLigne(decalage, type, debut, fin, &QAccessibleTextInterface::textAfterOffset);
    }
    QString textAtOffset(int decalage, QAccessible::TextBoundaryType type, int* debut, int* fin) const override
    {
        return DansLaLigne(decalage, type, debut, fin, &QAccessibleTextInterface::textAtOffset);
    }
    int characterCount() const override
    {
        return Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETLENGTH));
    }
    QRect characterRect(int decalage) const override
    {
        const unsigned long p = Position(decalage);
        const unsigned long suivant = Envoie(QsciScintillaBase::SCI_POSITIONAFTER, p);
        const int x = static_cast<int>(Envoie(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(p)));
        const int y = static_cast<int>(Envoie(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(p)));
        int largeur = static_cast<int>(Envoie(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(suivant))) - x;
        if (largeur <= 0)
            largeur = static_cast<int>(Envoie(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, " "));
        const int hauteur = static_cast<int>(Envoie(QsciScintillaBase::SCI_TEXTHEIGHT, Envoie(QsciScintillaBase::SCI_LINEFROMPOSITION, p)));
        const QPoint origine = Editeur()->viewport()->mapToGlobal(QPoint(x, y));
        return {origine, QSize(largeur, hauteur)};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = Editeur()->viewport()->mapFromGlobal(point);
        const long p = Envoie(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(local.x()), local.y());
        return p < 0 ? -1 : Editeur()->DecalageDePosition(p);
    }
    void scrollToSubstring(int debut, int fin) override
    {
        Envoie(QsciScintillaBase::SCI_SCROLLRANGE, Position(fin), static_cast<long>(Position(debut)));
    }
    QString attributes(int decalage, int* debut, int* fin) const override
    {
        // One look for the whole text.
        Q_UNUSED(decalage);
        *debut = 0;
        *fin = characterCount();
        return {};
    }

    // Editable text interface. Line breaks arrive as the caller writes
    // them and become CR LF, as everywhere in the text.
    void deleteText(int debut, int fin) override
    {
        const unsigned long a = Position(debut);
        const unsigned long b = Position(fin);
        if (b > a)
            Envoie(QsciScintillaBase::SCI_DELETERANGE, a, static_cast<long>(b - a));
    }
    void insertText(int decalage, const QString& texte) override
    {
        const QByteArray octets = EnCrLf(texte);
        Envoie(QsciScintillaBase::SCI_INSERTTEXT, Position(decalage), octets.constData());
    }
    void replaceText(int debut, int fin, const QString& texte) override
    {
        const QByteArray octets = EnCrLf(texte);
        Envoie(QsciScintillaBase::SCI_SETTARGETRANGE, Position(debut), static_cast<long>(Position(fin)));
        Envoie(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(octets.size()), octets.constData());
    }

private:
    EditeurTexte* Editeur() const { return static_cast<EditeurTexte*>(widget()); }

    long Envoie(unsigned int message, unsigned long w = 0, long l = 0) const
    {
        return Editeur()->SendScintilla(message, w, l);
    }
    long Envoie(unsigned int message, unsigned long w, const char* l) const
    {
        return Editeur()->SendScintilla(message, w, l);
    }

    unsigned long Position(int decalage) const
    {
        return static_cast<unsigned long>(Editeur()->PositionDeDecalage(decalage));
    }

    QString Octets(unsigned long debut, unsigned long fin) const
    {
        if (fin <= debut)
            return {};
        QByteArray tampon(static_cast<qsizetype>(fin - debut + 1), '\0');
        Editeur()->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, static_cast<long>(debut), static_cast<long>(fin), tampon.data());
        tampon.chop(1);
        return QString::fromUtf8(tampon);
    }

    static QByteArray EnCrLf(const QString& texte)
    {
        QString t = texte;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return t.toUtf8();
    }

    // Characters, words and sentences are looked for within the line of
    // the offset (at most some thousands of characters around it), not in
    // the whole text: the line is the widest unit that an assistive
    // technology reads at once.
    QString DansLaLigne(int decalage, QAccessible::TextBoundaryType type, int* debut, int* fin,
                        QString (QAccessibleTextInterface::*cherche)(int, QAccessible::TextBoundaryType, int*, int*) const) const
    {
        if (type == QAccessible::NoBoundary) {
            *debut = 0;
            *fin = characterCount();
            return text(*debut, *fin);
        }
        constexpr int Autour = 4096;
        const long p = Editeur()->PositionDeDecalage(decalage);
        const long ligne = Envoie(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(p));
        long a = Envoie(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(ligne));
        long b = Envoie(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(ligne + 1));
        if (b <= a)
            b = Envoie(QsciScintillaBase::SCI_GETLENGTH);
        if (p - a > Autour)
            a = Envoie(QsciScintillaBase::SCI_POSITIONBEFORE, static_cast<unsigned long>(p - Autour));
        if (b - p > Autour)
            b = Envoie(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(p + Autour));
        const int base = Editeur()->DecalageDePosition(a);
        const PortionDeTexte portion(Octets(static_cast<unsigned long>(a), static_cast<unsigned long>(b)));
        const QString r = (static_cast<const QAccessibleTextInterface&>(portion).*cherche)(decalage - base, type, debut, fin);
        *debut += base;
        *fin += base;
        return r;
    }

    // A piece of text on its own, for the boundary searches that Qt
    // provides.
    class PortionDeTexte : public QAccessibleTextInterface {
    public:
        explicit PortionDeTexte(QString t) : t_(std::move(t)) {}
        void selection(int, int* d, int* f) const override { *d = *f = 0; }
        int selectionCount() const override { return 0; }
        void addSelection(int, int) override {}
        void removeSelection(int) override {}
        void setSelection(int, int, int) override {}
        int cursorPosition() const override { return 0; }
        void setCursorPosition(int) override {}
        QString text(int d, int f) const override { return t_.mid(d, f - d); }
        int characterCount() const override { return static_cast<int>(t_.size()); }
        QRect characterRect(int) const override { return {}; }
        int offsetAtPoint(const QPoint&) const override { return -1; }
        void scrollToSubstring(int, int) override {}
        QString attributes(int, int* d, int* f) const override
        {
            *d = *f = 0;
            return {};
        }

    private:
        QString t_;
    };
};

QAccessibleInterface* FabriqueAccessible(const QString& classe, QObject* objet)
{
    if (classe == QLatin1String(EditeurTexte::staticMetaObject.className()))
        if (auto* e = qobject_cast<EditeurTexte*>(objet))
            return new AccessibleEditeur(e);
    return nullptr;
}

}  // namespace

EditeurTexte::EditeurTexte(QWidget* parent) : QsciScintilla(parent)
{
    // Installed before anything asks for this editor's accessible
    // interface; the editor's class is looked up before its base classes.
    static const bool fabriqueInstallee = (QAccessible::installFactory(FabriqueAccessible), true);
    Q_UNUSED(fabriqueInstallee);

    setUtf8(true);
    setEolMode(EolWindows);
    setEolVisibility(false);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1L);
    // Only a vertical scroll bar: long lines are wrapped at the edge, after
    // a space. (Wrapping at word ends would also break between the word
    // and space runs of long lines, see LigneLongue; for text of a single
    // style the two are the same.)
    SendScintilla(SCI_SETHSCROLLBAR, 0L);
    SendScintilla(SCI_SETWRAPMODE, static_cast<long>(SC_WRAP_WHITESPACE));
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setAutoIndent(false);
    setTabIndents(false);
    setBraceMatching(NoBraceMatch);
    setCaretLineVisible(false);
    // Change notifications only before insertions (see GardeStyle), and
    // before removals while an assistive technology listens (see
    // SuisAccessibilite): the editor component's own handling of the
    // notifications after a change counts the characters from the start of
    // the text at every change.
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<long>(SC_MOD_BEFOREINSERT));
    // Keep the layout of the visible lines only: keeping every line's, as
    // the widget's own wrap setting asks for, costs half a kilobyte a line
    // once a big text is wrapped. (Wrap is therefore set at the editor's
    // level, here and in Charge.)
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<long>(SC_CACHE_PAGE));
    // The styling of long lines (see LigneLongue) is done here.
    SendScintilla(SCI_SETLEXER, static_cast<long>(SCLEX_CONTAINER));
    SendScintilla(SCI_SETPOSITIONCACHE, MesuresRetenues);
    liaisons_[0] = connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, [this](int fin) { StyleJusqua(fin); });
    liaisons_[1] = connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int quoi) {
        if ((quoi & SC_UPDATE_SELECTION) && ecoute_)
            SignaleCurseur();
    });
    liaisons_[2] = connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
                           [this](int position, int type, const char* texte, int longueur, int, int, int, int, int, int) {
                               if (type & SC_MOD_BEFOREINSERT)
                                   insertion_ = {position, longueur, SendScintilla(SCI_GETENDSTYLED)};
                               SignaleModification(position, type, texte, longueur);
                           });
    liaisons_[3] = connect(this, &QsciScintillaBase::SCN_CHARADDED, this, [this](int) { GardeStyle(); });
    // The widget works out the caret's column at every caret move, for its
    // cursorPositionChanged signal and its brace matching, by counting the
    // characters from the start of the line: a twentieth of a second a
    // keystroke in the middle of a line of 8 MiB. Neither is used here.
    disconnect(this, SIGNAL(SCN_UPDATEUI(int)), this, SLOT(handleUpdateUI(int)));
    AppliquePolice();
    QAccessible::installActivationObserver(&observateur_);
    SuisAccessibilite(QAccessible::isActive());
    // Charge gives each text a document of its own; the widget's first one
    // is kept, to be put back before the widget takes itself apart.
    documentInitial_ = SendScintillaPtrResult(SCI_GETDOCPOINTER);
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, documentInitial_);
}

EditeurTexte::~EditeurTexte()
{
    QAccessible::removeActivationObserver(&observateur_);
    // The base classes' destruction may still notify: nothing of this
    // class must answer.
    for (const QMetaObject::Connection& l : liaisons_)
        disconnect(l);
    SendScintilla(SCI_SETDOCPOINTER, 0UL, documentInitial_);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, documentInitial_);
}

void EditeurTexte::AppliquePolice()
{
    // QScintilla sizes fonts in points; the wanted height is in pixels.
    QFont police = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    police.setFixedPitch(true);
    police.setStyleHint(QFont::Monospace);
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    police.setPointSizeF(HauteurCaracterePixels * 72.0 / dpi);
    setFont(police);
    AccordeStyles();
}

void EditeurTexte::AccordeStyles()
{
    // The space runs of long lines must look exactly like the rest of the
    // text, whose style the base editor sets (font, and colours that follow
    // the palette and the enabled state).
    static constexpr std::pair<unsigned int, unsigned int> proprietes[] = {
        {SCI_STYLEGETFORE, SCI_STYLESETFORE},
        {SCI_STYLEGETBACK, SCI_STYLESETBACK},
        {SCI_STYLEGETSIZEFRACTIONAL, SCI_STYLESETSIZEFRACTIONAL},
        {SCI_STYLEGETWEIGHT, SCI_STYLESETWEIGHT},
        {SCI_STYLEGETITALIC, SCI_STYLESETITALIC},
        {SCI_STYLEGETUNDERLINE, SCI_STYLESETUNDERLINE},
        {SCI_STYLEGETCASE, SCI_STYLESETCASE},
        {SCI_STYLEGETVISIBLE, SCI_STYLESETVISIBLE},
        {SCI_STYLEGETCHARACTERSET, SCI_STYLESETCHARACTERSET},
        {SCI_STYLEGETEOLFILLED, SCI_STYLESETEOLFILLED},
        {SCI_STYLEGETCHANGEABLE, SCI_STYLESETCHANGEABLE},
        {SCI_STYLEGETHOTSPOT, SCI_STYLESETHOTSPOT},
    };
    for (const auto& [lis, ecris] : proprietes)
        SendScintilla(ecris, static_cast<unsigned long>(StyleEspace), SendScintilla(lis, static_cast<unsigned long>(StyleMot)));
    std::string police(static_cast<std::size_t>(SendScintilla(SCI_STYLEGETFONT, static_cast<unsigned long>(StyleMot), static_cast<void*>(nullptr))) + 1, '\0');
    SendScintilla(SCI_STYLEGETFONT, static_cast<unsigned long>(StyleMot), static_cast<void*>(police.data()));
    SendScintilla(SCI_STYLESETFONT, static_cast<uintptr_t>(StyleEspace), police.c_str());
}

void EditeurTexte::changeEvent(QEvent* e)
{
    QsciScintilla::changeEvent(e);
    // On a screen of another density the same pixel height needs another
    // point size.
    if (e->type() == QEvent::ScreenChangeInternal)
        AppliquePolice();
    else if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::EnabledChange)
        AccordeStyles();
}

void EditeurTexte::StyleJusqua(long fin)
{
    // The editor asks for styles up to fin from the first position changed
    // since it last had them (endStyled): inserted text arrives in the
    // base style.
    fin = std::min(fin, static_cast<long>(SendScintilla(SCI_GETTEXTLENGTH)));
    const long debut = SendScintilla(SCI_GETENDSTYLED);
    if (fin <= debut)
        return;
    if (SendScintilla(SCI_GETDOCUMENTOPTIONS) & SC_DOCUMENTOPTION_STYLES_NONE) {
        SendScintilla(SCI_STARTSTYLING, fin, 0L);
        return;
    }
    const long l0 = SendScintilla(SCI_LINEFROMPOSITION, debut);
    const long l1 = SendScintilla(SCI_LINEFROMPOSITION, fin);
    if (l1 - l0 <= 64) {
        // A few lines, as after a keystroke: their ends are known.
        for (long l = l0; l <= l1; ++l) {
            const long a = SendScintilla(SCI_POSITIONFROMLINE, l);
            const long b = SendScintilla(SCI_POSITIONFROMLINE, l + 1);
            if (b - a > LigneLongue)
                StyleMotsEtEspaces(std::max(a, debut), std::min(b, fin));
        }
    } else {
        StyleLignesLongues(SendScintilla(SCI_POSITIONFROMLINE, l0), debut, fin);
    }
    SendScintilla(SCI_STARTSTYLING, fin, 0L);
}

void EditeurTexte::StyleLignesLongues(long debutLigne, long debut, long fin)
{
    // Many lines, as when a text arrives or the view jumps far: each line,
    // from the one that starts at debutLigne, is measured by looking for its
    // LF, piece by piece, which is much faster than asking for the start of
    // every line. Short lines keep whatever style they have: all look alike.
    const long longueur = SendScintilla(SCI_GETTEXTLENGTH);
    std::vector<std::pair<long, long>> longues;
    long morceau = debutLigne;
    while (debutLigne < fin) {
        const long n = std::min(MorceauStyle, longueur - morceau);
        const char* t = Copie(morceau, n);
        const char* lf = t;
        for (;;) {
            const char* suivant = n > 0 ? static_cast<const char*>(std::memchr(lf, '\n', static_cast<std::size_t>(t + n - lf))) : nullptr;
            long finLigne;
            if (suivant)
                finLigne = morceau + (suivant - t) + 1;
            else if (morceau + n >= longueur)
                finLigne = longueur;
            else
                break;
            if (finLigne - debutLigne > LigneLongue)
                longues.emplace_back(std::max(debutLigne, debut), std::min(finLigne, fin));
            debutLigne = finLigne;
            if (!suivant || debutLigne >= fin)
                break;
            lf = suivant + 1;
        }
        morceau += n;
    }
    for (const auto& [a, b] : longues)
        StyleMotsEtEspaces(a, b);
}

void EditeurTexte::StyleMotsEtEspaces(long debut, long fin)
{
    SendScintilla(SCI_STARTSTYLING, debut, 0L);
    while (debut < fin) {
        const long m = std::min(MorceauStyle, fin - debut);
        const char* t = Copie(debut, m);
        char* styles = tampon_.data() + MorceauStyle + 1;
        for (long i = 0; i < m; ++i)
            styles[i] = (t[i] == ' ' || t[i] == '\t') ? StyleEspace : StyleMot;
        SendScintilla(SCI_SETSTYLINGEX, static_cast<unsigned long>(m), styles);
        debut += m;
    }
}

void EditeurTexte::GardeStyle()
{
    // A typed character makes the editor forget that the text after it is
    // styled; the next paint would ask for it again and lay a long line out
    // anew, a second time for the same keystroke (a tenth of a second for a
    // line of 8 MiB). Styles depend on each character alone, so only the
    // typed one needs one: the styled part is given back its length.
    const long position = insertion_.position;
    const long fin = position + insertion_.longueur;
    const bool frappe = insertion_.longueur > 0 && SendScintilla(SCI_GETCURRENTPOS) == fin;
    insertion_.longueur = 0;
    // Anything else (several carets, an insertion that came from elsewhere)
    // is left to StyleJusqua.
    if (!frappe)
        return;
    if (!(SendScintilla(SCI_GETDOCUMENTOPTIONS) & SC_DOCUMENTOPTION_STYLES_NONE)) {
        const long ligne = SendScintilla(SCI_LINEFROMPOSITION, position);
        if (SendScintilla(SCI_POSITIONFROMLINE, ligne + 1) - SendScintilla(SCI_POSITIONFROMLINE, ligne) > LigneLongue)
            StyleMotsEtEspaces(position, fin);
    }
    const long stylee = insertion_.finStylee >= position ? insertion_.finStylee + (fin - position) : insertion_.finStylee;
    SendScintilla(SCI_STARTSTYLING, std::min(stylee, static_cast<long>(SendScintilla(SCI_GETTEXTLENGTH))), 0L);
}

const char* EditeurTexte::Copie(long debut, long n)
{
    // Room for a piece, its terminating zero, and the styles of a piece.
    tampon_.resize(2 * static_cast<std::size_t>(MorceauStyle) + 1);
    if (n > 0)
        SendScintilla(SCI_GETTEXTRANGE, debut, debut + n, tampon_.data());
    return tampon_.data();
}

void EditeurTexte::SuisAccessibilite(bool active)
{
    // Changes are told before they happen: once made, the editor component
    // would report them with offsets counted from the start of the text.
    // The offset of a change's start is the same before and after it.
    SendScintilla(SCI_SETMODEVENTMASK,
                  static_cast<long>(active ? SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE : SC_MOD_BEFOREINSERT));
    ecoute_ = active;
    dernierCurseur_ = -1;
}

int EditeurTexte::DecalageDePosition(long position) const
{
    // The index is kept up to date by the editor once asked for; it is
    // asked for by the first assistive technology that needs an offset.
    if (!(SendScintilla(SCI_GETLINECHARACTERINDEX) & SC_LINECHARACTERINDEX_UTF16))
        SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, static_cast<long>(SC_LINECHARACTERINDEX_UTF16));
    const long longueur = SendScintilla(SCI_GETLENGTH);
    position = std::clamp(position, 0L, longueur);
    const long ligne = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long debutLigne = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(ligne));
    return static_cast<int>(SendScintilla(SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(ligne),
                                          static_cast<long>(SC_LINECHARACTERINDEX_UTF16))
                            + SendScintilla(SCI_COUNTCODEUNITS, static_cast<unsigned long>(debutLigne), position));
}

long EditeurTexte::PositionDeDecalage(int decalage) const
{
    if (!(SendScintilla(SCI_GETLINECHARACTERINDEX) & SC_LINECHARACTERINDEX_UTF16))
        SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, static_cast<long>(SC_LINECHARACTERINDEX_UTF16));
    if (decalage <= 0)
        return 0;
    const long ligne = SendScintilla(SCI_LINEFROMINDEXPOSITION, static_cast<unsigned long>(decalage),
                                     static_cast<long>(SC_LINECHARACTERINDEX_UTF16));
    const long base = SendScintilla(SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(ligne),
                                    static_cast<long>(SC_LINECHARACTERINDEX_UTF16));
    const long debutLigne = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(ligne));
    return SendScintilla(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(debutLigne), decalage - base);
}

void EditeurTexte::SignaleCurseur()
{
    const int curseur = DecalageDePosition(SendScintilla(SCI_GETCURRENTPOS));
    if (curseur != dernierCurseur_) {
        dernierCurseur_ = curseur;
        QAccessibleTextCursorEvent evenement(this, curseur);
        QAccessible::updateAccessibility(&evenement);
    }
    if (!SendScintilla(SCI_GETSELECTIONEMPTY)) {
        QAccessibleTextSelectionEvent evenement(this, DecalageDePosition(SendScintilla(SCI_GETSELECTIONSTART)),
                                                DecalageDePosition(SendScintilla(SCI_GETSELECTIONEND)));
        QAccessible::updateAccessibility(&evenement);
    }
}

void EditeurTexte::SignaleModification(int position, int type, const char* texte, int longueur)
{
    if (!ecoute_ || longueur <= 0)
        return;
    const int decalage = DecalageDePosition(position);
    if ((type & SC_MOD_BEFOREINSERT) && texte) {
        QAccessibleTextInsertEvent evenement(this, decalage, QString::fromUtf8(texte, longueur));
        QAccessible::updateAccessibility(&evenement);
    } else if (type & SC_MOD_BEFOREDELETE) {
        std::string retire(static_cast<std::size_t>(longueur) + 1, '\0');
        SendScintilla(SCI_GETTEXTRANGE, static_cast<long>(position), static_cast<long>(position) + longueur, retire.data());
        retire.pop_back();
        QAccessibleTextRemoveEvent evenement(this, decalage, QString::fromStdString(retire));
        QAccessible::updateAccessibility(&evenement);
    }
}

std::string_view EditeurTexte::Texte()
{
    const long longueur = SendScintilla(SCI_GETTEXTLENGTH);
    if (longueur <= 0)
        return {};
    // The character pointer closes the gap of the buffer once and then
    // gives the document without a copy.
    const auto* debut = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return {debut, static_cast<std::size_t>(longueur)};
}

std::string EditeurTexte::Ligne0() const
{
    const long fin = SendScintilla(SCI_GETLINEENDPOSITION, 0UL);
    if (fin <= 0)
        return {};
    // The range is copied with a terminating zero.
    std::string tampon(static_cast<std::size_t>(fin) + 1, '\0');
    SendScintilla(SCI_GETTEXTRANGE, 0L, fin, tampon.data());
    tampon.resize(static_cast<std::size_t>(fin));
    return tampon;
}

void EditeurTexte::RemplaceLigne0(std::string_view Ligne)
{
    const long fin = SendScintilla(SCI_GETLINEENDPOSITION, 0UL);
    const bool collecte = SendScintilla(SCI_GETUNDOCOLLECTION) != 0;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_SETTARGETRANGE, 0UL, fin);
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(Ligne.size()), Ligne.data());
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, collecte ? 1UL : 0UL);
    SendScintilla(SCI_SETSAVEPOINT);
}

void EditeurTexte::Charge(std::string_view Texte)
{
    // Wrapping a big text that arrives while wrap is already on is many
    // times slower than wrapping it once afterwards; undo records would only
    // hold a copy of the whole file. The wrap mode is changed at the
    // editor's level: the widget's own setting also switches the layout
    // cache to keeping every line's layout, half a kilobyte a line.
    const long enroulement = SendScintilla(SCI_GETWRAPMODE);
    SendScintilla(SCI_SETWRAPMODE, static_cast<long>(SC_WRAP_NONE));
    // Room to type in: without it the first keystrokes after loading copy
    // the whole text to a bigger buffer, a pause of half a second in a text
    // of 64 MiB.
    NouveauDocument(Texte.size() + Texte.size() / 16 + 4096, ALigneLongue(Texte));
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    if (!Texte.empty())
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(Texte.size()), Texte.data());
    insertion_ = {};
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETWRAPMODE, enroulement);
}

bool EditeurTexte::ALigneLongue(std::string_view texte)
{
    std::size_t debut = 0;
    while (debut < texte.size()) {
        const std::size_t lf = texte.find('\n', debut);
        const std::size_t fin = lf == std::string_view::npos ? texte.size() : lf + 1;
        if (static_cast<long>(fin - debut) > LigneLongue)
            return true;
        debut = fin;
    }
    return false;
}

void EditeurTexte::NouveauDocument(std::size_t octets, bool styles)
{
    // A text without long lines needs no styles (see LigneLongue): the
    // editor then keeps no style byte beside each byte of text, half of its
    // memory for a big file, and loads it faster. A fresh document also
    // gives the previous text's memory back at once, and starts with the
    // caret and the view at the start, without laying out its first line,
    // which a line of megabytes would make long.
    static_assert(sizeof(long) >= sizeof(void*), "the editor's document comes back as a long");
    const auto lis = [this](unsigned int message) { return SendScintilla(message); };
    const auto caracteres = [this](unsigned int message) {
        std::string c(static_cast<std::size_t>(SendScintilla(message, 0UL, static_cast<void*>(nullptr))) + 1, '\0');
        SendScintilla(message, 0UL, static_cast<void*>(c.data()));
        c.resize(std::strlen(c.c_str()));
        return c;
    };
    // What belongs to the document rather than to the view.
    const long pageCode = lis(SCI_GETCODEPAGE);
    const long finsDeLigne = lis(SCI_GETEOLMODE);
    const long typesFinsDeLigne = lis(SCI_GETLINEENDTYPESALLOWED);
    const long tabulation = lis(SCI_GETTABWIDTH);
    const long indentation = lis(SCI_GETINDENT);
    const long avecTabulations = lis(SCI_GETUSETABS);
    const long tabulationIndente = lis(SCI_GETTABINDENTS);
    const long retourDesindente = lis(SCI_GETBACKSPACEUNINDENTS);
    const long lecture = lis(SCI_GETREADONLY);
    const long analyseur = lis(SCI_GETLEXER);
    const std::string mots = caracteres(SCI_GETWORDCHARS);
    const std::string blancs = caracteres(SCI_GETWHITESPACECHARS);
    const std::string ponctuation = caracteres(SCI_GETPUNCTUATIONCHARS);

    const long options = styles ? SC_DOCUMENTOPTION_DEFAULT : SC_DOCUMENTOPTION_STYLES_NONE;
    void* document = reinterpret_cast<void*>(SendScintilla(SCI_CREATEDOCUMENT, static_cast<unsigned long>(octets), options));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);

    SendScintilla(SCI_SETCODEPAGE, pageCode);
    SendScintilla(SCI_SETEOLMODE, finsDeLigne);
    SendScintilla(SCI_SETLINEENDTYPESALLOWED, typesFinsDeLigne);
    SendScintilla(SCI_SETTABWIDTH, tabulation);
    SendScintilla(SCI_SETINDENT, indentation);
    SendScintilla(SCI_SETUSETABS, avecTabulations);
    SendScintilla(SCI_SETTABINDENTS, tabulationIndente);
    SendScintilla(SCI_SETBACKSPACEUNINDENTS, retourDesindente);
    SendScintilla(SCI_SETREADONLY, lecture);
    SendScintilla(SCI_SETLEXER, analyseur);
    // Words first: setting them resets the other two classes.
    SendScintilla(SCI_SETWORDCHARS, uintptr_t{0}, mots.c_str());
    SendScintilla(SCI_SETWHITESPACECHARS, uintptr_t{0}, blancs.c_str());
    SendScintilla(SCI_SETPUNCTUATIONCHARS, uintptr_t{0}, ponctuation.c_str());
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0L);
    SendScintilla(SCI_SETXOFFSET, 0L);
}

void EditeurTexte::Vide()
{
    Charge({});
}

bool EditeurTexte::event(QEvent* e)
{
    // Tab leaves the editor, as in any other field of the window; no tab
    // character is typed. The base editor takes the key before the usual
    // focus handling would see it.
    if (e->type() == QEvent::KeyPress) {
        auto* touche = static_cast<QKeyEvent*>(e);
        const bool sansCtrlNiAlt = !(touche->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (sansCtrlNiAlt && (touche->key() == Qt::Key_Tab || touche->key() == Qt::Key_Backtab)) {
            const bool suivant = touche->key() == Qt::Key_Tab && !(touche->modifiers() & Qt::ShiftModifier);
            QWidget::focusNextPrevChild(suivant);
            touche->accept();
            return true;
        }
    }
    return QsciScintilla::event(e);
}

bool EditeurTexte::focusNextPrevChild(bool next)
{
    // The base editor refuses to give the focus away so that it can type
    // tabs; here the focus chain behaves as for a plain widget.
    return QWidget::focusNextPrevChild(next);
}
