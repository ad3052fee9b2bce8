#include "chargementfond.h"

#include <Scintilla/ILoader.h>

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// What the thread and the window share; the thread keeps it alive as long
// as it runs, so that a window that stopped waiting can go.
struct ChargementFond::Etat {
    std::unique_ptr<esd::Chargement> chargement;
    ILoader* chargeur = nullptr;
    std::atomic<bool> arret{false};
    std::atomic<bool> fini{false};
    bool reussi = false;
    bool memoireEpuisee = false;
    // Held while the thread tells the window, and while the window stops
    // listening: the window is never told once it has gone.
    std::mutex garde;
    bool abandonne = false;
};

ChargementFond::ChargementFond(std::unique_ptr<esd::Chargement> chargement, ILoader* chargeur, QObject* parent)
    : QObject(parent), etat_(std::make_shared<Etat>())
{
    etat_->chargement = std::move(chargement);
    etat_->chargeur = chargeur;
    fil_ = std::thread(&ChargementFond::Travaille, etat_, this);
}

ChargementFond::~ChargementFond()
{
    Arrete();
}

void ChargementFond::Travaille(std::shared_ptr<Etat> e, ChargementFond* fond)
{
    // Two stages: this thread reads and decodes, a second one puts each
    // piece into the loader meanwhile (the engine's copy and its index of
    // lines take the longest). A piece is handed over as it is decoded and
    // stays valid while fewer than Tampons are in hand.
    struct {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::string_view> pieces;
        std::size_t donnees = 0;
        std::size_t prises = 0;
        bool fin = false;
        bool echec = false;
    } f;
    std::thread insertion([&] {
        // The first part goes in too: the loader's document is the whole
        // text.
        const auto ajoute = [&](std::string_view piece) {
            return piece.empty() || e->chargeur->AddData(piece.data(), static_cast<Sci_Position>(piece.size())) == 0;
        };
        bool ok = ajoute(e->chargement->Debut());
        std::unique_lock<std::mutex> l(f.m);
        for (;;) {
            f.cv.wait(l, [&] { return !f.pieces.empty() || f.fin; });
            if (f.pieces.empty())
                break;
            const std::string_view piece = f.pieces.front();
            f.pieces.pop_front();
            l.unlock();
            ok = ok && ajoute(piece);
            l.lock();
            f.echec = f.echec || !ok;
            ++f.prises;
            f.cv.notify_all();
        }
        f.echec = f.echec || !ok;
    });
    const bool lu = e->chargement->Suite(
        [&](std::string_view piece) {
            std::unique_lock<std::mutex> l(f.m);
            f.pieces.push_back(piece);
            ++f.donnees;
            f.cv.notify_all();
            // The next piece is decoded where the oldest in hand was.
            f.cv.wait(l, [&] { return f.donnees - f.prises < esd::Chargement::Tampons || f.echec; });
            return !f.echec;
        },
        &e->arret);
    {
        const std::lock_guard<std::mutex> l(f.m);
        f.fin = true;
        f.cv.notify_all();
    }
    insertion.join();
    e->memoireEpuisee = f.echec;
    e->reussi = lu && !f.echec && e->chargement->Etat() == esd::EtatLecture::Lu;
    const std::lock_guard<std::mutex> verrou(e->garde);
    if (e->abandonne) {
        e->chargeur->Release();
        e->chargeur = nullptr;
    } else {
        // Told from the event loop; dropped if the object is gone by then.
        QMetaObject::invokeMethod(
            fond,
            [fond] {
                if (fond->fil_.joinable())
                    fond->fil_.join();
                Q_EMIT fond->Termine();
            },
            Qt::QueuedConnection);
    }
    e->fini = true;
}

int ChargementFond::Pourcentage() const
{
    const esd::Chargement& c = *etat_->chargement;
    const std::int64_t taille = c.Taille();
    if (taille <= 0)
        return 100;
    return static_cast<int>(static_cast<std::int64_t>(c.Lus()) * 100 / taille);
}

void ChargementFond::Arrete()
{
    if (!fil_.joinable())
        return;
    etat_->arret = true;
    {
        const std::lock_guard<std::mutex> verrou(etat_->garde);
        etat_->abandonne = true;
        // Already done: the loader is still here, and ours to let go.
        if (etat_->fini && etat_->chargeur) {
            etat_->chargeur->Release();
            etat_->chargeur = nullptr;
        }
    }
    // A reading ends within a piece; one that hangs is left to itself.
    for (int i = 0; i < 50 && !etat_->fini; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (etat_->fini)
        fil_.join();
    else
        fil_.detach();
}

bool ChargementFond::Reussi() const
{
    return etat_->reussi;
}

bool ChargementFond::MemoireEpuisee() const
{
    return etat_->memoireEpuisee;
}

const esd::Chargement& ChargementFond::Resultat() const
{
    return *etat_->chargement;
}

ILoader* ChargementFond::PrendsChargeur()
{
    ILoader* c = etat_->chargeur;
    etat_->chargeur = nullptr;
    return c;
}
