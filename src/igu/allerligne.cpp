/*
 * Builds the box around an editor whose line count and caret line are read once, in the
 * constructor. accept() checks the number typed against that count, moves the caret and only then
 * closes the box; a refused number returns early instead. Accepting and cancelling both end in
 * done(), which gives the focus back. The editor is held by plain pointer and used to the last
 * step, so it must outlive the box.
 */
#include "allerligne.h"

#include "editeurtexte.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BoiteAllerALaLigne::BoiteAllerALaLigne(EditeurTexte* editeur, QWidget* parent) : QDialog(parent), editeur_(editeur)
{
    setObjectName(QStringLiteral("BoiteAllerALaLigne"));
    setWindowTitle(QStringLiteral("Aller à la ligne"));
    // The box must therefore be created with new, and not be used by its caller after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    lignes_ = editeur->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    // Scintilla numbers lines from 0, the user from 1: hence + 1 here and - 1 in accept().
    const long actuelle = editeur->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                 editeur->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)) + 1;

    auto* etiquette = new QLabel(QStringLiteral("Numéro de ligne (1 à %1) :").arg(lignes_), this);
    champ_ = new QLineEdit(QString::number(actuelle), this);
    champ_->setObjectName(QStringLiteral("NumeroLigne"));
    champ_->selectAll();
    etiquette->setBuddy(champ_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("MessageAllerALaLigne"));
    auto* boutons = new QDialogButtonBox(this);
    QPushButton* aller = boutons->addButton(QStringLiteral("Aller"), QDialogButtonBox::AcceptRole);
    aller->setDefault(true);
    boutons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    connect(boutons, &QDialogButtonBox::accepted, this, &BoiteAllerALaLigne::accept);
    connect(boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* disposition = new QVBoxLayout(this);
    disposition->addWidget(etiquette);
    disposition->addWidget(champ_);
    disposition->addWidget(message_);
    disposition->addWidget(boutons);
    message_->hide();
}

void BoiteAllerALaLigne::accept()
{
    bool nombre = false;
    const long ligne = champ_->text().trimmed().toLong(&nombre);
    // toLong also fails on an empty field, on "12a" and on a number too big for a long.
    if (!nombre || ligne < 1 || ligne > lignes_) {
        message_->setText(QStringLiteral("Le numéro de ligne doit être compris entre 1 et %1.").arg(lignes_));
        message_->show();
        champ_->selectAll();
        champ_->setFocus();
        return;
    }
    // The line's start, shown whatever wraps it.
    editeur_->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, ligne - 1);
    // Centres on the caret, so it has to follow the move.
    editeur_->SendScintilla(QsciScintillaBase::SCI_VERTICALCENTRECARET);
    QDialog::accept();
}

void BoiteAllerALaLigne::done(int resultat)
{
    // Closing only schedules the deletion, so the members can still be used below.
    QDialog::done(resultat);
    // Back to the text, whichever way the box was left.
    editeur_->activateWindow();
    editeur_->setFocus(Qt::OtherFocusReason);
}
