// Gives every line break of the editor's text one kind, from the event
// loop: a slice of the text at a time, so that the window keeps answering
// on a text of a gigabyte, all of it one step of undo, and told to the
// recovery journal once, not once per break. The editor is read-only for
// the user until the last slice is in.
#pragma once

#include "finsdeligne.h"

#include <QObject>
#include <QTimer>

class EditeurTexte;

class ConversionFins : public QObject {
    Q_OBJECT

public:
    explicit ConversionFins(EditeurTexte* editeur, QObject* parent = nullptr);

    // New breaks take f from now on, and every break the text holds
    // becomes f. A conversion still running ends first.
    void Lance(esd::FinDeLigne f);
    // Puts in at once what is left, for what needs the whole text: a save,
    // a close, a search.
    void Acheve();
    bool EnCours() const { return minuterie_.isActive() || enCours_; }

Q_SIGNALS:
    void Terminee();

private:
    // One slice after another until the budget is spent, or to the end.
    void Avance(bool jusquauBout);
    void Termine();

    EditeurTexte* editeur_;
    QTimer minuterie_;
    bool enCours_ = false;
    esd::FinDeLigne fin_ = esd::FinDeLigne::Lf;
    bool depuisLaFin_ = false;
    // The next slice starts (forward) or ends (backward) here.
    long position_ = 0;
    long enroulement_ = -1;
    bool lectureSeule_ = false;
};
