// The find box, "Rechercher", and its replace form, "Remplacer": not
// modal, over the window. It searches the document's text in slices from
// the event loop, so that the window keeps answering on a big text, and
// Escape stops a search still running, nothing changed. What it finds is
// selected in the editor; what it could not find, how many it replaced
// and an expression that does not compile are said in the box.
#pragma once

#include "recherche.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <string>

class EditeurTexte;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class BoiteRecherche : public QDialog {
    Q_OBJECT

public:
    BoiteRecherche(EditeurTexte* editeur, QWidget* parent);
    ~BoiteRecherche() override;

    // Shows the box in its find or replace form, its text the selection
    // when it holds one line, else the last search.
    void Ouvre(bool remplacer);

    void Suivant();
    void Precedent();
    void Remplacer();
    void RemplacerTout();

    // Puts in at once the rest of a replacement whose matches are going
    // in, for what needs the whole text: a save, a close.
    void Acheve();

    // While a file loads, its part shown may be searched, not replaced.
    void DefinisRemplacementPermis(bool permis);

    // The text last searched for.
    QString Texte() const;
    // A search or a replacement still looking.
    bool EnCours() const { return travail_ != nullptr; }
    QLabel* Message() const { return message_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void done(int resultat) override;

private:
    struct Travail;
    enum class Sorte { Suivant, Precedent, RemplacerTout };

    void Lance(Sorte sorte, long depuis);
    void Avance();
    void Termine(bool trouve, long debut, long fin);
    void CommenceApplication();
    void Applique(bool jusquauBout);
    void Arrete();
    void Oublie();
    void RendsEditeur(const Travail& t);
    void Dis(const QString& texte);
    OptionsRecherche Options() const;

    EditeurTexte* editeur_;
    QLineEdit* champRecherche_;
    QLabel* etiquetteRemplacement_;
    QLineEdit* champRemplacement_;
    QCheckBox* casse_;
    QCheckBox* motEntier_;
    QCheckBox* expression_;
    QCheckBox* boucler_;
    QPushButton* remplacer_;
    QPushButton* remplacerTout_;
    QLabel* message_;
    QTimer minuterie_;
    std::unique_ptr<Travail> travail_;
};
