// The application object: the error box for errors that a handler lets
// through, and the end of the program that the box can ask for.
#pragma once

#include <QApplication>

#include <functional>
#include <stdexcept>
#include <string>

// An error of the program's file work, with the message shown to the user.
class ErreurFichier : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ApplicationPlumerol : public QApplication {
    Q_OBJECT

public:
    ApplicationPlumerol(int& argc, char** argv);

    // Last line of defence: an exception escaping an event's delivery is
    // reported like one escaping a handler.
    bool notify(QObject* destinataire, QEvent* evenement) override;
};

// Runs a handler; an exception that escapes it is shown in the error box,
// which offers to go on (everything stays as the handler left it) or to end
// the program.
void ExecuteProtege(const std::function<void()>& gestionnaire);

// Shows the error box for a message.
void SignaleErreur(const QString& message);

// Called right before the error box opens: the box may end the program, so
// whatever must survive that is put on the disk then.
void AvantBoiteErreur(std::function<void()> action);

// True once the user chose to end the program in the error box.
bool FinDemandee();
void OublieFinDemandee();

// Who answers the error box: by default the user, through a message box.
// Returns true to go on, false to end the program.
using ReponseBoiteErreur = std::function<bool(const QString& titre, const QString& message)>;
ReponseBoiteErreur RemplaceBoiteErreur(ReponseBoiteErreur reponse);
