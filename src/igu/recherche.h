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
    // overlap); line by line, fin is a line's end. A line ends at CR LF, LF
    // or a lone CR, and is matched without its break.
    void Parcourt(std::string_view tranche, std::size_t debut, std::size_t fin,
                  const std::function<bool(const Occurrence&)>& chaque) const;

    // What a match becomes depends on the match: a regular expression's
    // groups go into the replacement.
    bool Groupes() const { return groupes_; }

    // Parcourt, each match given with the text it is replaced with:
    // remplacement as it was typed, or, for a regular expression, with the
    // groups put in for $0 to $9, \0 to \9 and ${n}, and one $ for $$, one
    // \ for two. Any other $ or \ is itself; a group the expression lacks,
    // or that took no part in the match, is nothing.
    void Remplacements(std::string_view tranche, std::size_t debut, std::size_t fin, const QString& remplacement,
                       const std::function<bool(const Occurrence&, const std::string&)>& chaque) const;

    // What the match [o.Debut, o.Fin) of the slice is replaced with, as
    // Remplacements tells it; nothing when those bytes are not a match.
    std::optional<std::string> Remplacement(std::string_view tranche, const Occurrence& o,
                                            const QString& remplacement) const;

private:
    // Line by line, each match with the line it was found in, decoded.
    void ParcourtLignes(std::string_view tranche, std::size_t debut, std::size_t fin,
                        const std::function<bool(const Occurrence&, const QRegularExpressionMatch&)>& chaque) const;

    bool valide_ = false;
    bool enOctets_ = false;
    bool groupes_ = false;
    QString erreur_;
    std::string octets_;
    QRegularExpression expression_;
};

// The UTF-8 length of UTF-16 text.
std::size_t OctetsUtf8(QStringView texte);
