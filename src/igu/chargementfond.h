// A file loaded behind its first part: the rest read, decoded and put into
// the editor's loader on a thread of its own, while the window answers.
// The window makes one once the first part is shown
// (EditeurTexte::CommenceChargement) and hears Termine once the whole
// file is in the loader, or the reading failed. Stopping it never waits
// for a reading that hangs (a share that stopped answering): the thread,
// left alone, lets its loader go when its reading returns.
#pragma once

#include "chargement.h"

#include <QObject>

#include <memory>
#include <thread>

class ILoader;

class ChargementFond : public QObject {
    Q_OBJECT

public:
    ChargementFond(std::unique_ptr<esd::Chargement> chargement, ILoader* chargeur, QObject* parent = nullptr);
    // Stops it, as Arrete does.
    ~ChargementFond() override;

    // How much of the file has been read, in hundredths.
    int Pourcentage() const;
    // Stops the reading; Termine is not heard any more.
    void Arrete();

    // Once Termine: whether all of the file is in the loader, the loading
    // itself (its state, its reason, what it took as the bytes passed), and
    // the loader, taken once (to be let go when the loading failed).
    bool Reussi() const;
    // The editor's document could not take the text: no memory left.
    bool MemoireEpuisee() const;
    const esd::Chargement& Resultat() const;
    ILoader* PrendsChargeur();

Q_SIGNALS:
    void Termine();

private:
    struct Etat;
    static void Travaille(std::shared_ptr<Etat> e, ChargementFond* fond);

    std::shared_ptr<Etat> etat_;
    std::thread fil_;
};
