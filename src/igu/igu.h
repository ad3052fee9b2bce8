// The main window and its handlers.
#pragma once

#include "ui_TForm1.h"

#include <QWidget>

#include <string>
#include <vector>

class TForm1 : public QWidget, private Ui::TForm1 {
    Q_OBJECT

public:
    // Sets Form1 to the new window before running FormCreate, so that the
    // creation handler may already use it.
    explicit TForm1(QWidget* parent = nullptr);
    // Runs FormDestroy while the controls still exist.
    ~TForm1() override;

    void ButtonEnregistrerClick(QObject* Sender);
    void ButtonEnrSousClick(QObject* Sender);
    void FileNameEditOuvrirAcceptFileName(QObject* Sender, std::string& Value);
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);

private:
    // The save sequence shared by both buttons; true when the file was written.
    bool Enregistre(const std::string& P, QLabel* LabelPropre, QLabel* LabelAutre);
    void DefinisCaption(const std::string& Caption);
    std::string CaptionFichier(const std::string& Chemin, bool AvecBOM) const;
    std::string CheminConfig() const;
};

extern TForm1* Form1;
extern std::string Titre;
extern std::string DossierAppData;

// The command-line arguments as the system gave them, program name excluded;
// set before the window is created.
extern std::vector<std::string> ArgumentsProgramme;

// Gives a message label its text, sized to fit on one line.
void DefinisMessage(QLabel* Label, const std::string& Texte);

// The whole run after the application object exists: window, event loop,
// end. Returns the exit code.
int ExecutePlumerol();
