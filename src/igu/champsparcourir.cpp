/*
 * Pairs line edits with a browse button that asks the installed dialogs for a path and writes the
 * answer back into the field. A click runs the derived field's Parcourir, which works out a
 * starting point from the current value, asks Dialogues::Actuels and stores what comes back, a
 * cancel changing nothing. Stored values go through DefinisValeur, typed ones through the
 * textChanged handler, and both keep Valeur_ in step with the text. The dialogs in use are one
 * pointer shared by the whole program.
 */
#include "champsparcourir.h"

#include "applicationplumerol.h"
#include "chemins.h"
#include "dossiersysteme.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <vector>

namespace {

// Decodes UTF-8; invalid bytes become replacement characters, so converting the result back may
// not give the same bytes.
QString VersTexte(const std::string& s)
{
    return QString::fromStdString(s);
}

class DialoguesSysteme final : public Dialogues {
public:
    std::optional<QString> ChoisisFichier(QWidget* parent, const QString& DossierDepart,
                                          const QString& NomPropose) override
    {
        // No options: the chosen file need not exist, and every file is listed.
        QFileDialog dialogue(parent);
        dialogue.setAcceptMode(QFileDialog::AcceptOpen);
        dialogue.setFileMode(QFileDialog::AnyFile);
        // A whole path proposed opens the dialog in that file's folder, as the
        // system's own dialog does when handed one; the shell's dialog keeps
        // only the name of a path given as the selection.
        QString dossier = DossierDepart;
        QString nom = NomPropose;
        // For example, "C:/a/b.txt" gives the folder "C:/a" and the name "b.txt", overriding
        // DossierDepart.
        if (!nom.isEmpty() && QDir::isAbsolutePath(nom)) {
            const QFileInfo fichier(nom);
            dossier = fichier.absolutePath();
            nom = fichier.fileName();
        }
        if (!dossier.isEmpty())
            dialogue.setDirectory(dossier);
        if (!nom.isEmpty())
            dialogue.selectFile(nom);
        if (dialogue.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList choix = dialogue.selectedFiles();
        // An accepted dialog with no file gives an empty string, distinct from the nullopt of a
        // cancel.
        return choix.isEmpty() ? QString() : QDir::toNativeSeparators(choix.first());
    }

    std::optional<QString> ChoisisDossier(QWidget* parent, const QString& DossierDepart,
                                          const QString& Selection) override
    {
        return ChoisisDossierSysteme(parent, DossierDepart, Selection);
    }
};

DialoguesSysteme dialoguesSysteme;
// Never null: Remplace puts the system's dialogs back when handed nullptr.
Dialogues* dialoguesActuels = &dialoguesSysteme;

}  // namespace

int Dialogues::Demande(QWidget* parent, const QString& Titre, const QString& Texte, const QStringList& Boutons,
                       int Defaut, int Echap)
{
    QMessageBox boite(QMessageBox::Question, Titre, Texte, QMessageBox::NoButton, parent);
    boite.setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> boutons;
    for (int i = 0; i < Boutons.size(); ++i) {
        // The roles only order the buttons the way the system does: the
        // answer first, the way out last, what drops something between.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                          : i == Echap ? QMessageBox::RejectRole
                                       : QMessageBox::DestructiveRole;
        boutons.push_back(boite.addButton(Boutons[i], role));
    }
    // An index out of range, such as -1, sets no button and leaves the choice to QMessageBox.
    if (Defaut >= 0 && Defaut < static_cast<int>(boutons.size()))
        boite.setDefaultButton(boutons[static_cast<std::size_t>(Defaut)]);
    if (Echap >= 0 && Echap < static_cast<int>(boutons.size()))
        boite.setEscapeButton(boutons[static_cast<std::size_t>(Echap)]);
    boite.exec();
    for (std::size_t i = 0; i < boutons.size(); ++i)
        if (boite.clickedButton() == boutons[i])
            return static_cast<int>(i);
    // Reached when the button clicked is none of ours, or there is none: it counts as the way out.
    return Echap;
}

Dialogues& Dialogues::Actuels()
{
    return *dialoguesActuels;
}

// Takes no ownership: the object installed must outlive its use here. Handing the returned pointer
// back restores the earlier dialogs.
Dialogues* Dialogues::Remplace(Dialogues* d)
{
    Dialogues* avant = dialoguesActuels;
    dialoguesActuels = d ? d : &dialoguesSysteme;
    return avant;
}

// The button is a child of the parent, not of the field, which would clip it to its own rectangle.
// The parent may therefore destroy it first; the QPointer then turns null, hence the tests before
// each later use.
ChampParcourir::ChampParcourir(QWidget* parent) : QLineEdit(parent), Bouton_(new QToolButton(parent))
{
    Bouton_->setFocusPolicy(Qt::NoFocus);
    Bouton_->setText(QStringLiteral("…"));
    Bouton_->setAccessibleName(QStringLiteral("Parcourir"));
    Bouton_->setToolTip(QStringLiteral("Parcourir"));
    // What the field shows is its value, however the text got there: typed,
    // undone, dropped, or set by assistive software through the accessibility
    // interface. A value of our own that is not valid UTF-8 shows as its
    // approximation, and stays intact as long as that is what is shown.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t != VersTexte(Valeur_))
            Valeur_ = t.toStdString();
    });
    connect(Bouton_, &QToolButton::clicked, this, [this] { ExecuteProtege([this] { Parcourir(); }); });
}

// Valeur_ must be set before setText: the textChanged handler then finds the text equal to the
// value's decoding and keeps the exact bytes. In the other order it would compare with the old
// value and store the approximation. When two values show alike, only the bytes change, and the
// cursor and undo history stay.
void ChampParcourir::DefinisValeur(const std::string& v)
{
    Valeur_ = v;
    const QString t = VersTexte(v);
    if (text() != t)
        setText(t);
}

void ChampParcourir::PlaceBouton()
{
    if (!Bouton_)
        return;
    const QRect g = geometry();
    // QRect::right() is left + width - 1: a field at x 10, 200 wide, has right 209 and its button
    // starts at 210.
    Bouton_->setGeometry(g.right() + 1, g.top(), 23, g.height());
}

void ChampParcourir::moveEvent(QMoveEvent* e)
{
    QLineEdit::moveEvent(e);
    PlaceBouton();
}

void ChampParcourir::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    PlaceBouton();
}

// A sibling doesn't follow the field's visibility by itself, so showing and hiding are passed on
// by hand.
void ChampParcourir::showEvent(QShowEvent* e)
{
    QLineEdit::showEvent(e);
    if (Bouton_)
        Bouton_->show();
}

void ChampParcourir::hideEvent(QHideEvent* e)
{
    QLineEdit::hideEvent(e);
    if (Bouton_)
        Bouton_->hide();
}

ChampFichier::ChampFichier(QWidget* parent) : ChampParcourir(parent)
{
    Bouton()->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
}

// A relative InitialDir_ is resolved against the current directory. The result ends with one
// separator, which a root such as "C:/" already has.
QString ChampFichier::DossierDepartDialogue() const
{
    if (InitialDir_.empty())
        return {};
    QString d = QDir(VersTexte(InitialDir_)).absolutePath();
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return QDir::toNativeSeparators(d);
}

// The whole path is proposed only if its folder exists, and the dialog then opens there. Otherwise
// the bare name is given, and the folder from DossierDepartDialogue applies.
QString ChampFichier::NomProposeDialogue() const
{
    const std::string dossier = esd::ExtraisDossier(Valeur_);
    if (!dossier.empty() && esd::DirectoryExistsUTF8(dossier))
        return VersTexte(Valeur_);
    return VersTexte(std::string(esd::ExtraisNom(Valeur_)));
}

void ChampFichier::Parcourir()
{
    const auto choix = Dialogues::Actuels().ChoisisFichier(window(), DossierDepartDialogue(), NomProposeDialogue());
    if (!choix || choix->isEmpty())
        return;
    Accepte(choix->toStdString());
}

void ChampFichier::Accepte(std::string Value)
{
    // The handler edits this method's own copy; emptying it refuses the path and leaves FileName
    // as it was.
    if (OnAcceptFileName)
        OnAcceptFileName(this, Value);
    if (!Value.empty())
        SetFileName(Value);
}

ChampDossier::ChampDossier(QWidget* parent) : ChampParcourir(parent)
{
    Bouton()->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
}

void ChampDossier::Parcourir()
{
    QString depart;
    QString selection;
    // An existing folder is where the dialog starts; one that doesn't exist is passed as the
    // selection, with no start folder. RootDir_ serves only when the field is empty.
    if (!Valeur_.empty() && esd::DirectoryExistsUTF8(Valeur_))
        depart = VersTexte(esd::SansDelimiteurFinal(Valeur_));
    else if (!Valeur_.empty())
        selection = VersTexte(esd::SansDelimiteurFinal(Valeur_));
    else
        depart = VersTexte(esd::SansDelimiteurFinal(RootDir_));
    const auto choix = Dialogues::Actuels().ChoisisDossier(window(), depart, selection);
    if (!choix)
        return;
    SetDirectory(choix->toStdString());
}
