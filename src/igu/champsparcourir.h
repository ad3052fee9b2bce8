// The two fields with a browse button: one for a file to open, one for a
// folder. Each is a line edit with a 23-pixel button placed directly against
// its right edge. Their value is what they show. Set by the program, it is a
// UTF-8 byte string kept exactly: a path whose bytes are not valid UTF-8 is
// shown approximately but stays intact until the text shown changes.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

// Where the browse buttons get their answers from: the system's dialogs, or a
// test's replies.
class Dialogues {
public:
    virtual ~Dialogues() = default;
    // The path chosen, or nothing when the user cancels.
    virtual std::optional<QString> ChoisisFichier(QWidget* parent, const QString& DossierDepart,
                                                  const QString& NomPropose) = 0;
    // DossierDepart: the folder to start in; Selection: a folder to select as
    // typed when DossierDepart is empty.
    virtual std::optional<QString> ChoisisDossier(QWidget* parent, const QString& DossierDepart,
                                                  const QString& Selection) = 0;
    // A question in a box captioned Titre: the index in Boutons of the
    // button chosen. Defaut is the button Enter presses; Echap the one
    // Escape and the close box choose.
    virtual int Demande(QWidget* parent, const QString& Titre, const QString& Texte, const QStringList& Boutons,
                        int Defaut, int Echap);

    static Dialogues& Actuels();
    // Installs other dialogs (nullptr: back to the system's); returns the
    // previous ones.
    static Dialogues* Remplace(Dialogues* d);
};

// A line edit whose browse button sits outside its own rectangle, against
// its right edge, as a sibling.
class ChampParcourir : public QLineEdit {
    Q_OBJECT

public:
    explicit ChampParcourir(QWidget* parent = nullptr);
    QToolButton* Bouton() const { return Bouton_; }

protected:
    // The value the field holds: the text shown, or the exact bytes that
    // text approximates.
    std::string Valeur_;
    void DefinisValeur(const std::string& v);

    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    virtual void Parcourir() = 0;

private:
    void PlaceBouton();
    QPointer<QToolButton> Bouton_;
};

class ChampFichier : public ChampParcourir {
    Q_OBJECT

public:
    explicit ChampFichier(QWidget* parent = nullptr);

    const std::string& FileName() const { return Valeur_; }
    void SetFileName(const std::string& v) { DefinisValeur(v); }
    const std::string& InitialDir() const { return InitialDir_; }
    void SetInitialDir(const std::string& v) { InitialDir_ = v; }

    // Called with the path accepted in the dialog, before FileName changes.
    // Value may be changed by the handler; when it is left non-empty it
    // becomes FileName. An exception from the handler leaves FileName as it
    // was and goes on to the caller.
    std::function<void(QObject* Sender, std::string& Value)> OnAcceptFileName;

    // What follows a path accepted in the dialog: OnAcceptFileName, then
    // FileName. For the other ways of choosing a file (one dropped on the
    // window).
    void Accepte(std::string Value);
    // The folder and name the dialog is given, by the field's rules.
    QString DossierDepartDialogue() const;
    QString NomProposeDialogue() const;

protected:
    void Parcourir() override;

private:
    std::string InitialDir_;
};

class ChampDossier : public ChampParcourir {
    Q_OBJECT

public:
    explicit ChampDossier(QWidget* parent = nullptr);

    const std::string& Directory() const { return Valeur_; }
    void SetDirectory(const std::string& v) { DefinisValeur(v); }
    const std::string& RootDir() const { return RootDir_; }
    void SetRootDir(const std::string& v) { RootDir_ = v; }

protected:
    void Parcourir() override;

private:
    std::string RootDir_;
};
