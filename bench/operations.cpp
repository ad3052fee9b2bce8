// Whole operations through the real window, offscreen: opening, typing,
// saving, memory. Each command runs in a process of its own, so that one
// measurement's memory and caches do not colour the next; scripts/bench
// strings them together. Results go to standard output as "name value"
// lines, times in milliseconds.
//
//   bench_operations genere mixte|ligne|ascii OCTETS FICHIER
//   bench_operations ouverture FICHIER
//   bench_operations frappe FICHIER FRAPPES ATTENTE_MAX_S [FRAPPES_ENSUITE [sans_recuperation]]
//   bench_operations journal FICHIER FRAPPES ATTENTE_MAX_S
//   bench_operations recherche FICHIER ATTENTE_MAX_S MOT [REMPLACEMENT]
//   bench_operations zoom FICHIER ATTENTE_MAX_S
//   bench_operations enregistrement FICHIER DOSSIER REPETITIONS
//   bench_operations memoire FICHIER ATTENTE_MAX_S
//   bench_operations ligne_enorme FICHIER ATTENTE_MAX_S champ|commande
//   bench_operations premier_ecran FICHIER PETIT_FICHIER
//   bench_operations chargement FICHIER
#include "applicationplumerol.h"
#include "boiterecherche.h"
#include "chargement.h"
#include "champsparcourir.h"
#include "editeurtexte.h"
#include "igu.h"
#include "suivirecuperation.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Horloge = std::chrono::steady_clock;

double MsDepuis(Horloge::time_point debut)
{
    return std::chrono::duration<double, std::milli>(Horloge::now() - debut).count();
}

double Mediane(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void Rapporte(const char* nom, double valeur)
{
    std::printf("%s %.3f\n", nom, valeur);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Inputs. Words drawn from a fixed list by a seeded generator, so every run
// measures the same bytes.

const char* const MotsFrancais[] = {
    "le", "la", "les", "de", "des", "du", "et", "à", "un", "une", "été", "élève", "père", "mère",
    "frère", "où", "ça", "garçon", "français", "leçon", "reçu", "déjà", "voilà", "très", "après",
    "première", "deuxième", "côté", "hôtel", "forêt", "fenêtre", "être", "même", "île", "naïf",
    "maïs", "Noël", "cœur", "sœur", "œuvre", "œil", "août", "goût", "coût", "piqûre", "dû", "sûr",
    "théâtre", "château", "gâteau", "pâte", "âge", "école", "étudiant", "réseau", "société",
    "qualité", "sécurité", "données", "fichier", "système", "mémoire", "accès", "succès", "procès",
    "problème", "modèle", "à-côté", "Éric", "Élodie", "Hélène", "Zoé", "Chloé", "Noémie", "Jérôme",
    "«", "»", "—", "€", "n°", "1er", "2e", "3ème",
};

const char* const MotsAscii[] = {
    "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "with", "was", "on", "be",
    "at", "by", "this", "had", "not", "are", "but", "from", "or", "have", "an", "they", "which",
    "one", "you", "were", "all", "we", "her", "she", "there", "would", "their", "will", "each",
    "about", "how", "up", "out", "them", "then", "many", "some", "so", "these", "two", "more",
    "time", "has", "look", "write", "number", "way", "could", "people", "than", "first", "water",
    "ERROR", "WARN", "INFO", "DEBUG", "2024-05-17T10:42:13Z", "0x7f3a", "id=42", "status=200",
    "GET", "/api/v1/items", "user@example.org", "{", "}", "[", "]", "(x)", "a+b", "x_y", "42",
    "3.14159", "-1", "ok", "fail",
};

// mixte: French and ASCII words, lines of 0 to 110 bytes with now and then
// a paragraph of several hundred, about a million lines in 64 MiB, CR LF
// breaks; ligne: the same words on one single line; ascii: ASCII words
// only, CR LF breaks.
bool Genere(const std::string& sorte, std::uint64_t taille, const std::string& chemin)
{
    const bool ascii = sorte == "ascii";
    const bool uneLigne = sorte == "ligne";
    if (!ascii && !uneLigne && sorte != "mixte")
        return false;
    std::mt19937_64 alea(20140417);
    const std::size_t nFr = std::size(MotsFrancais), nAscii = std::size(MotsAscii);
    std::string texte;
    texte.reserve(taille + 2048);
    std::string ligne;
    while (texte.size() < taille) {
        std::size_t longueur;
        if (uneLigne)
            longueur = 1 << 20;
        else if (alea() % 50 == 0)
            longueur = 200 + alea() % 500;
        else
            longueur = alea() % 111;
        ligne.clear();
        while (ligne.size() < longueur) {
            if (!ligne.empty())
                ligne += alea() % 12 == 0 ? ", " : " ";
            const bool francais = !ascii && alea() % 2 == 0;
            ligne += francais ? MotsFrancais[alea() % nFr] : MotsAscii[alea() % nAscii];
        }
        texte += ligne;
        if (!uneLigne)
            texte += "\r\n";
    }
    // Cut at the size asked for, on a character boundary.
    std::size_t fin = static_cast<std::size_t>(taille);
    while (fin > 0 && (static_cast<unsigned char>(texte[fin]) & 0xC0) == 0x80)
        --fin;
    if (!uneLigne && fin > 0 && texte[fin - 1] == '\r')
        --fin;
    texte.resize(fin);
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    f.write(texte.data(), static_cast<std::streamsize>(texte.size()));
    return static_cast<bool>(f);
}

// ---------------------------------------------------------------------------
// The application object, timing every event it delivers: the longest one
// while the editor works in the background is the longest a keystroke can
// wait before it is even looked at.

class ApplicationMesuree : public ApplicationPlumerol {
public:
    using ApplicationPlumerol::ApplicationPlumerol;

    bool notify(QObject* destinataire, QEvent* evenement) override
    {
        if (!Chronometre && !Apres)
            return ApplicationPlumerol::notify(destinataire, evenement);
        const auto debut = Horloge::now();
        const bool r = ApplicationPlumerol::notify(destinataire, evenement);
        if (Chronometre)
            PlusLong = std::max(PlusLong, MsDepuis(debut));
        if (Apres)
            Apres(destinataire, evenement);
        return r;
    }

    bool Chronometre = false;
    double PlusLong = 0;
    // Told of each event once it has been delivered.
    std::function<void(QObject*, QEvent*)> Apres;
};

ApplicationMesuree* Application()
{
    return static_cast<ApplicationMesuree*>(QCoreApplication::instance());
}

// Tells when the editor's surface has been painted.
class GuetPeinture : public QObject {
public:
    explicit GuetPeinture(QWidget* w) : w_(w) { w_->installEventFilter(this); }
    ~GuetPeinture() override { w_->removeEventFilter(this); }
    bool Peint = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::Paint)
            Peint = true;
        return false;
    }

private:
    QWidget* w_;
};

// Answers the window's questions without a box, the way the measured
// sequences need: edits made to measure typing are dropped, not saved, and
// a save replaces the file it is aimed at.
class ReponsesBanc : public Dialogues {
public:
    std::optional<QString> ChoisisFichier(QWidget*, const QString&, const QString&) override { return {}; }
    std::optional<QString> ChoisisDossier(QWidget*, const QString&, const QString&) override { return {}; }
    int Demande(QWidget*, const QString&, const QString&, const QStringList& boutons, int defaut, int) override
    {
        for (const char* abandon : {"Ne pas enregistrer", "Abandonner"}) {
            const auto i = boutons.indexOf(QString::fromUtf8(abandon));
            if (i >= 0)
                return static_cast<int>(i);
        }
        return defaut;
    }
};

struct Fenetre {
    std::unique_ptr<TForm1> form;
    EditeurTexte* memo = nullptr;

    // Without the recovery journal: the window as it was before it had
    // one, to weigh what the journal costs.
    explicit Fenetre(bool recuperation = true) : form(std::make_unique<TForm1>())
    {
        if (!recuperation)
            delete form->findChild<SuiviRecuperation*>();
        memo = form->findChild<EditeurTexte*>(QStringLiteral("MemoEditeur"));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::fprintf(stderr, "fenêtre jamais exposée\n");
        form->activateWindow();
        QCoreApplication::processEvents();
    }
};

// Runs every event that is ready now, including one step of the editor's
// background work, and says whether there was any.
bool UnTour()
{
    return QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
}

// Opens through the file field's handler and waits until the editor has
// been painted and nothing but background work is left. Returns the time
// from the handler's start, in ms; msCharge gets the handler's own time.
// Runs the event loop until the file being loaded behind its first part is
// all there; without events to deliver, the loading's thread gets the
// processor.
void AttendsChargement(Fenetre& f)
{
    while (f.form->EnChargement())
        if (!UnTour())
            QThread::usleep(200);
}

// Opens through the file field's handler and waits until the whole file
// is loaded, the editor has been painted since and nothing but background
// work is left. Returns the time from the handler's start, in ms; msCharge
// gets the handler's own time.
double Ouvre(Fenetre& f, const std::string& chemin, double* msCharge = nullptr)
{
    GuetPeinture guet(f.memo->viewport());
    std::string valeur = chemin;
    const auto debut = Horloge::now();
    f.form->FileNameEditOuvrirAcceptFileName(nullptr, valeur);
    if (msCharge)
        *msCharge = MsDepuis(debut);
    if (f.form->EnChargement()) {
        AttendsChargement(f);
        guet.Peint = false;
    }
    while (!guet.Peint)
        UnTour();
    QCoreApplication::sendPostedEvents();
    return MsDepuis(debut);
}

// Lets the background work (wrapping) run until it is done or the time is
// up. Returns the time it took, or a negative value when it did not end.
double AttendsFinTravail(double maxMs)
{
    const auto debut = Horloge::now();
    // A few quiet turns in a row: a blinking caret's timer alone does not
    // mean that work is pending.
    int calmes = 0;
    while (calmes < 3) {
        if (MsDepuis(debut) > maxMs)
            return -1;
        calmes = UnTour() ? 0 : calmes + 1;
        // A file still loading behind its first part is work too.
        if (Form1 && Form1->EnChargement()) {
            calmes = 0;
            QThread::usleep(200);
        }
    }
    return MsDepuis(debut);
}

long OctetsLus(const std::string& chemin)
{
    QFile f(QString::fromStdString(chemin));
    return f.size();
}

// The bytes of every file in a folder, its subfolders included; -1 when it
// cannot be read. The journal only appends, so what it holds is what it
// wrote.
long OctetsDossier(const QString& dossier)
{
    if (!QFileInfo(dossier).isDir())
        return -1;
    long total = 0;
    QDirIterator it(dossier, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += it.nextFileInfo().size();
    return total;
}

// What any Qt program pays to get a file's text: read it, decode it.
double Reference(const std::string& chemin)
{
    const auto debut = Horloge::now();
    QFile f(QString::fromStdString(chemin));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray octets = f.readAll();
    const QString texte = QString::fromUtf8(octets);
    const double ms = MsDepuis(debut);
    if (texte.size() < octets.size() / 4)
        std::fprintf(stderr, "décodage de référence suspect\n");
    return ms;
}

// A character boundary near the middle of the text.
long Milieu(EditeurTexte* memo)
{
    const std::string_view t = memo->Texte();
    std::size_t p = t.size() / 2;
    while (p < t.size() && (static_cast<unsigned char>(t[p]) & 0xC0) == 0x80)
        ++p;
    return static_cast<long>(p);
}

// Types one character where the caret is, then paints: the time a user
// waits to see it.
double Frappe(EditeurTexte* memo)
{
    const auto debut = Horloge::now();
    QTest::keyClick(memo, Qt::Key_A);
    QCoreApplication::sendPostedEvents();
    memo->viewport()->repaint();
    return MsDepuis(debut);
}

// One opening in a fresh process, after the reference measured in the
// same process: each pays, like a program just started, for its first use
// of the memory it needs. scripts/bench runs it several times.
int CommandeOuverture(const std::string& chemin)
{
    Fenetre f;
    Rapporte("reference_ms", Reference(chemin));
    double ms = 0;
    Rapporte("ouverture_ms", Ouvre(f, chemin, &ms));
    Rapporte("gestionnaire_ms", ms);
    if (f.memo->Texte().empty() && OctetsLus(chemin) > 0) {
        std::fprintf(stderr, "rien n'a été chargé\n");
        return 1;
    }
    return 0;
}

void RapporteSerie(const char* nom, const std::vector<double>& serie)
{
    const std::string n = nom;
    Rapporte((n + "_n").c_str(), static_cast<double>(serie.size()));
    if (serie.empty())
        return;
    Rapporte((n + "_ms").c_str(), Mediane(serie));
    Rapporte((n + "_max_ms").c_str(), *std::max_element(serie.begin(), serie.end()));
}

// Three series of keystrokes at the middle of the document: back to back
// right after it appears; with the event loop running between them for as
// long as the editor is still wrapping in the background; and once it is
// done, if it ends in time.
int CommandeFrappe(const std::string& chemin, int frappes, double attenteMaxMs, int frappesEnsuite, bool recuperation)
{
    Fenetre f(recuperation);
    Ouvre(f, chemin);
    const auto ouvert = Horloge::now();
    f.memo->setFocus();
    f.memo->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, Milieu(f.memo));
    QCoreApplication::sendPostedEvents();
    f.memo->viewport()->repaint();

    std::vector<double> apres;
    for (int i = 0; i < frappes; ++i)
        apres.push_back(Frappe(f.memo));

    // Between keystrokes, 20 ms of event loop, as between the keys of a
    // fast typist: the background work goes on meanwhile. A few quiet turns
    // in a row mean it is over (a blinking caret alone is not work).
    std::vector<double> pendant;
    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    bool fini = false;
    while (!fini && static_cast<int>(pendant.size()) < frappes) {
        const auto debut = Horloge::now();
        int calmes = 0;
        while (MsDepuis(debut) < 20 && calmes < 3)
            calmes = UnTour() ? 0 : calmes + 1;
        fini = calmes >= 3;
        if (!fini)
            pendant.push_back(Frappe(f.memo));
    }
    Application()->Chronometre = false;
    const double plusLongPendant = Application()->PlusLong;

    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    const bool termine = fini || AttendsFinTravail(attenteMaxMs) >= 0;
    const double finTravail = termine ? MsDepuis(ouvert) : -1;
    Application()->Chronometre = false;
    std::vector<double> ensuite;
    if (termine)
        for (int i = 0; i < frappesEnsuite; ++i)
            ensuite.push_back(Frappe(f.memo));

    RapporteSerie("frappe_apres", apres);
    RapporteSerie("frappe_pendant", pendant);
    Rapporte("evenement_max_pendant_ms", plusLongPendant);
    Rapporte("fin_enroulement_ms", finTravail);
    Rapporte("evenement_max_enroulement_ms", std::max(plusLongPendant, Application()->PlusLong));
    RapporteSerie("frappe_ensuite", ensuite);
    // Every keystroke reached the text.
    const long attendu = OctetsLus(chemin) + static_cast<long>(apres.size() + pendant.size() + ensuite.size());
    if (static_cast<long>(f.memo->Texte().size()) != attendu) {
        std::fprintf(stderr, "frappes perdues : %zu octets au lieu de %ld\n", f.memo->Texte().size(), attendu);
        return 1;
    }
    return 0;
}

// Bytes the recovery journal writes, and the longest the window waits,
// while a fast typist types into a file whose wrapping is over: the
// keystrokes 20 ms apart, the journal pushing them to the disk on its own
// delay meanwhile.
int CommandeJournal(const std::string& chemin, int frappes, double attenteMaxMs)
{
    Fenetre f;
    const QString dossier = QString::fromStdString(DossierAppData) + QStringLiteral("/recuperation");
    Ouvre(f, chemin);
    if (AttendsFinTravail(attenteMaxMs) < 0) {
        std::fprintf(stderr, "enroulement jamais fini\n");
        return 1;
    }
    f.memo->setFocus();
    f.memo->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, Milieu(f.memo));
    QCoreApplication::sendPostedEvents();
    f.memo->viewport()->repaint();
    const long avant = OctetsDossier(dossier);

    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    double plusLongueFrappe = 0;
    for (int i = 0; i < frappes; ++i) {
        const auto debut = Horloge::now();
        while (MsDepuis(debut) < 20)
            if (!UnTour())
                QThread::msleep(1);
        plusLongueFrappe = std::max(plusLongueFrappe, Frappe(f.memo));
    }
    // The last second's edits reach the disk on the journal's own delay.
    const auto debut = Horloge::now();
    while (MsDepuis(debut) < 1500)
        if (!UnTour())
            QThread::msleep(1);
    Application()->Chronometre = false;
    const long apres = OctetsDossier(dossier);
    if (avant < 0 || apres < 0) {
        std::fprintf(stderr, "dossier de récupération illisible : %s\n", qPrintable(dossier));
        return 1;
    }
    Rapporte("journal_octets", static_cast<double>(apres - avant));
    Rapporte("journal_blocage_max_ms", Application()->PlusLong);
    Rapporte("journal_frappe_max_ms", plusLongueFrappe);
    if (static_cast<long>(f.memo->Texte().size()) != OctetsLus(chemin) + frappes) {
        std::fprintf(stderr, "frappes perdues\n");
        return 1;
    }
    return 0;
}

// Time of a child process, from spawn to exit.
double Chronometre(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto debut = Horloge::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int etat = 0;
    waitpid(pid, &etat, 0);
    const double ms = MsDepuis(debut);
    return WIFEXITED(etat) && WEXITSTATUS(etat) == 0 ? ms : -1;
}

// The real save sequence (Enregistrer button) against cp of the same file,
// and against cp followed by sync of the copy (the save waits for the disk
// too), one after the other. Each save replaces the whole file the previous
// one left, as a user's save does; each copy goes to a file that does not
// exist yet. Before each save a character is typed at the middle, as a user
// would, so the save also pays for bringing the editor's text together.
int CommandeEnregistrement(const std::string& chemin, const std::string& dossier, int repetitions)
{
    Fenetre f;
    Ouvre(f, chemin);
    f.memo->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, Milieu(f.memo));
    auto* champ = f.form->findChild<ChampFichier*>(QStringLiteral("FileNameEditOuvrir"));
    const std::string cible = dossier + "/enregistre.txt";
    const std::string copie = dossier + "/copie.txt";
    champ->SetFileName(cible);
    std::vector<double> enregistrement, cp, cpSync;
    if (Chronometre({"cp", chemin, cible}) < 0) {
        std::fprintf(stderr, "copie initiale impossible\n");
        return 1;
    }
    // Saved unchanged, the file is its own bytes again.
    f.form->ButtonEnregistrerClick(nullptr);
    if (Chronometre({"cmp", "-s", chemin, cible}) < 0) {
        std::fprintf(stderr, "enregistré sans changement, le fichier n'a plus ses octets\n");
        return 1;
    }
    for (int i = 0; i < repetitions; ++i) {
        Frappe(f.memo);
        ::unlink(copie.c_str());
        const auto debut = Horloge::now();
        f.form->ButtonEnregistrerClick(nullptr);
        enregistrement.push_back(MsDepuis(debut));
        cp.push_back(Chronometre({"cp", chemin, copie}));
        ::unlink(copie.c_str());
        cpSync.push_back(Chronometre({"sh", "-c", "cp -- \"$1\" \"$2\" && sync -- \"$2\"", "sh", chemin, copie}));
        if (OctetsLus(cible) != static_cast<long>(f.memo->Texte().size()) || cp.back() < 0 || cpSync.back() < 0) {
            std::fprintf(stderr, "enregistrement ou copie incomplet\n");
            return 1;
        }
    }
    ::unlink(cible.c_str());
    ::unlink(copie.c_str());
    Rapporte("enregistrement_ms", Mediane(enregistrement));
    Rapporte("cp_ms", Mediane(cp));
    Rapporte("cp_sync_ms", Mediane(cpSync));
    return 0;
}

long VmHWMKio()
{
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind("VmHWM:", 0) == 0)
            return std::strtol(ligne.c_str() + 6, nullptr, 10);
    return -1;
}

// Starts the peak above anew from what the process holds now: the reference
// decodes into text of two bytes a character, three times the file's size,
// which is not the editor's to answer for.
void RepartPicMemoire()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Peak resident memory of a process that opens the file and lets the
// editor finish its background work (or gives up after a while).
int CommandeMemoire(const std::string& chemin, double attenteMaxMs)
{
    Fenetre f;
    Rapporte("memoire_depart_octets", VmHWMKio() * 1024.0);
    Ouvre(f, chemin);
    Rapporte("memoire_ouvert_octets", VmHWMKio() * 1024.0);
    Rapporte("fin_enroulement_ms", AttendsFinTravail(attenteMaxMs));
    Rapporte("memoire_pic_octets", VmHWMKio() * 1024.0);
    return 0;
}

// CPU time of the whole process (user and system, every thread), in ms.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time that opening a file costs until the editor's
// background work (wrapping) is over, against the processor time of
// reading and decoding it, in the same process: what a laptop's battery
// pays, whatever the screen shows meanwhile.
int CommandeCpuEnroulement(const std::string& chemin, double attenteMaxMs)
{
    double avant = CpuMs();
    Reference(chemin);
    Rapporte("cpu_reference_ms", CpuMs() - avant);
    Fenetre f;
    avant = CpuMs();
    Ouvre(f, chemin);
    const double travail = AttendsFinTravail(attenteMaxMs);
    Rapporte("cpu_enroulement_ms", travail < 0 ? -1 : CpuMs() - avant);
    return 0;
}

// Opening a file that may be one huge line, through the file field's
// handler (champ) or from the command line (commande), against reading and
// decoding it in the same process. The handler, and for the command line
// the window's creation up to its first appearance, may keep the event loop
// waiting; what comes after must not: the longest event delivered from
// then until the editor's background work is over is the longest a close
// request, a keystroke or a tab change would wait.
int CommandeLigneEnorme(const std::string& chemin, double attenteMaxMs, bool parLigneDeCommande)
{
    Rapporte("reference_ms", Reference(chemin));
    RepartPicMemoire();
    std::unique_ptr<Fenetre> f;
    double gestionnaire;
    if (parLigneDeCommande) {
        ArgumentsProgramme = {chemin};
        const auto debut = Horloge::now();
        f = std::make_unique<Fenetre>();
        gestionnaire = MsDepuis(debut);
    } else {
        f = std::make_unique<Fenetre>();
        std::string valeur = chemin;
        const auto debut = Horloge::now();
        f->form->FileNameEditOuvrirAcceptFileName(nullptr, valeur);
        gestionnaire = MsDepuis(debut);
    }
    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    const double travail = AttendsFinTravail(attenteMaxMs);
    Application()->Chronometre = false;
    Rapporte("gestionnaire_ms", gestionnaire);
    Rapporte("occupe_ms", travail < 0 ? -1 : gestionnaire + travail);
    Rapporte("blocage_max_ms", Application()->PlusLong);
    Rapporte("memoire_pic_octets", VmHWMKio() * 1024.0);
    if (static_cast<long>(f->memo->Texte().size()) != OctetsLus(chemin)) {
        std::fprintf(stderr, "texte chargé incomplet : %zu octets au lieu de %ld\n", f->memo->Texte().size(),
                     OctetsLus(chemin));
        return 1;
    }
    return 0;
}

// Finding a word through the find box, case respected (the text searched
// as bytes), from the caret at the start to the end of the text; or, with
// a replacement, replacing every match. Timed from the button's action to
// the box's message, once the wrapping of the opening is over and before
// the wrapping the replacement causes; the longest event meanwhile too.
int CommandeRecherche(const std::string& chemin, double attenteMaxMs, const std::string& mot, const std::string* remplacement)
{
    Fenetre f;
    Ouvre(f, chemin);
    if (AttendsFinTravail(attenteMaxMs) < 0) {
        std::fprintf(stderr, "enroulement jamais fini\n");
        return 1;
    }
    BoiteRecherche boite(f.memo, f.form.get());
    boite.Ouvre(remplacement != nullptr);
    boite.findChild<QLineEdit*>(QStringLiteral("ChampRechercher"))->setText(QString::fromStdString(mot));
    if (remplacement)
        boite.findChild<QLineEdit*>(QStringLiteral("ChampRemplacer"))->setText(QString::fromStdString(*remplacement));
    for (QCheckBox* c : boite.findChildren<QCheckBox*>())
        if (c->text() == QStringLiteral("Respecter la casse"))
            c->setChecked(true);
    f.memo->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    QCoreApplication::processEvents();

    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    // Started from an event, as the button's click starts it, so that its
    // first slice counts among the events timed.
    bool lance = false;
    const auto debut = Horloge::now();
    QMetaObject::invokeMethod(
        &boite,
        [&] {
            lance = true;
            if (remplacement)
                boite.RemplacerTout();
            else
                boite.Suivant();
        },
        Qt::QueuedConnection);
    while (!lance || boite.EnCours())
        UnTour();
    const double ms = MsDepuis(debut);
    Application()->Chronometre = false;
    const std::string message = boite.Message()->text().toStdString();
    Rapporte(remplacement ? "remplacement_ms" : "recherche_ms", ms);
    Rapporte(remplacement ? "remplacement_blocage_max_ms" : "recherche_blocage_max_ms", Application()->PlusLong);
    std::fprintf(stderr, "%s\n", message.c_str());
    // What the box said is what the measure is of.
    const bool attendu = remplacement ? message.find("remplacement") != std::string::npos
                                      : message.rfind("Introuvable", 0) == 0;
    return attendu ? 0 : 1;
}

// A choice in the "Fins de ligne" group once the opening's wrapping is over:
// every break of the text becomes an LF. The time until the text is
// editable again, the longest event meanwhile, and the entries the
// recovery journal got for it.
int CommandeConversion(const std::string& chemin, double attenteMaxMs)
{
    Fenetre f;
    Ouvre(f, chemin);
    if (AttendsFinTravail(attenteMaxMs) < 0) {
        std::fprintf(stderr, "enroulement jamais fini\n");
        return 1;
    }
    auto* suivi = f.form->findChild<SuiviRecuperation*>();
    auto* lf = f.form->findChild<QRadioButton*>(QStringLiteral("RBFinsLf"));
    const esd::ComptesFins avant = f.memo->Fins();
    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    bool lance = false;
    const auto debut = Horloge::now();
    QMetaObject::invokeMethod(
        lf,
        [&] {
            lance = true;
            lf->click();
        },
        Qt::QueuedConnection);
    while (!lance || f.memo->isReadOnly())
        UnTour();
    const double ms = MsDepuis(debut);
    Application()->Chronometre = false;
    const esd::ComptesFins apres = f.memo->Fins();
    const std::uint64_t entrees = suivi && suivi->Force() ? suivi->Journal().OperationsSurDisque() : 0;
    Rapporte("conversion_ms", ms);
    Rapporte("conversion_blocage_max_ms", Application()->PlusLong);
    Rapporte("conversion_entrees_journal", static_cast<double>(entrees));
    // Every break an LF, none lost, told to the journal once: or the
    // measure is of something else.
    const bool juste = avant.Total() > avant.Lf && apres.Lf == avant.Total() && apres.Total() == avant.Total() &&
                       esd::CompteFins(f.memo->Texte()) == apres && entrees == 1;
    return juste ? 0 : 1;
}

// The time from the field's handler to the end of the first paint that
// shows the file's first rows: a fresh window opens the file, another one
// a small file before it, in the same process, so that the difference is
// what the file's size costs.
double PremierEcran(const std::string& chemin)
{
    Fenetre f;
    QFile fichier(QString::fromStdString(chemin));
    if (!fichier.open(QIODevice::ReadOnly))
        return -1;
    QByteArray debutFichier = fichier.read(256);
    if (debutFichier.startsWith("\xEF\xBB\xBF"))
        debutFichier.remove(0, 3);
    // Up to the last line break seen: the text's first rows, whole.
    const qsizetype coupe = std::max(debutFichier.lastIndexOf('\n'), debutFichier.lastIndexOf('\r'));
    if (coupe > 0)
        debutFichier.truncate(coupe);
    double ms = -1;
    std::string valeur = chemin;
    Horloge::time_point debut;
    QWidget* vue = f.memo->viewport();
    Application()->Apres = [&](QObject* o, QEvent* e) {
        if (ms >= 0 || o != vue || e->type() != QEvent::Paint)
            return;
        if (f.memo->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) != 0)
            return;
        const std::string_view t = f.memo->Plage(0, std::min<long>(debutFichier.size(), f.memo->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)));
        if (t.size() == static_cast<std::size_t>(debutFichier.size()) &&
            t == std::string_view(debutFichier.constData(), t.size()))
            ms = MsDepuis(debut);
    };
    debut = Horloge::now();
    f.form->FileNameEditOuvrirAcceptFileName(nullptr, valeur);
    while (ms < 0 && MsDepuis(debut) < 600000)
        if (!UnTour())
            QThread::usleep(100);
    Application()->Apres = nullptr;
    AttendsChargement(f);
    return ms;
}

int CommandePremierEcran(const std::string& chemin, const std::string& petit)
{
    Rapporte("petit_ms", PremierEcran(petit));
    Rapporte("premier_ecran_ms", PremierEcran(chemin));
    return 0;
}

// Until the whole file is editable after the field's handler, against
// reading it into memory in the same process (its pages already cached by
// that read), with the longest event meanwhile.
int CommandeChargement(const std::string& chemin)
{
    {
        const auto debut = Horloge::now();
        QFile f(QString::fromStdString(chemin));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray octets = f.readAll();
        Rapporte("lecture_ms", MsDepuis(debut));
        if (octets.size() != f.size())
            return 1;
    }
    {
        // Where the time goes: the reading and decoding alone, what the
        // loading does before the editor takes each piece.
        const auto debut = Horloge::now();
        esd::Chargement c(chemin);
        std::uint64_t octets = c.Debut().size();
        c.Suite([&](std::string_view piece) {
            octets += piece.size();
            return true;
        });
        Rapporte("lecture_decodage_ms", MsDepuis(debut));
        if (c.Etat() != esd::EtatLecture::Lu || octets == 0)
            return 1;
    }
    Fenetre f;
    std::string valeur = chemin;
    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    const auto debut = Horloge::now();
    f.form->FileNameEditOuvrirAcceptFileName(nullptr, valeur);
    Rapporte("gestionnaire_ms", MsDepuis(debut));
    AttendsChargement(f);
    const double ms = MsDepuis(debut);
    Application()->Chronometre = false;
    Rapporte("chargement_ms", ms);
    Rapporte("chargement_blocage_max_ms", Application()->PlusLong);
    if (static_cast<long>(f.memo->Texte().size()) != OctetsLus(chemin) || f.memo->isReadOnly()) {
        std::fprintf(stderr, "texte chargé incomplet\n");
        return 1;
    }
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage : bench_operations genere mixte|ligne|ascii OCTETS FICHIER\n"
                 "        bench_operations ouverture FICHIER\n"
                 "        bench_operations frappe FICHIER FRAPPES ATTENTE_MAX_S [FRAPPES_ENSUITE [sans_recuperation]]\n"
                 "        bench_operations journal FICHIER FRAPPES ATTENTE_MAX_S\n"
                 "        bench_operations recherche FICHIER ATTENTE_MAX_S MOT [REMPLACEMENT]\n"
                 "        bench_operations zoom FICHIER ATTENTE_MAX_S\n"
                 "        bench_operations conversion FICHIER ATTENTE_MAX_S\n"
                 "        bench_operations enregistrement FICHIER DOSSIER REPETITIONS\n"
                 "        bench_operations memoire FICHIER ATTENTE_MAX_S\n"
                 "        bench_operations cpu_enroulement FICHIER ATTENTE_MAX_S\n"
                 "        bench_operations ligne_enorme FICHIER ATTENTE_MAX_S champ|commande\n"
                 "        bench_operations premier_ecran FICHIER PETIT_FICHIER\n"
                 "        bench_operations chargement FICHIER\n");
    return 2;
}

// Ctrl++ on the editor once the opening's wrapping is over: the text larger,
// every line wrapped again. The longest event from the key to the end of
// that wrapping, and how long it took.
int CommandeZoom(const std::string& chemin, double attenteMaxMs)
{
    Fenetre f;
    Ouvre(f, chemin);
    if (AttendsFinTravail(attenteMaxMs) < 0) {
        std::fprintf(stderr, "enroulement jamais fini\n");
        return 1;
    }
    const long rangeesAvant = f.memo->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL);
    Application()->PlusLong = 0;
    Application()->Chronometre = true;
    const auto debut = Horloge::now();
    QMetaObject::invokeMethod(
        f.memo, [&] { QTest::keyClick(f.memo, Qt::Key_Plus, Qt::ControlModifier); }, Qt::QueuedConnection);
    const double fin = AttendsFinTravail(attenteMaxMs);
    Application()->Chronometre = false;
    const long rangeesApres = f.memo->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL);
    Rapporte("zoom_enroulement_ms", fin < 0 ? -1 : MsDepuis(debut));
    Rapporte("zoom_blocage_max_ms", Application()->PlusLong);
    std::fprintf(stderr, "rangées de la première ligne : %ld puis %ld\n", rangeesAvant, rangeesApres);
    // Larger characters: more rows, or the measure is of nothing.
    return fin >= 0 && rangeesApres > rangeesAvant ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    if (args[0] == "genere") {
        if (args.size() != 4)
            return Usage();
        return Genere(args[1], std::stoull(args[2]), args[3]) ? 0 : 1;
    }

    // The window reads and writes its settings: keep them away from the
    // user's.
    QTemporaryDir maison;
    qputenv("HOME", maison.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (maison.path() + QStringLiteral("/config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    ApplicationMesuree application(qtArgc, argv);
    ReponsesBanc reponses;
    Dialogues::Remplace(&reponses);

    const std::string& commande = args[0];
    if (commande == "premier_ecran" && args.size() == 3)
        return CommandePremierEcran(args[1], args[2]);
    if (commande == "chargement" && args.size() == 2)
        return CommandeChargement(args[1]);
    if (commande == "ouverture" && args.size() == 2)
        return CommandeOuverture(args[1]);
    if (commande == "frappe" && args.size() >= 4 && args.size() <= 6 && (args.size() < 6 || args[5] == "sans_recuperation"))
        return CommandeFrappe(args[1], std::stoi(args[2]), std::stod(args[3]) * 1000,
                              args.size() >= 5 ? std::stoi(args[4]) : 10, args.size() < 6);
    if (commande == "recherche" && (args.size() == 4 || args.size() == 5))
        return CommandeRecherche(args[1], std::stod(args[2]) * 1000, args[3], args.size() == 5 ? &args[4] : nullptr);
    if (commande == "zoom" && args.size() == 3)
        return CommandeZoom(args[1], std::stod(args[2]) * 1000);
    if (commande == "conversion" && args.size() == 3)
        return CommandeConversion(args[1], std::stod(args[2]) * 1000);
    if (commande == "journal" && args.size() == 4)
        return CommandeJournal(args[1], std::stoi(args[2]), std::stod(args[3]) * 1000);
    if (commande == "enregistrement" && args.size() == 4)
        return CommandeEnregistrement(args[1], args[2], std::stoi(args[3]));
    if (commande == "memoire" && args.size() == 3)
        return CommandeMemoire(args[1], std::stod(args[2]) * 1000);
    if (commande == "cpu_enroulement" && args.size() == 3)
        return CommandeCpuEnroulement(args[1], std::stod(args[2]) * 1000);
    if (commande == "ligne_enorme" && args.size() == 4 && (args[3] == "champ" || args[3] == "commande"))
        return CommandeLigneEnorme(args[1], std::stod(args[2]) * 1000, args[3] == "commande");
    return Usage();
}
