// "Aller à la ligne": asks for a line of the text, 1 to the number of
// lines, starting from the caret's, and takes the caret to that line's
// start. A number out of range, or no number, is said in the box, which
// stays open. The box opens window-modal without blocking the caller
// (open()), and closes itself.
#pragma once

#include <QDialog>

class EditeurTexte;
class QLabel;
class QLineEdit;

class BoiteAllerALaLigne : public QDialog {
    Q_OBJECT

public:
    BoiteAllerALaLigne(EditeurTexte* editeur, QWidget* parent);

    QLineEdit* Champ() const { return champ_; }
    QLabel* Message() const { return message_; }

public Q_SLOTS:
    void accept() override;
    void done(int resultat) override;

private:
    EditeurTexte* editeur_;
    QLineEdit* champ_;
    QLabel* message_;
    long lignes_;
};
