// The folder browser of Qt's own dialog, where the system offers none of
// its own to a Qt program.
#include "dossiersysteme.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> ChoisisDossierSysteme(QWidget* parent, const QString& Depart, const QString& Selection)
{
    QFileDialog dialogue(parent);
    dialogue.setAcceptMode(QFileDialog::AcceptOpen);
    dialogue.setFileMode(QFileDialog::Directory);
    dialogue.setOption(QFileDialog::ShowDirsOnly, true);
    if (!Depart.isEmpty())
        dialogue.setDirectory(Depart);
    if (!Selection.isEmpty())
        dialogue.selectFile(Selection);
    if (dialogue.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList choix = dialogue.selectedFiles();
    if (choix.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(choix.first());
}
