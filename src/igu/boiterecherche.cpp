#include "boiterecherche.h"

#include "editeurtexte.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

namespace {

using B = QsciScintillaBase;

// Bytes looked at per slice: searched as bytes, a slice takes a few
// milliseconds; decoded and matched line by line, the same time goes to a
// much smaller one. Then the longest the event loop is kept waiting before
// the search lets it run.
constexpr long TrancheOctets = 8L << 20;
constexpr long TrancheLignes = 256L << 10;
constexpr qint64 BudgetMs = 15;
// Replacing every match in a span larger than this, the wrapping is set
// aside during the change.
constexpr long EnroulementSuspenduAuDela = 1L << 20;
// The matches are put in a span of about this many bytes at a time: one
// change in the editor per slice, not one per match, and slices small
// enough for the budget.
constexpr long TrancheApplication = 1L << 20;

}  // namespace

// A search under way: the ranges of the text still to look through, in
// order, and what it found so far.
struct BoiteRecherche::Travail {
    Travail(const QString& texte, const OptionsRecherche& o) : motif(texte, o) {}
    Sorte sorte = Sorte::Suivant;
    Motif motif;
    QString texte;
    // [debut, fin) ranges of positions, looked at in order (backwards for
    // Precedent).
    std::vector<std::pair<long, long>> plages;
    std::size_t plage = 0;
    long position = 0;   // where the current range goes on
    bool lectureSeule = false;
    // Replacing every match: where each one is and, for an expression,
    // what it becomes (else the replacement text itself, as typed).
    QString remplacement;
    std::string remplacementFixe;
    // In blocks: millions of matches in a vector would be copied whole at
    // each growth, a pause of tens of milliseconds.
    std::deque<std::pair<long, long>> occurrences;
    std::deque<std::string> remplacements;
    // Putting them in, once all are found: the ones not in yet, [reste,
    // resteFin), taken from the end of the text or from its start, how far
    // what has been put in moved the text after it, and the wrap mode set
    // aside meanwhile (-1 when it was kept).
    bool applique = false;
    bool depuisLaFin = false;
    std::size_t reste = 0, resteFin = 0;
    long decalage = 0;
    long enroulement = -1;
};

BoiteRecherche::BoiteRecherche(EditeurTexte* editeur, QWidget* parent)
    : QDialog(parent, Qt::Tool), editeur_(editeur)
{
    setObjectName(QStringLiteral("BoiteRecherche"));
    setModal(false);
    auto* etiquette = new QLabel(QStringLiteral("Rechercher :"), this);
    champRecherche_ = new QLineEdit(this);
    champRecherche_->setObjectName(QStringLiteral("ChampRechercher"));
    etiquette->setBuddy(champRecherche_);
    etiquetteRemplacement_ = new QLabel(QStringLiteral("Remplacer par :"), this);
    champRemplacement_ = new QLineEdit(this);
    champRemplacement_->setObjectName(QStringLiteral("ChampRemplacer"));
    etiquetteRemplacement_->setBuddy(champRemplacement_);
    casse_ = new QCheckBox(QStringLiteral("Respecter la casse"), this);
    motEntier_ = new QCheckBox(QStringLiteral("Mot entier"), this);
    expression_ = new QCheckBox(QStringLiteral("Expression régulière"), this);
    boucler_ = new QCheckBox(QStringLiteral("Boucler"), this);
    boucler_->setChecked(true);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("MessageRecherche"));

    auto* suivant = new QPushButton(QStringLiteral("Suivant"), this);
    auto* precedent = new QPushButton(QStringLiteral("Précédent"), this);
    remplacer_ = new QPushButton(QStringLiteral("Remplacer"), this);
    remplacerTout_ = new QPushButton(QStringLiteral("Remplacer tout"), this);
    auto* fermer = new QPushButton(QStringLiteral("Fermer"), this);
    suivant->setDefault(true);
    for (QPushButton* b : {precedent, remplacer_, remplacerTout_, fermer})
        b->setAutoDefault(false);
    connect(suivant, &QPushButton::clicked, this, &BoiteRecherche::Suivant);
    connect(precedent, &QPushButton::clicked, this, &BoiteRecherche::Precedent);
    connect(remplacer_, &QPushButton::clicked, this, &BoiteRecherche::Remplacer);
    connect(remplacerTout_, &QPushButton::clicked, this, &BoiteRecherche::RemplacerTout);
    connect(fermer, &QPushButton::clicked, this, &QDialog::reject);
    // A new text or option: what was said of the last search no longer holds.
    connect(champRecherche_, &QLineEdit::textEdited, this, [this] { Dis({}); });

    auto* champs = new QGridLayout;
    champs->addWidget(etiquette, 0, 0);
    champs->addWidget(champRecherche_, 0, 1);
    champs->addWidget(etiquetteRemplacement_, 1, 0);
    champs->addWidget(champRemplacement_, 1, 1);
    auto* options = new QHBoxLayout;
    for (QCheckBox* c : {casse_, motEntier_, expression_, boucler_})
        options->addWidget(c);
    auto* boutons = new QHBoxLayout;
    for (QPushButton* b : {suivant, precedent, remplacer_, remplacerTout_, fermer})
        boutons->addWidget(b);
    auto* disposition = new QVBoxLayout(this);
    disposition->addLayout(champs);
    disposition->addLayout(options);
    disposition->addWidget(message_);
    disposition->addLayout(boutons);

    minuterie_.setInterval(0);
    connect(&minuterie_, &QTimer::timeout, this, &BoiteRecherche::Avance);
    connect(editeur_, &EditeurTexte::ChargementCommence, this, &BoiteRecherche::Oublie);
}

BoiteRecherche::~BoiteRecherche()
{
    Oublie();
}

QString BoiteRecherche::Texte() const
{
    return champRecherche_->text();
}

OptionsRecherche BoiteRecherche::Options() const
{
    return {casse_->isChecked(), motEntier_->isChecked(), expression_->isChecked(), boucler_->isChecked()};
}

void BoiteRecherche::Ouvre(bool remplacer)
{
    setWindowTitle(remplacer ? QStringLiteral("Remplacer") : QStringLiteral("Rechercher"));
    for (QWidget* w : std::initializer_list<QWidget*>{etiquetteRemplacement_, champRemplacement_, remplacer_, remplacerTout_})
        w->setVisible(remplacer);
    const long debut = editeur_->SendScintilla(B::SCI_GETSELECTIONSTART);
    const long fin = editeur_->SendScintilla(B::SCI_GETSELECTIONEND);
    if (fin > debut && editeur_->SendScintilla(B::SCI_LINEFROMPOSITION, debut) ==
                           editeur_->SendScintilla(B::SCI_LINEFROMPOSITION, fin)) {
        const std::string_view octets = editeur_->Plage(debut, fin);
        champRecherche_->setText(QString::fromUtf8(octets.data(), static_cast<qsizetype>(octets.size())));
    }
    Dis({});
    adjustSize();
    show();
    raise();
    activateWindow();
    champRecherche_->setFocus(Qt::ShortcutFocusReason);
    champRecherche_->selectAll();
}

void BoiteRecherche::Dis(const QString& texte)
{
    message_->setText(texte);
}

void BoiteRecherche::Suivant()
{
    Lance(Sorte::Suivant, editeur_->SendScintilla(B::SCI_GETSELECTIONEND));
}

void BoiteRecherche::Precedent()
{
    Lance(Sorte::Precedent, editeur_->SendScintilla(B::SCI_GETSELECTIONSTART));
}

void BoiteRecherche::DefinisRemplacementPermis(bool permis)
{
    remplacer_->setEnabled(permis);
    remplacerTout_->setEnabled(permis);
}

void BoiteRecherche::RemplacerTout()
{
    if (editeur_->EnChargement())
        return;
    Lance(Sorte::RemplacerTout, 0);
}

void BoiteRecherche::Remplacer()
{
    if (EnCours() || editeur_->EnChargement())
        return;
    const Motif motif(champRecherche_->text(), Options());
    if (!motif.Valide()) {
        Dis(motif.Erreur());
        return;
    }
    // The selection is replaced when it is a match; either way, the next
    // one is then found.
    const long debut = editeur_->SendScintilla(B::SCI_GETSELECTIONSTART);
    const long fin = editeur_->SendScintilla(B::SCI_GETSELECTIONEND);
    if (fin > debut) {
        const long ligne = editeur_->SendScintilla(B::SCI_LINEFROMPOSITION, debut);
        const long debutLigne = editeur_->SendScintilla(B::SCI_POSITIONFROMLINE, ligne);
        const long finLigne = std::max(fin, static_cast<long>(editeur_->SendScintilla(B::SCI_GETLINEENDPOSITION, ligne)));
        const std::string_view texte = editeur_->Plage(debutLigne, finLigne);
        const auto d = static_cast<std::size_t>(debut - debutLigne);
        // What the match becomes is told by the same pass over its line as
        // for "Remplacer tout": the same bytes either way.
        const std::optional<std::string> nouveau =
            motif.Remplacement(texte, {d, static_cast<std::size_t>(fin - debutLigne)}, champRemplacement_->text());
        if (nouveau) {
            editeur_->SendScintilla(B::SCI_SETTARGETRANGE, static_cast<unsigned long>(debut), fin);
            editeur_->SendScintilla(B::SCI_REPLACETARGET, static_cast<uintptr_t>(nouveau->size()), nouveau->c_str());
            const long apres = debut + static_cast<long>(nouveau->size());
            editeur_->SendScintilla(B::SCI_SETSEL, static_cast<unsigned long>(apres), apres);
        }
    }
    Suivant();
}

void BoiteRecherche::Lance(Sorte sorte, long depuis)
{
    // Not while a replacement puts its matches in: the text is not the
    // user's to search until it is whole again.
    if (travail_ && travail_->applique)
        return;
    Arrete();
    auto t = std::make_unique<Travail>(champRecherche_->text(), Options());
    if (!t->motif.Valide()) {
        Dis(t->motif.Erreur());
        return;
    }
    t->sorte = sorte;
    t->texte = champRecherche_->text();
    const long longueur = editeur_->SendScintilla(B::SCI_GETTEXTLENGTH);
    const bool boucler = boucler_->isChecked();
    switch (sorte) {
    case Sorte::Suivant:
        t->plages.push_back({depuis, longueur});
        if (boucler && depuis > 0)
            t->plages.push_back({0, depuis});
        break;
    case Sorte::Precedent:
        t->plages.push_back({0, depuis});
        if (boucler && depuis < longueur)
            t->plages.push_back({depuis, longueur});
        break;
    case Sorte::RemplacerTout:
        t->plages.push_back({0, longueur});
        t->remplacement = champRemplacement_->text();
        t->remplacementFixe = t->remplacement.toStdString();
        // Nothing may change the text while it is looked through.
        t->lectureSeule = editeur_->isReadOnly();
        editeur_->setReadOnly(true);
        break;
    }
    t->position = sorte == Sorte::Precedent ? t->plages.front().second : t->plages.front().first;
    travail_ = std::move(t);
    Dis(QStringLiteral("Recherche…"));
    Avance();
    if (travail_)
        minuterie_.start();
}

void BoiteRecherche::Avance()
{
    Travail& t = *travail_;
    if (t.applique) {
        Applique(false);
        return;
    }
    QElapsedTimer chrono;
    chrono.start();
    const long longueur = editeur_->SendScintilla(B::SCI_GETTEXTLENGTH);
    const auto DebutLigne = [this](long p) {
        return static_cast<long>(editeur_->SendScintilla(B::SCI_POSITIONFROMLINE, editeur_->SendScintilla(B::SCI_LINEFROMPOSITION, p)));
    };
    const auto FinLigne = [this, longueur](long p) {
        // The start of the next line: the slice holds the line's end.
        const long ligne = editeur_->SendScintilla(B::SCI_LINEFROMPOSITION, p);
        const long suivante = editeur_->SendScintilla(B::SCI_POSITIONFROMLINE, ligne + 1);
        return suivante < 0 || suivante < p ? longueur : suivante;
    };
    for (;;) {
        if (t.plage >= t.plages.size()) {
            Termine(!t.occurrences.empty(), -1, -1);
            return;
        }
        const auto [debutPlage, finPlage] = t.plages[t.plage];
        const bool arriere = t.sorte == Sorte::Precedent;
        // The positions whose matches this slice tells: [a, b).
        const long TailleTranche = t.motif.EnOctets() ? TrancheOctets : TrancheLignes;
        long a, b;
        if (arriere) {
            b = t.position;
            a = std::max(debutPlage, b - TailleTranche);
        } else {
            a = t.position;
            b = std::min(finPlage, a + TailleTranche);
        }
        // The text may have been edited since the search began (it stays
        // editable while it looks for one match): never past its end.
        a = std::min(a, longueur);
        b = std::min(b, longueur);
        if (a >= b) {
            ++t.plage;
            if (t.plage < t.plages.size())
                t.position = arriere ? t.plages[t.plage].second : t.plages[t.plage].first;
            continue;
        }
        // What the slice holds: from a's line to b's for an expression; up
        // to the needle's length past b for bytes, so that a match that
        // starts before b is seen whole.
        long debutTranche = a, finTranche;
        if (t.motif.EnOctets()) {
            finTranche = std::min(longueur, b + static_cast<long>(t.motif.Longueur()) - 1);
        } else {
            debutTranche = DebutLigne(a);
            finTranche = FinLigne(b > a ? b - 1 : a);
            if (!arriere)
                b = std::min(finPlage, finTranche);
        }
        const std::string_view tranche = editeur_->Plage(debutTranche, finTranche);
        const auto Position = [debutTranche](std::size_t p) { return debutTranche + static_cast<long>(p); };
        const std::size_t de = static_cast<std::size_t>(a - debutTranche);
        const std::size_t a_ = static_cast<std::size_t>(b - debutTranche);

        if (t.sorte != Sorte::RemplacerTout) {
            // Forwards the first match; backwards the last one before where
            // the search started, in its first range.
            long trouveDebut = -1, trouveFin = -1;
            t.motif.Parcourt(tranche, de, a_, [&](const Occurrence& o) {
                if (arriere && t.plage == 0 && Position(o.Fin) > finPlage)
                    return false;
                trouveDebut = Position(o.Debut);
                trouveFin = Position(o.Fin);
                return arriere;
            });
            if (trouveDebut >= 0) {
                Termine(true, trouveDebut, trouveFin);
                return;
            }
            t.position = arriere ? a : b;
        } else {
            t.motif.Remplacements(tranche, de, a_, t.remplacement, [&](const Occurrence& o, const std::string& nouveau) {
                const long d = Position(o.Debut), f = Position(o.Fin);
                // Not one that overlaps the last, across two slices.
                if (!t.occurrences.empty() && d < t.occurrences.back().second)
                    return true;
                t.occurrences.push_back({d, f});
                // Else every match becomes remplacementFixe.
                if (t.motif.Groupes())
                    t.remplacements.push_back(nouveau);
                return true;
            });
            t.position = b;
        }
        if (chrono.elapsed() >= BudgetMs)
            return;
    }
}

void BoiteRecherche::Termine(bool trouve, long debut, long fin)
{
    if (travail_->sorte == Sorte::RemplacerTout && trouve) {
        CommenceApplication();
        return;
    }
    minuterie_.stop();
    std::unique_ptr<Travail> t = std::move(travail_);
    RendsEditeur(*t);
    if (!trouve) {
        Dis(QStringLiteral("Introuvable : « %1 »").arg(t->texte));
        return;
    }
    Dis({});
    // Selected and shown, in a wrapped line as inside a long one.
    editeur_->SendScintilla(B::SCI_SETSEL, static_cast<unsigned long>(debut), fin);
    editeur_->SendScintilla(B::SCI_SCROLLRANGE, static_cast<unsigned long>(fin), debut);
}

void BoiteRecherche::CommenceApplication()
{
    Travail& t = *travail_;
    t.applique = true;
    t.reste = 0;
    t.resteFin = t.occurrences.size();
    // The editor keeps its text on either side of a gap, which moves to
    // where a change is made, as far as it has to. Taken from the end
    // nearer the gap, the slices move it only by their own length: after
    // an opening, where it is at the end of the text, starting from the
    // start would first move a gigabyte.
    const long trou = editeur_->SendScintilla(B::SCI_GETGAPPOSITION);
    t.depuisLaFin = trou - t.occurrences.front().first > t.occurrences.back().second - trou;
    // Every slice goes into one step of undo; the editor stays read-only
    // for the user until the last one is in, so that nothing comes
    // between them.
    editeur_->SendScintilla(B::SCI_BEGINUNDOACTION);
    // The view is left as it was until the last slice is in: redrawn
    // after each one, it would show the lines unwrapped, and drawing them
    // so would first set every line of the text back to one row.
    editeur_->viewport()->setUpdatesEnabled(false);
    // A span this large is wrapped again whole afterwards; kept wrapped
    // during the change, the editor wraps each slice again between two,
    // which costs more than the change itself.
    if (t.occurrences.back().second - t.occurrences.front().first > EnroulementSuspenduAuDela) {
        t.enroulement = editeur_->SendScintilla(B::SCI_GETWRAPMODE);
        editeur_->SendScintilla(B::SCI_SETWRAPMODE, static_cast<long>(B::SC_WRAP_NONE));
    }
    Dis(QStringLiteral("Remplacement…"));
    Applique(false);
}

void BoiteRecherche::Applique(bool jusquauBout)
{
    Travail& t = *travail_;
    QElapsedTimer chrono;
    chrono.start();
    while (t.reste < t.resteFin) {
        // The matches of one slice, [premiere, derniere): the span from the
        // first to the end of the last, made anew in one pass and put in
        // as one change.
        std::size_t premiere = t.reste, derniere = t.resteFin;
        if (t.depuisLaFin) {
            const long fin = t.occurrences[derniere - 1].second;
            premiere = derniere - 1;
            while (premiere > t.reste && fin - t.occurrences[premiere - 1].first <= TrancheApplication)
                --premiere;
        } else {
            const long debut = t.occurrences[premiere].first;
            derniere = premiere + 1;
            while (derniere < t.resteFin && t.occurrences[derniere].second - debut <= TrancheApplication)
                ++derniere;
        }
        const long debut = t.occurrences[premiere].first;
        const long fin = t.occurrences[derniere - 1].second;
        // Matches before the slice have not moved when it is taken from the
        // end; from the start, they have moved by all that went in.
        const long ici = t.depuisLaFin ? 0 : t.decalage;
        const char* ancien = editeur_->Plage(debut + ici, fin + ici).data();
        std::string nouveau;
        nouveau.reserve(static_cast<std::size_t>(fin - debut));
        long copie = debut;
        for (std::size_t i = premiere; i < derniere; ++i) {
            const auto [d, f] = t.occurrences[i];
            nouveau.append(ancien + (copie - debut), static_cast<std::size_t>(d - copie));
            nouveau += t.remplacements.empty() ? t.remplacementFixe : t.remplacements[i];
            copie = f;
        }
        editeur_->SendScintilla(B::SCI_SETREADONLY, static_cast<unsigned long>(t.lectureSeule));
        editeur_->SendScintilla(B::SCI_SETTARGETRANGE, static_cast<unsigned long>(debut + ici), fin + ici);
        editeur_->SendScintilla(B::SCI_REPLACETARGET, static_cast<uintptr_t>(nouveau.size()), nouveau.data());
        editeur_->SendScintilla(B::SCI_SETREADONLY, 1UL);
        t.decalage += static_cast<long>(nouveau.size()) - (fin - debut);
        (t.depuisLaFin ? t.resteFin : t.reste) = t.depuisLaFin ? premiere : derniere;
        if (!jusquauBout && t.reste < t.resteFin && chrono.elapsed() >= BudgetMs)
            return;
    }
    minuterie_.stop();
    std::unique_ptr<Travail> fini = std::move(travail_);
    editeur_->SendScintilla(B::SCI_ENDUNDOACTION);
    RendsEditeur(*fini);
    const long apres = fini->occurrences.back().second + fini->decalage;
    editeur_->SendScintilla(B::SCI_SETSEL, static_cast<unsigned long>(apres), apres);
    const std::size_t n = fini->occurrences.size();
    Dis(n == 1 ? QStringLiteral("1 remplacement") : QStringLiteral("%1 remplacements").arg(n));
}

void BoiteRecherche::Acheve()
{
    if (travail_ && travail_->applique)
        Applique(true);
}

void BoiteRecherche::Arrete()
{
    // Matches already going in all go in, slice after slice: a replacement
    // is one whole step, never half of one.
    if (!travail_ || travail_->applique)
        return;
    minuterie_.stop();
    RendsEditeur(*travail_);
    travail_.reset();
}

void BoiteRecherche::Oublie()
{
    if (!travail_)
        return;
    // The text is being replaced whole: nothing of it is left to change,
    // and the editor gets back its settings for the new one.
    minuterie_.stop();
    RendsEditeur(*travail_);
    travail_.reset();
}

void BoiteRecherche::RendsEditeur(const Travail& t)
{
    // What a replacement took from the editor while it ran: its wrap mode,
    // its drawing, its edits.
    if (t.enroulement >= 0)
        editeur_->SendScintilla(B::SCI_SETWRAPMODE, t.enroulement);
    if (t.applique)
        editeur_->viewport()->setUpdatesEnabled(true);
    if (t.sorte == Sorte::RemplacerTout)
        editeur_->setReadOnly(t.lectureSeule);
}

void BoiteRecherche::keyPressEvent(QKeyEvent* e)
{
    // Escape stops a search still running, with nothing changed; else it
    // closes the box.
    if (e->key() == Qt::Key_Escape && EnCours()) {
        // Once the matches are going in, they all go in.
        if (travail_->applique)
            return;
        Arrete();
        Dis(QStringLiteral("Recherche interrompue."));
        return;
    }
    QDialog::keyPressEvent(e);
}

void BoiteRecherche::done(int resultat)
{
    // A replacement putting its matches in goes on, the box closed.
    Arrete();
    QDialog::done(resultat);
    // Back to the text, the match selected.
    editeur_->activateWindow();
    editeur_->setFocus(Qt::OtherFocusReason);
}
