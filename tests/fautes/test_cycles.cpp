// A long session: one window opens and saves the same 1 MiB document a
// thousand times. What the user sees: every opening shows the text, every
// save says "Enregistré sous"; the file's bytes never change by one, and
// the program's memory does not grow from one cycle to the next.
#include "editeurtexte.h"
#include "outils.h"

#include <cstddef>
#include <cstdint>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC does not install the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// Bytes the program's own allocations hold right now. Under AddressSanitizer
// freed blocks wait in a quarantine, so only its count of live blocks means
// anything; otherwise the C library's count of blocks in use, mapped ones
// included: on Windows the blocks in use of the C library's heap, the big
// ones that the system maps apart included.
std::size_t MemoireAllouee()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    const auto tas = reinterpret_cast<HANDLE>(_get_heap_handle());
    std::size_t occupes = 0;
    PROCESS_HEAP_ENTRY bloc{};
    HeapLock(tas);
    while (HeapWalk(tas, &bloc))
        if (bloc.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            occupes += bloc.cbData;
    HeapUnlock(tas);
    return occupes;
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// 1 MiB of text as users write it: lines of every length, accented letters,
// characters of three and four bytes, CR LF breaks, empty lines.
QByteArray UnMio()
{
    std::mt19937 alea(20140417);
    const char* morceaux[] = {"mot ", "été ", "\xE2\x82\xAC ", "\xF0\x9F\x98\x80", "x", "\r\n", "\t", "Ça, "};
    QByteArray texte;
    while (texte.size() < (1 << 20) - 8)
        texte += morceaux[alea() % std::size(morceaux)];
    texte.truncate((1 << 20) - 8);
    // Whole characters only, and no break cut in two.
    while (!texte.isEmpty() && (static_cast<unsigned char>(texte.back()) >= 0x80 || texte.back() == '\r'))
        texte.chop(1);
    while (texte.size() < 1 << 20)
        texte += 'z';
    return texte;
}

// The whole file into tampon, whose room is kept from one call to the next.
bool RelisDansLeTampon(const QString& chemin, QByteArray& tampon)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly) || f.size() >= tampon.capacity())
        return false;
    tampon.resize(f.size());
    return f.read(tampon.data(), tampon.size()) == tampon.size() && f.atEnd();
}

}  // namespace

class TestCycles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void milleOuverturesEtEnregistrements()
    {
        EnvironnementTemporaire env;
        const QByteArray texte = UnMio();
        QCOMPARE(texte.size(), 1 << 20);
        // The file carries the signature: every cycle goes through the probe
        // and the signature taken off and put back.
        const QByteArray fichier = BOM + texte;
        const QString chemin = env.Chemin(QStringLiteral("long.txt"));
        QVERIFY(EcrisOctets(chemin, fichier));

        BoiteErreurScriptee boite;
        Fenetre w = NouvelleFenetre();
        w.Option(true);
        constexpr int Cycles = 1000;
        // The first cycles fill the caches of Qt and of the editor for good;
        // growth is measured over the rest.
        constexpr int Rodage = 50;
        std::size_t memoireApresRodage = 0;
        QByteArray relu;
        relu.reserve(fichier.size() + 1);
        for (int cycle = 1; cycle <= Cycles; ++cycle) {
            w.OuvreParLeChamp(chemin);
            // Compared in place, and the file read into the same buffer each
            // time: the checks make no 1 MiB allocation of their own, the
            // costliest thing under AddressSanitizer.
            const std::string_view dansLEditeur = w.Memo()->Texte();
            if (QByteArrayView(dansLEditeur.data(), static_cast<qsizetype>(dansLEditeur.size())) != texte)
                QFAIL(qPrintable(QStringLiteral("cycle %1: the editor does not hold the file's text").arg(cycle)));
            w.Enregistrer();
            if (w.Message() != QStringLiteral("Enregistré sous \"%1\".").arg(chemin))
                QFAIL(qPrintable(QStringLiteral("cycle %1: the save said %2").arg(cycle).arg(w.Message())));
            if (!RelisDansLeTampon(chemin, relu) || relu != fichier)
                QFAIL(qPrintable(QStringLiteral("cycle %1: the file's bytes changed").arg(cycle)));
            // What the event loop does between two clicks of the user: the
            // editor's scroll bars post their range changes as events, and
            // those only go away once delivered.
            QCoreApplication::sendPostedEvents();
            if (cycle == Rodage)
                memoireApresRodage = MemoireAllouee();
        }
        QVERIFY(boite.Messages.isEmpty());
        const std::size_t memoireFin = MemoireAllouee();
        const auto croissance = static_cast<std::int64_t>(memoireFin) - static_cast<std::int64_t>(memoireApresRodage);
        qInfo("memory in use after cycle %d: %zu bytes; after cycle %d: %zu bytes (%+lld)", Rodage,
              memoireApresRodage, Cycles, memoireFin, static_cast<long long>(croissance));
        // Keeping anything per cycle, were it only 40 bytes, would pass
        // this bound before the end.
        QVERIFY2(croissance < 32 * 1024,
                 qPrintable(QStringLiteral("memory grew by %1 bytes over %2 cycles").arg(croissance).arg(Cycles - Rodage)));
    }
};

PLUMEROL_TEST_MAIN(TestCycles)
#include "test_cycles.moc"
