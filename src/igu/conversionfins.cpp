#include "conversionfins.h"

#include "editeurtexte.h"

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

using B = QsciScintillaBase;

// Bytes of text made anew and put in per change: a millisecond or two each,
// so that the budget is overrun by little even on a busy machine.
constexpr long Tranche = 256L << 10;
// The longest the event loop is kept waiting before the conversion lets it
// run.
constexpr qint64 BudgetMs = 15;
// Above this, the wrapping is set aside during the change: kept on, the
// editor would wrap each slice again between two.
constexpr long EnroulementSuspenduAuDela = 1L << 20;

}  // namespace

ConversionFins::ConversionFins(EditeurTexte* editeur, QObject* parent) : QObject(parent), editeur_(editeur)
{
    minuterie_.setInterval(0);
    connect(&minuterie_, &QTimer::timeout, this, [this] { Avance(false); });
}

void ConversionFins::Lance(esd::FinDeLigne f)
{
    Acheve();
    editeur_->DefinisFinNouvelle(f);
    const esd::ComptesFins c = editeur_->Fins();
    if (c.Total() == c.De(f))
        return;
    fin_ = f;
    enCours_ = true;
    const long longueur = editeur_->SendScintilla(B::SCI_GETLENGTH);
    // Taken from the end nearer the editor's gap, the slices move it only
    // by their own length.
    depuisLaFin_ = editeur_->SendScintilla(B::SCI_GETGAPPOSITION) > longueur / 2;
    position_ = depuisLaFin_ ? longueur : 0;
    lectureSeule_ = editeur_->isReadOnly();
    editeur_->setReadOnly(true);
    editeur_->DefinisMuet(true);
    editeur_->SendScintilla(B::SCI_BEGINUNDOACTION);
    // Drawn between two slices, a wrapped text would show its lines
    // unwrapped.
    editeur_->viewport()->setUpdatesEnabled(false);
    if (longueur > EnroulementSuspenduAuDela) {
        enroulement_ = editeur_->SendScintilla(B::SCI_GETWRAPMODE);
        editeur_->SendScintilla(B::SCI_SETWRAPMODE, static_cast<long>(B::SC_WRAP_NONE));
    }
    Avance(false);
}

void ConversionFins::Acheve()
{
    if (enCours_)
        Avance(true);
}

void ConversionFins::Avance(bool jusquauBout)
{
    QElapsedTimer chrono;
    chrono.start();
    const auto octet = [this](long p) { return static_cast<char>(editeur_->SendScintilla(B::SCI_GETCHARAT, static_cast<unsigned long>(p))); };
    long longueur = editeur_->SendScintilla(B::SCI_GETLENGTH);
    while (depuisLaFin_ ? position_ > 0 : position_ < longueur) {
        // A slice never parts a CR from its LF.
        long a, b;
        if (depuisLaFin_) {
            b = position_;
            a = std::max(0L, b - Tranche);
            if (a > 0 && octet(a - 1) == '\r' && octet(a) == '\n')
                --a;
        } else {
            a = position_;
            b = std::min(longueur, a + Tranche);
            if (b < longueur && octet(b - 1) == '\r' && octet(b) == '\n')
                ++b;
        }
        const std::string_view ancien = editeur_->Plage(a, b);
        const std::string nouveau = esd::ConvertitFins(ancien, fin_);
        // Only the span from the first break changed to the last goes in.
        const std::size_t debut =
            static_cast<std::size_t>(std::mismatch(ancien.begin(), ancien.end(), nouveau.begin(), nouveau.end()).first - ancien.begin());
        long ecart = 0;
        if (debut < ancien.size() || debut < nouveau.size()) {
            const std::size_t commun = std::min(ancien.size(), nouveau.size()) - debut;
            std::size_t fin = 0;
            while (fin < commun && ancien[ancien.size() - 1 - fin] == nouveau[nouveau.size() - 1 - fin])
                ++fin;
            const std::string_view mis = std::string_view(nouveau).substr(debut, nouveau.size() - debut - fin);
            editeur_->SendScintilla(B::SCI_SETREADONLY, 0UL);
            editeur_->SendScintilla(B::SCI_SETTARGETRANGE, static_cast<unsigned long>(a + static_cast<long>(debut)),
                                    b - static_cast<long>(fin));
            editeur_->SendScintilla(B::SCI_REPLACETARGET, static_cast<uintptr_t>(mis.size()), mis.data());
            editeur_->SendScintilla(B::SCI_SETREADONLY, 1UL);
            ecart = static_cast<long>(nouveau.size()) - static_cast<long>(ancien.size());
        }
        if (depuisLaFin_) {
            position_ = a;
        } else {
            position_ = b + ecart;
            longueur += ecart;
        }
        if (!jusquauBout && (depuisLaFin_ ? position_ > 0 : position_ < longueur) && chrono.elapsed() >= BudgetMs) {
            minuterie_.start();
            return;
        }
    }
    Termine();
}

void ConversionFins::Termine()
{
    minuterie_.stop();
    enCours_ = false;
    editeur_->SendScintilla(B::SCI_ENDUNDOACTION);
    // The last slice's insertion, still untold, is part of the conversion.
    editeur_->SignaleInsertionEnAttente();
    editeur_->DefinisMuet(false);
    // Told as one change, after the slices, which the journal did not see.
    editeur_->SignaleConversionFins(fin_);
    if (enroulement_ >= 0)
        editeur_->SendScintilla(B::SCI_SETWRAPMODE, std::exchange(enroulement_, -1L));
    editeur_->viewport()->setUpdatesEnabled(true);
    editeur_->setReadOnly(lectureSeule_);
    Q_EMIT Terminee();
}
