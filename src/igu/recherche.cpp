#include "recherche.h"

#include <algorithm>
#include <functional>

std::size_t OctetsUtf8(QStringView texte)
{
    std::size_t n = 0;
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const char16_t c = texte[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < texte.size() && QChar::isLowSurrogate(texte[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

Motif::Motif(const QString& texte, const OptionsRecherche& options)
{
    if (texte.isEmpty()) {
        erreur_ = QStringLiteral("Le texte à rechercher est vide.");
        return;
    }
    enOctets_ = options.Casse && !options.MotEntier && !options.Expression;
    groupes_ = options.Expression;
    if (enOctets_) {
        octets_ = texte.toStdString();
        valide_ = true;
        return;
    }
    QString source = options.Expression ? texte : QRegularExpression::escape(texte);
    // A word's characters are letters, accented or not, digits and the
    // underscore, as \w says with the Unicode properties.
    if (options.MotEntier)
        source = QStringLiteral("(?<!\\w)(?:") + source + QStringLiteral(")(?!\\w)");
    QRegularExpression::PatternOptions o = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.Casse)
        o |= QRegularExpression::CaseInsensitiveOption;
    expression_ = QRegularExpression(source, o);
    if (!expression_.isValid()) {
        erreur_ = QStringLiteral("Expression régulière incorrecte : %1 (position %2).")
                      .arg(expression_.errorString())
                      .arg(expression_.patternErrorOffset());
        return;
    }
    expression_.optimize();
    valide_ = true;
}

namespace {

// Where the line that starts at l ends, before its break, and where the
// next one starts. CR LF, LF and a lone CR each end a line, as in the
// editor. The next CR and the next LF are each found with memchr and kept
// until the lines pass them, so that a text with one kind of break is not
// looked through to its end for the other at every line.
class Coupe {
public:
    explicit Coupe(std::string_view t) : t_(t) {}

    std::pair<std::size_t, std::size_t> Ligne(std::size_t l)
    {
        if (!vu_ || lf_ < l)
            lf_ = Cherche('\n', l);
        if (!vu_ || cr_ < l)
            cr_ = Cherche('\r', l);
        vu_ = true;
        const std::size_t e = std::min(lf_, cr_);
        if (e == t_.size())
            return {e, e};
        return {e, e + (t_[e] == '\r' && e + 1 < t_.size() && t_[e + 1] == '\n' ? 2 : 1)};
    }

private:
    std::size_t Cherche(char c, std::size_t depuis) const
    {
        const std::size_t p = t_.find(c, depuis);
        return p == std::string_view::npos ? t_.size() : p;
    }

    std::string_view t_;
    std::size_t lf_ = 0, cr_ = 0;
    bool vu_ = false;
};

// The replacement with the groups of m put in (see Motif::Remplacements).
QString Developpe(const QString& r, const QRegularExpressionMatch& m)
{
    const auto Chiffre = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    QString s;
    s.reserve(r.size());
    const qsizetype n = r.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = r[i];
        if ((c == QLatin1Char('\\') || c == QLatin1Char('$')) && i + 1 < n) {
            const QChar suite = r[i + 1];
            if (suite == c) {
                s += c;
                ++i;
                continue;
            }
            if (Chiffre(suite)) {
                s += m.captured(suite.unicode() - u'0');
                ++i;
                continue;
            }
            if (c == QLatin1Char('$') && suite == QLatin1Char('{')) {
                // Any number of digits; past the most groups an expression
                // may have, the number stops growing and names none.
                qsizetype j = i + 2;
                int groupe = 0;
                for (; j < n && Chiffre(r[j]); ++j)
                    groupe = std::min(groupe * 10 + (r[j].unicode() - u'0'), 1 << 20);
                if (j > i + 2 && j < n && r[j] == QLatin1Char('}')) {
                    s += m.captured(groupe);
                    i = j;
                    continue;
                }
            }
        }
        s += c;
    }
    return s;
}

}  // namespace

void Motif::Parcourt(std::string_view tranche, std::size_t debut, std::size_t fin,
                     const std::function<bool(const Occurrence&)>& chaque) const
{
    if (!valide_)
        return;
    if (enOctets_) {
        fin = std::min(fin, tranche.size());
        debut = std::min(debut, fin);
        // The library's find looks for the first byte with memchr, which
        // goes through ordinary text several times faster than a skip
        // table does for the short words people search for.
        const std::string_view aiguille(octets_);
        std::size_t d = debut;
        while (d < fin) {
            const std::size_t t = tranche.find(aiguille, d);
            if (t == std::string_view::npos || t >= fin)
                return;
            if (!chaque({t, t + aiguille.size()}))
                return;
            d = t + aiguille.size();
        }
        return;
    }
    ParcourtLignes(tranche, debut, fin,
                   [&chaque](const Occurrence& o, const QRegularExpressionMatch&) { return chaque(o); });
}

void Motif::ParcourtLignes(std::string_view tranche, std::size_t debut, std::size_t fin,
                           const std::function<bool(const Occurrence&, const QRegularExpressionMatch&)>& chaque) const
{
    fin = std::min(fin, tranche.size());
    debut = std::min(debut, fin);
    // Line by line: a match never spans a line end. The line debut falls
    // in is matched whole, so that what comes before debut still tells a
    // word's start, and only the matches from debut on count.
    std::size_t l = debut;
    while (l > 0 && tranche[l - 1] != '\n' && tranche[l - 1] != '\r')
        --l;
    Coupe coupe(tranche);
    while (l < fin) {
        const auto [e, suivante] = coupe.Ligne(l);
        const QString ligne = QString::fromUtf8(tranche.data() + l, static_cast<qsizetype>(e - l));
        QRegularExpressionMatchIterator it = expression_.globalMatch(ligne);
        // Byte positions followed along the line, not counted from its
        // start at every match.
        qsizetype vu = 0;
        std::size_t octetsVus = 0;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // An empty match selects nothing and would be found again in
            // place: it is not one.
            if (m.capturedLength() == 0)
                continue;
            octetsVus += OctetsUtf8(QStringView(ligne).mid(vu, m.capturedStart() - vu));
            vu = m.capturedStart();
            const std::size_t d = l + octetsVus;
            if (d >= fin)
                return;
            if (d < debut)
                continue;
            const std::size_t f = d + OctetsUtf8(QStringView(ligne).mid(m.capturedStart(), m.capturedLength()));
            if (!chaque(Occurrence{d, f}, m))
                return;
        }
        l = suivante;
    }
}

void Motif::Remplacements(std::string_view tranche, std::size_t debut, std::size_t fin, const QString& remplacement,
                          const std::function<bool(const Occurrence&, const std::string&)>& chaque) const
{
    if (!valide_)
        return;
    if (!groupes_) {
        // Inserted as typed, whatever $ or \ it holds.
        const std::string tel = remplacement.toStdString();
        Parcourt(tranche, debut, fin, [&](const Occurrence& o) { return chaque(o, tel); });
        return;
    }
    // The groups are taken from the very match found in the line Parcourt
    // cut, without its break: "$" in the expression matches at its end.
    ParcourtLignes(tranche, debut, fin, [&](const Occurrence& o, const QRegularExpressionMatch& m) {
        return chaque(o, Developpe(remplacement, m).toStdString());
    });
}

std::optional<std::string> Motif::Remplacement(std::string_view tranche, const Occurrence& o,
                                               const QString& remplacement) const
{
    std::optional<std::string> r;
    Remplacements(tranche, o.Debut, o.Debut + 1, remplacement, [&](const Occurrence& trouve, const std::string& nouveau) {
        if (trouve.Debut == o.Debut && trouve.Fin == o.Fin)
            r = nouveau;
        return false;
    });
    return r;
}
