// What the find box looks for, apart from any widget: a text given by the
// user and its options, matched in slices of the document's UTF-8 bytes.
//
// A text matched as it is, case respected, is searched as bytes: nothing is
// decoded, and a slice need only overlap the next by the text's length less
// one. Otherwise (case folded the Unicode way, whole words, a regular
// expression) it becomes a Perl-compatible expression matched line by line,
// never across a line end: slices are then whole lines.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct OptionsRecherche {
    bool Casse = false;        // "Respecter la casse"
    bool MotEntier = false;    // "Mot entier"
    bool Expression = false;   // "Expression régulière"
    bool Boucler = true;       // "Boucler"
};

// A match, in bytes of the slice it was found in.
struct Occurrence {
    std::size_t Debut = 0;
    std::size_t Fin = 0;
};

class Motif {
public:
    Motif(const QString& texte, const OptionsRecherche& options);

    // False for an empty text or an expression that does not compile;
    // Erreur then says why, for the box.
    bool Valide() const { return valide_; }
    const QString& Erreur() const { return erreur_; }
    // Searched as bytes: slices overlap by Longueur() - 1; else they are
    // whole lines.
    bool EnOctets() const { return enOctets_; }
    std::size_t Longueur() const { return octets_.size(); }

    // Each match that starts in [debut, fin) of the slice, in order, until
    // chaque returns false. Matches as bytes may end after fin (the
    // overlap); line by line, fin is a line's end.
    void Parcourt(std::string_view tranche, std::size_t debut, std::size_t fin,
                  const std::function<bool(const Occurrence&)>& chaque) const;

    // The text a match is replaced with: remplacement as it is, or, for a
    // regular expression, with \1 to \9 and $1 to $9 standing for the
    // groups (\\ and $$ for themselves). ligne is the match's line, the
    // match at its bytes [o.Debut, o.Fin).
    std::string Remplacement(std::string_view ligne, const Occurrence& o, const QString& remplacement) const;

private:
    bool valide_ = false;
    bool enOctets_ = false;
    QString erreur_;
    std::string octets_;
    QRegularExpression expression_;
};

// The UTF-8 length of UTF-16 text.
std::size_t OctetsUtf8(QStringView texte);
