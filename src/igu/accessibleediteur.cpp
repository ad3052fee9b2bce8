// What assistive technologies see of the editor: an editable text whose
// character offsets come from the editor's index of UTF-16 units by line,
// so that none of them costs a walk from the start of a big text. It
// replaces the one that comes with the editor component, which counts the
// characters from the start of the document at every caret move, whether
// anyone listens or not: a fifth of a second a keystroke in the middle of
// a text of 64 MiB.
#include "accessibleediteur.h"

#include "editeurtexte.h"

#include <QAccessibleWidget>

#include <cstdint>
#include <utility>

namespace {

// Qt's offsets count UTF-16 units while Scintilla's positions count bytes of UTF-8, so offsets
// coming in are converted with PositionDeDecalage and positions going out with DecalageDePosition;
// mixing the two goes wrong from the first accented letter on. No copy of the text or of the
// selection is kept here: the editor is asked at the time of the call.
class AccessibleEditeur : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit AccessibleEditeur(EditeurTexte* e) : QAccessibleWidget(e, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The casts matter: with several base classes each interface sits at its own address in
        // the object, and a void* no longer lets the compiler adjust it.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Read afresh at each call, since the state changes while the program runs: "Remplacer
        // tout" makes the editor read-only until it has finished.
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
        // An index out of range leaves both bounds at 0, set just before.
        if (index < 0 || index >= selectionCount())
            return;
        const auto i = static_cast<unsigned long>(index);
        *debut = Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETSELECTIONNSTART, i));
        *fin = Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETSELECTIONNEND, i));
    }
    int selectionCount() const override
    {
        // Scintilla counts a bare caret as one selection of no length; without this test it would
        // be announced as selected text.
        if (Envoie(QsciScintillaBase::SCI_GETSELECTIONEMPTY))
            return 0;
        return static_cast<int>(Envoie(QsciScintillaBase::SCI_GETSELECTIONS));
    }
    void addSelection(int debut, int fin) override
    {
        // With nothing selected, SCI_ADDSELECTION would keep the caret as an extra empty
        // selection, so the first range replaces it instead. Both messages take the caret first
        // and the anchor second, hence fin before debut.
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
        // Scintilla always keeps at least one selection, so the last one cannot be dropped: it is
        // emptied where the caret stands.
        if (n == 1)
            Envoie(QsciScintillaBase::SCI_SETEMPTYSELECTION, Envoie(QsciScintillaBase::SCI_GETCURRENTPOS));
        else
            Envoie(QsciScintillaBase::SCI_DROPSELECTIONN, static_cast<unsigned long>(index));
    }
    void setSelection(int index, int debut, int fin) override
    {
        // SCI_SETSELECTION discards the other selections, so it serves only when there is at most
        // one, a bare caret included. Otherwise the two ends of the given selection are moved in
        // place and the others stay; an index out of range changes nothing.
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
        // The three boundary methods differ only in the Qt search they pass on; DansLaLigne does
        // the rest.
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
        // The offset of the end of the text is its length in UTF-16 units, which the byte length
        // alone would not give.
        return Editeur()->DecalageDePosition(Envoie(QsciScintillaBase::SCI_GETLENGTH));
    }
    QRect characterRect(int decalage) const override
    {
        const unsigned long p = Position(decalage);
        // The next character's position, not p + 1, which could fall inside a character of several
        // bytes.
        const unsigned long suivant = Envoie(QsciScintillaBase::SCI_POSITIONAFTER, p);
        const int x = static_cast<int>(Envoie(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(p)));
        const int y = static_cast<int>(Envoie(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(p)));
        int largeur = static_cast<int>(Envoie(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(suivant))) - x;
        // At the end of a line or of a wrapped row the next position is further left on the row
        // below, and at the end of the text it is p itself: the width comes out negative or zero,
        // and that of a space stands in.
        if (largeur <= 0)
            largeur = static_cast<int>(Envoie(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, " "));
        const int hauteur = static_cast<int>(Envoie(QsciScintillaBase::SCI_TEXTHEIGHT, Envoie(QsciScintillaBase::SCI_LINEFROMPOSITION, p)));
        // Scintilla's points are relative to the viewport, whereas Qt expects screen coordinates;
        // offsetAtPoint makes the opposite conversion.
        const QPoint origine = Editeur()->viewport()->mapToGlobal(QPoint(x, y));
        return {origine, QSize(largeur, hauteur)};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = Editeur()->viewport()->mapFromGlobal(point);
        // The CLOSE variant answers -1 for a point away from any character, which is passed on as
        // it is and not converted.
        const long p = Envoie(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(local.x()), local.y());
        return p < 0 ? -1 : Editeur()->DecalageDePosition(p);
    }
    void scrollToSubstring(int debut, int fin) override
    {
        // The second position is the one Scintilla favours when the range does not fit in the
        // view, so the start of the substring is what stays visible.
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
    // them and take the kind a typed break gets, as a paste does.
    void deleteText(int debut, int fin) override
    {
        const unsigned long a = Position(debut);
        const unsigned long b = Position(fin);
        // The values are unsigned: without this test a reversed range would wrap round to a huge
        // length. The length is in bytes, like the positions.
        if (b > a)
            Envoie(QsciScintillaBase::SCI_DELETERANGE, a, static_cast<long>(b - a));
    }
    void insertText(int decalage, const QString& texte) override
    {
        const QByteArray octets = AvecFinsDuTexte(texte);
        // No length is passed: SCI_INSERTTEXT reads up to the terminating NUL, which QByteArray
        // supplies.
        Envoie(QsciScintillaBase::SCI_INSERTTEXT, Position(decalage), octets.constData());
    }
    void replaceText(int debut, int fin, const QString& texte) override
    {
        const QByteArray octets = AvecFinsDuTexte(texte);
        Envoie(QsciScintillaBase::SCI_SETTARGETRANGE, Position(debut), static_cast<long>(Position(fin)));
        // The length is that of the converted bytes, since both the UTF-8 encoding and the line
        // breaks can make it differ from texte.size(). Working on the target avoids having to
        // select the range first.
        Envoie(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(octets.size()), octets.constData());
    }

private:
    // The cast holds because the constructor accepts nothing but an EditeurTexte.
    EditeurTexte* Editeur() const { return static_cast<EditeurTexte*>(widget()); }

    long Envoie(unsigned int message, unsigned long w = 0, long l = 0) const
    {
        return Editeur()->SendScintilla(message, w, l);
    }
    // For messages whose last argument is text; the cast to uintptr_t picks the SendScintilla
    // overload that takes a const char*.
    long Envoie(unsigned int message, unsigned long w, const char* l) const
    {
        return Editeur()->SendScintilla(message, static_cast<std::uintptr_t>(w), l);
    }

    unsigned long Position(int decalage) const
    {
        return static_cast<unsigned long>(Editeur()->PositionDeDecalage(decalage));
    }

    QString Octets(unsigned long debut, unsigned long fin) const
    {
        if (fin <= debut)
            return {};
        // One byte more than the range, for the NUL that SCI_GETTEXTRANGE writes after the text;
        // chop then removes it. Positions 10 to 15 take a buffer of 6 bytes and leave 5.
        QByteArray tampon(static_cast<qsizetype>(fin - debut + 1), '\0');
        Editeur()->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, static_cast<long>(debut), static_cast<long>(fin), tampon.data());
        tampon.chop(1);
        return QString::fromUtf8(tampon);
    }

    QByteArray AvecFinsDuTexte(const QString& texte) const
    {
        return QByteArray::fromStdString(esd::ConvertitFins(texte.toStdString(), Editeur()->FinNouvelle()));
    }

    // Characters, words and sentences are looked for within the line of
    // the offset (at most some thousands of characters around it), not in
    // the whole text: the line is the widest unit that an assistive
    // technology reads at once.
    QString DansLaLigne(int decalage, QAccessible::TextBoundaryType type, int* debut, int* fin,
                        QString (QAccessibleTextInterface::*cherche)(int, QAccessible::TextBoundaryType, int*, int*) const) const
    {
        // Without a boundary the answer is the whole text, whatever the offset, and it is copied
        // in full.
        if (type == QAccessible::NoBoundary) {
            *debut = 0;
            *fin = characterCount();
            return text(*debut, *fin);
        }
        // In bytes, on each side of the offset; it bounds the work when a single line is huge.
        constexpr int Autour = 4096;
        const long p = Editeur()->PositionDeDecalage(decalage);
        const long ligne = Envoie(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(p));
        long a = Envoie(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(ligne));
        long b = Envoie(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(ligne + 1));
        // On the last line there is no next start beyond a, so the end of the text closes the
        // range. Elsewhere the range includes the line's own break.
        if (b <= a)
            b = Envoie(QsciScintillaBase::SCI_GETLENGTH);
        // The cut may land inside a character; SCI_POSITIONBEFORE moves it back to the start of
        // one, so that the piece decodes cleanly and base is exact. With p at 10000 in a line
        // starting at 0, a becomes 5903 in plain ASCII. The other end is moved forward for the
        // same reason.
        if (p - a > Autour)
            a = Envoie(QsciScintillaBase::SCI_POSITIONBEFORE, static_cast<unsigned long>(p - Autour));
        if (b - p > Autour)
            b = Envoie(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(p + Autour));
        const int base = Editeur()->DecalageDePosition(a);
        const PortionDeTexte portion(Octets(static_cast<unsigned long>(a), static_cast<unsigned long>(b)));
        // PortionDeTexte does not override the boundary methods, so the pointer reaches Qt's own
        // search, run on the piece alone. It counts from the start of the piece: with base at
        // 5903, offset 10000 is looked up as 4097, and a word found at 4095 to 4100 is reported at
        // 9998 to 10003.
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
        // Qt's searches read the piece through text() and characterCount(); the other methods are
        // there because the base class leaves them pure, and they answer as for a text with no
        // selection and no display.
        void selection(int, int* d, int* f) const override { *d = *f = 0; }
        int selectionCount() const override { return 0; }
        void addSelection(int, int) override {}
        void removeSelection(int) override {}
        void setSelection(int, int, int) override {}
        int cursorPosition() const override { return 0; }
        void setCursorPosition(int) override {}
        // Qt gives an end offset, mid() wants a length.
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

}  // namespace

QAccessibleInterface* FabriqueAccessible(const QString& classe, QObject* objet)
{
    // Qt calls the factory with the object's class name, then with those of its base classes in
    // turn, so an exact comparison also serves a class derived from EditeurTexte. Qt takes
    // ownership of the interface returned.
    if (classe == QLatin1String(EditeurTexte::staticMetaObject.className()))
        if (auto* e = qobject_cast<EditeurTexte*>(objet))
            return new AccessibleEditeur(e);
    // Null lets Qt go on to its other factories.
    return nullptr;
}
