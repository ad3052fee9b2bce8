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

void Motif::Parcourt(std::string_view tranche, std::size_t debut, std::size_t fin,
                     const std::function<bool(const Occurrence&)>& chaque) const
{
    if (!valide_)
        return;
    fin = std::min(fin, tranche.size());
    debut = std::min(debut, fin);
    if (enOctets_) {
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
    // Line by line: a match never spans a line end. The line debut falls
    // in is matched whole, so that what comes before debut still tells a
    // word's start, and only the matches from debut on count.
    std::size_t l = debut;
    while (l > 0 && tranche[l - 1] != '\n')
        --l;
    while (l < fin) {
        std::size_t e = tranche.find('\n', l);
        const std::size_t suivante = e == std::string_view::npos ? tranche.size() : e + 1;
        if (e == std::string_view::npos)
            e = tranche.size();
        if (e > l && tranche[e - 1] == '\r')
            --e;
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
            if (!chaque(Occurrence{d, f}))
                return;
        }
        l = suivante;
    }
}

std::string Motif::Remplacement(std::string_view ligne, const Occurrence& o, const QString& remplacement) const
{
    if (enOctets_ || expression_.pattern().isEmpty())
        return remplacement.toStdString();
    const QString texte = QString::fromUtf8(ligne.data(), static_cast<qsizetype>(ligne.size()));
    const qsizetype debut = QString::fromUtf8(ligne.data(), static_cast<qsizetype>(o.Debut)).size();
    const QRegularExpressionMatch m =
        expression_.match(texte, debut, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    QString r;
    for (qsizetype i = 0; i < remplacement.size(); ++i) {
        const QChar c = remplacement[i];
        if ((c == QLatin1Char('\\') || c == QLatin1Char('$')) && i + 1 < remplacement.size()) {
            const QChar s = remplacement[i + 1];
            if (s >= QLatin1Char('1') && s <= QLatin1Char('9')) {
                if (m.hasMatch())
                    r += m.captured(s.digitValue());
                ++i;
                continue;
            }
            if (s == c) {
                r += c;
                ++i;
                continue;
            }
        }
        r += c;
    }
    return r.toStdString();
}
