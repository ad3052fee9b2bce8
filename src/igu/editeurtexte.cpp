#include "editeurtexte.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>

namespace {
// The character height asked of the editor's fixed-pitch font, in pixels.
constexpr int HauteurCaracterePixels = 16;
}  // namespace

EditeurTexte::EditeurTexte(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(true);
    setEolMode(EolWindows);
    setEolVisibility(false);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1L);
    // Only a vertical scroll bar: long lines are wrapped at the edge.
    SendScintilla(SCI_SETHSCROLLBAR, 0L);
    setWrapMode(WrapWord);
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setAutoIndent(false);
    setTabIndents(false);
    setBraceMatching(NoBraceMatch);
    setCaretLineVisible(false);
    // Every modification event costs a walk over the document in the
    // accessibility bridge, which counts characters from the start: in a big
    // text that made each keystroke take half a second. Nothing here listens
    // to the text-change notifications, so none are produced.
    SendScintilla(SCI_SETMODEVENTMASK, 0L);
    // Lay out only what is visible, and keep the layout of each visible line.
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<long>(SC_CACHE_PAGE));
    AppliquePolice();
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
}

void EditeurTexte::changeEvent(QEvent* e)
{
    QsciScintilla::changeEvent(e);
    // On a screen of another density the same pixel height needs another
    // point size.
    if (e->type() == QEvent::ScreenChangeInternal)
        AppliquePolice();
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
    // hold a copy of the whole file.
    const WrapMode enroulement = wrapMode();
    setWrapMode(WrapNone);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    if (!Texte.empty())
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(Texte.size()), Texte.data());
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0UL);
    setWrapMode(enroulement);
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
