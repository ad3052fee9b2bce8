#include "editeurtexte.h"

#include "accessibleediteur.h"
#include "plateforme.h"

#include <Scintilla/ILoader.h>

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The character height asked of the editor's fixed-pitch font, in pixels.
constexpr int HauteurCaracterePixels = 16;

}  // namespace

EditeurTexte::EditeurTexte(QWidget* parent) : QsciScintilla(parent)
{
    // Installed before anything asks for this editor's accessible
    // interface; the editor's class is looked up before its base classes.
    static const bool fabriqueInstallee = (QAccessible::installFactory(FabriqueAccessible), true);
    Q_UNUSED(fabriqueInstallee);

    setUtf8(true);
    DefinisFinNouvelle(finNouvelle_);
    setEolVisibility(false);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1L);
    // Only a vertical scroll bar: long lines are wrapped at the edge, after
    // a space.
    SendScintilla(SCI_SETHSCROLLBAR, 0L);
    SendScintilla(SCI_SETWRAPMODE, static_cast<long>(SC_WRAP_WHITESPACE));
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setAutoIndent(false);
    setTabIndents(false);
    setBraceMatching(NoBraceMatch);
    setCaretLineVisible(false);
    // No annotations are ever shown: showing a document or inserting lines
    // then needs no pass over each line to give it their height.
    SendScintilla(SCI_ANNOTATIONSETVISIBLE, static_cast<long>(ANNOTATION_HIDDEN));
    // Change notifications only before insertions and removals (see
    // StyleLignes::GardeStyle, SuisAccessibilite, Insertion and Suppression):
    // the editor component's own handling of the notifications after a
    // change counts the characters from the start of the text at every
    // change.
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<long>(SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE));
    // Keep the layout of the visible lines only: keeping every line's, as
    // the widget's own wrap setting asks for, costs half a kilobyte a line
    // once a big text is wrapped. (Wrap is therefore set at the editor's
    // level, here and in Charge.)
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<long>(SC_CACHE_PAGE));
    styles_.Installe();
    liaisons_[0] = connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, [this](int fin) { styles_.StyleJusqua(fin); });
    liaisons_[1] = connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int quoi) {
        if ((quoi & SC_UPDATE_SELECTION) && ecoute_)
            SignaleCurseur();
    });
    liaisons_[2] = connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
                           [this](int position, int type, const char* texte, int longueur, int, int, int, int, int, int) {
                               if (type & SC_MOD_BEFOREINSERT)
                                   styles_.AvantInsertion(position, longueur);
                               SignaleModification(position, type, texte, longueur);
                               if (chargement_ || longueur <= 0)
                                   return;
                               SignaleInsertionEnAttente();
                               if (type & SC_MOD_BEFOREINSERT) {
                                   if (!rappelPoste_) {
                                       rappelPoste_ = true;
                                       QMetaObject::invokeMethod(
                                           this,
                                           [this] {
                                               rappelPoste_ = false;
                                               SignaleInsertionEnAttente();
                                           },
                                           Qt::QueuedConnection);
                                   }
                                   insertionPosition_ = position;
                                   insertionLongueur_ = longueur;
                               } else if (type & SC_MOD_BEFOREDELETE) {
                                   CompteSuppression(position, longueur);
                                   if (!muet_)
                                       Q_EMIT Suppression(position, longueur);
                               }
                           });
    liaisons_[3] = connect(this, &QsciScintillaBase::SCN_CHARADDED, this, [this](int) { styles_.GardeStyle(); });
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
    const std::string face = esd::plateforme::PoliceChasseFixe(HauteurCaracterePixels);
    if (!face.empty())
        police.setFamily(QString::fromStdString(face));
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

void EditeurTexte::SuisAccessibilite(bool active)
{
    // Changes are told before they happen: once made, the editor component
    // would report them with offsets counted from the start of the text.
    // The offset of a change's start is the same before and after it.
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

void EditeurTexte::SignaleInsertionEnAttente()
{
    if (insertionPosition_ < 0)
        return;
    const long position = std::exchange(insertionPosition_, -1);
    std::string texte(static_cast<std::size_t>(insertionLongueur_) + 1, '\0');
    SendScintilla(SCI_GETTEXTRANGE, position, position + insertionLongueur_, texte.data());
    CompteInsertion(position, std::string_view(texte.data(), static_cast<std::size_t>(insertionLongueur_)));
    if (!muet_)
        Q_EMIT Insertion(static_cast<int>(position), texte.data(), static_cast<int>(insertionLongueur_));
}

char EditeurTexte::Octet(long position)
{
    if (position < 0 || position >= SendScintilla(SCI_GETLENGTH))
        return 0;
    return static_cast<char>(SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(position)));
}

void EditeurTexte::CompteInsertion(long position, std::string_view x)
{
    fins_ += esd::VariationFins(Octet(position - 1), x, {}, Octet(position + static_cast<long>(x.size())));
    Q_EMIT FinsChangees();
}

void EditeurTexte::CompteSuppression(long position, long longueur)
{
    // Read on either side of the editor's gap, which reading across would
    // move: a removal of a gigabyte is counted where it lies.
    const long fin = position + longueur;
    const long trou = std::clamp(static_cast<long>(SendScintilla(SCI_GETGAPPOSITION)), position, fin);
    fins_ -= esd::VariationFins(Octet(position - 1), Plage(position, trou), Plage(trou, fin), Octet(fin));
    Q_EMIT FinsChangees();
}

esd::ComptesFins EditeurTexte::Fins()
{
    SignaleInsertionEnAttente();
    return fins_;
}

void EditeurTexte::DefinisFinNouvelle(esd::FinDeLigne f)
{
    finNouvelle_ = f;
    const EolMode modes[] = {EolWindows, EolUnix, EolMac};
    setEolMode(modes[static_cast<int>(f)]);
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

std::intptr_t EditeurTexte::Directe(unsigned int message, std::uintptr_t w, std::intptr_t l) const
{
    using Fonction = std::intptr_t (*)(void*, unsigned int, std::uintptr_t, std::intptr_t);
    const auto fonction = reinterpret_cast<Fonction>(SendScintillaPtrResult(SCI_GETDIRECTFUNCTION));
    return fonction(SendScintillaPtrResult(SCI_GETDIRECTPOINTER), message, w, l);
}

std::string_view EditeurTexte::Plage(long debut, long fin)
{
    if (fin <= debut)
        return {};
    const auto* octets = reinterpret_cast<const char*>(
        Directe(SCI_GETRANGEPOINTER, static_cast<std::uintptr_t>(debut), static_cast<std::intptr_t>(fin - debut)));
    return {octets, static_cast<std::size_t>(fin - debut)};
}

void EditeurTexte::Charge(std::string_view Texte)
{
    Remplit(Texte, false);
}

void EditeurTexte::ChargeEtLibere(std::string&& Texte, std::size_t debut)
{
    Remplit(std::string_view(Texte).substr(std::min(debut, Texte.size())), true);
    std::string().swap(Texte);
}

void EditeurTexte::Remplit(std::string_view Texte, bool rendre)
{
    Q_EMIT ChargementCommence();
    // The last edit of the previous text is told while its text is still
    // there to read.
    SignaleInsertionEnAttente();
    // Wrapping a big text that arrives while wrap is already on is many
    // times slower than wrapping it once afterwards; undo records would only
    // hold a copy of the whole file. The wrap mode is changed at the
    // editor's level: the widget's own setting also switches the layout
    // cache to keeping every line's layout, half a kilobyte a line.
    const long enroulement = SendScintilla(SCI_GETWRAPMODE);
    SendScintilla(SCI_SETWRAPMODE, static_cast<long>(SC_WRAP_NONE));
    // Room to type in: without it the first keystrokes after loading copy
    // the whole text to a bigger buffer, a pause of half a second in a text
    // of 64 MiB. The editor touches that room only as it fills it.
    NouveauDocument(Texte.size() + Texte.size() / 16 + 4096);
    // The breaks are counted once here; every change after is counted
    // where it is made.
    fins_ = esd::CompteFins(Texte);
    DefinisFinNouvelle(esd::FinDominante(Texte, fins_, esd::plateforme::FinDeLigneNative));
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    // A whole new text is no edit of the previous one.
    chargement_ = true;
    // A slice at a time, each given back once the editor holds it, cut
    // neither inside a character nor between CR and LF, so that every
    // insertion the editor reports is whole text.
    while (!Texte.empty()) {
        std::size_t n = std::min(TrancheChargement, Texte.size());
        while (n < Texte.size() && n > 1 &&
               ((static_cast<unsigned char>(Texte[n]) & 0xC0) == 0x80 || Texte[n - 1] == '\r'))
            --n;
        SendScintilla(SCI_APPENDTEXT, static_cast<std::uintptr_t>(n), Texte.data());
        if (rendre)
            esd::plateforme::RendsMemoire(Texte.data(), n);
        Texte.remove_prefix(n);
    }
    chargement_ = false;
    styles_.OublieInsertion();
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETWRAPMODE, enroulement);
    Q_EMIT FinsChangees();
}

void EditeurTexte::NouveauDocument(std::size_t octets)
{
    // A text in one style keeps no style byte beside each byte of text: a
    // byte more per byte of a big file, and, in a line of megabytes, style
    // runs that the editor would go through at every keystroke. Characters
    // of the fixed-pitch font are counted, not measured, so long lines no
    // longer need to be cut into words by styles to be measured quickly.
    // A fresh document also gives the previous text's memory back at once,
    // and starts with the caret and the view at the start, without laying
    // out its first line, which a line of megabytes would make long.
    void* document = reinterpret_cast<void*>(Directe(SCI_CREATEDOCUMENT, octets, SC_DOCUMENTOPTION_STYLES_NONE));
    PrendsDocument(document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0L);
    SendScintilla(SCI_SETXOFFSET, 0L);
}

void EditeurTexte::PrendsDocument(void* document)
{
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

    // Shown while wrapped, a document measures every line's height at
    // once; wrapped afterwards, in idle time, from the lines on screen.
    const long enroulement = lis(SCI_GETWRAPMODE);
    SendScintilla(SCI_SETWRAPMODE, static_cast<long>(SC_WRAP_NONE));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_SETWRAPMODE, enroulement);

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
}

EditeurTexte::Vue EditeurTexte::VueActuelle()
{
    Vue v;
    const long premiere = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    v.ligne = SendScintilla(SCI_DOCLINEFROMVISIBLE, premiere);
    v.sousLigne = premiere - SendScintilla(SCI_VISIBLEFROMDOCLINE, v.ligne);
    v.curseur = static_cast<long>(Directe(SCI_GETCURRENTPOS, 0, 0));
    v.ancre = static_cast<long>(Directe(SCI_GETANCHOR, 0, 0));
    return v;
}

void EditeurTexte::RetablisVue(const Vue& v)
{
    Directe(SCI_SETSEL, static_cast<std::uintptr_t>(v.ancre), v.curseur);
    // The lines above are wrapped later: the editor keeps the top line on
    // its document line as they are.
    SendScintilla(SCI_SETFIRSTVISIBLELINE, SendScintilla(SCI_VISIBLEFROMDOCLINE, v.ligne) + v.sousLigne);
}

ILoader* EditeurTexte::CommenceChargement(std::string_view debut, std::size_t octets)
{
    SignaleInsertionEnAttente();
    Precedent p;
    p.document = SendScintillaPtrResult(SCI_GETDOCPOINTER);
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, p.document);
    p.vue = VueActuelle();
    p.fins = fins_;
    p.finNouvelle = finNouvelle_;
    p.lectureSeule = SendScintilla(SCI_GETREADONLY);
    // Made before the first part's document: making it resets the view's
    // table of shown lines, which showing a document builds again.
    auto* chargeur = reinterpret_cast<ILoader*>(
        Directe(SCI_CREATELOADER, octets + octets / 16 + 4096, SC_DOCUMENTOPTION_STYLES_NONE));
    // Held aside from here: the first part's save point, told as any
    // other, is no news of the text held.
    precedent_ = p;
    Charge(debut);
    SendScintilla(SCI_SETREADONLY, 1L);
    return chargeur;
}

void EditeurTexte::AcheveChargement(ILoader* chargeur, const esd::ComptesFins& fins)
{
    const Vue v = VueActuelle();
    Q_EMIT ChargementCommence();
    void* document = chargeur->ConvertToDocument();
    PrendsDocument(document);
    // The view holds it now; the loader's own hold goes.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETREADONLY, precedent_.lectureSeule);
    // A loader collects no undo: the document starts as a loaded one does.
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    fins_ = fins;
    DefinisFinNouvelle(esd::FinDominante(Texte(), fins_, esd::plateforme::FinDeLigneNative));
    styles_.OublieInsertion();
    RetablisVue(v);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, precedent_.document);
    precedent_ = {};
    Q_EMIT FinsChangees();
}

void EditeurTexte::AnnuleChargement(ILoader* chargeur)
{
    if (chargeur)
        chargeur->Release();
    if (!precedent_.document)
        return;
    Q_EMIT ChargementCommence();
    const Precedent p = precedent_;
    precedent_ = {};
    PrendsDocument(p.document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, p.document);
    SendScintilla(SCI_SETREADONLY, p.lectureSeule);
    fins_ = p.fins;
    DefinisFinNouvelle(p.finNouvelle);
    styles_.OublieInsertion();
    RetablisVue(p.vue);
    // The widget keeps its own copy of the modified state, from the save
    // point notices: the document back is told as it is.
    if (SendScintilla(SCI_GETMODIFY))
        Q_EMIT SCN_SAVEPOINTLEFT();
    else
        Q_EMIT SCN_SAVEPOINTREACHED();
    Q_EMIT FinsChangees();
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
