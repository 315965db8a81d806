/*
 * Turns parameter values into text and typed text back into values. Output starts from
 * std::to_chars, which ignores the locale, or from a rounded integer, and French forms then swap
 * the point for a comma. Input is first compacted, then split into a number and a unit suffix,
 * scaled to the parameter's own unit and checked against its range. A refusal comes back as a
 * reason code that can be passed, with the same index and text, to build the message. The
 * functions keep no state between calls.
 */
#include "Textes.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace reverbe
{
namespace
{
// x with exactly `decimales` decimals, decimal point, whatever the locale.
std::string fixe (double x, int decimales)
{
    char tampon[64];
    const auto r = std::to_chars (tampon, tampon + sizeof (tampon), x, std::chars_format::fixed, decimales);
    return std::string (tampon, r.ptr);
}

// x with a decimal comma.
std::string decimalFr (double x, int decimales)
{
    auto t = fixe (x, decimales);
    for (auto& c : t)
        if (c == '.')
            c = ',';
    return t;
}

// The nearest integer, halves to the even neighbour (as the default rounding mode).
std::string entier (double x)
{
    // Ties go to the even neighbour: 12.5 gives "12" and 13.5 gives "14".
    return std::to_string ((long long) std::nearbyint (x));
}
} // namespace

std::string secondesFr (double x)
{
    // The number of decimals is chosen before rounding, so 0.996 still takes two and reads "1,00
    // s".
    return decimalFr (x, x < 1.0 ? 2 : 1) + " s";
}

std::string millisecondesFr (double x)
{
    if (x < 10.0)
        return decimalFr (x, 1) + " ms";
    return entier (x) + " ms";
}

std::string hertzFr (double x)
{
    // Thresholds look at the unrounded value: 999.6 stays in the last branch and reads "1000 Hz",
    // while 12500 becomes 12.5 and then "12 kHz".
    if (x >= 10000.0)
        return entier (x / 1000.0) + " kHz";
    if (x >= 1000.0)
        return decimalFr (x / 1000.0, 1) + " kHz";
    return entier (x) + " Hz";
}

std::string texteHote (Affichage affichage, double v)
{
    switch (affichage)
    {
        case Affichage::secondes: return fixe (v, v < 1.0 ? 2 : 1);
        case Affichage::millisecondes: return v < 10.0 ? fixe (v, 1) : entier (v);
        // These kinds share the whole-number return below, so 9000 Hz reads "9000" with no switch
        // to kHz.
        case Affichage::hertz:
        case Affichage::pourcent:
        case Affichage::choix:
        case Affichage::interrupteur: break;
    }
    return entier (v);
}

std::string texteFr (Affichage affichage, double v)
{
    switch (affichage)
    {
        case Affichage::secondes: return secondesFr (v);
        case Affichage::millisecondes: return millisecondesFr (v);
        case Affichage::hertz: return hertzFr (v);
        case Affichage::pourcent: return entier (v) + " %";
        case Affichage::choix:
        case Affichage::interrupteur: break;
    }
    return entier (v);
}

std::vector<UniteSaisie> unitesAcceptees (Affichage affichage)
{
    switch (affichage)
    {
        // Suffixes must be lower case and without spaces, because they are compared with compacted
        // text. "250 ms" typed for seconds gives 250 x 0.001 = 0.25.
        case Affichage::secondes: return { { "", 1.0 }, { "s", 1.0 }, { "ms", 0.001 } };
        case Affichage::millisecondes: return { { "", 1.0 }, { "ms", 1.0 }, { "s", 1000.0 } };
        case Affichage::hertz: return { { "", 1.0 }, { "hz", 1.0 }, { "k", 1000.0 }, { "khz", 1000.0 } };
        case Affichage::pourcent: return { { "", 1.0 }, { "%", 1.0 } };
        case Affichage::choix:
        case Affichage::interrupteur: break;
    }
    return { { "", 1.0 } };
}

namespace
{
// Spaces as people type them (no-break, thin and narrow no-break ones too) removed,
// decimal comma made a point, ASCII lower case: "3,5 s" -> "3.5s", "9 kHz" -> "9khz".
std::string compacter (std::string_view texte)
{
    std::string r;
    for (size_t k = 0; k < texte.size(); ++k)
    {
        const auto suite = texte.substr (k);
        // rfind limited to position 0 is a starts-with test. This space takes two bytes in UTF-8:
        // one is skipped here, the other by the loop's own increment.
        if (suite.rfind ("\xc2\xa0", 0) == 0)
        {
            ++k;
            continue;
        }
        if (suite.rfind ("\xe2\x80\x89", 0) == 0 || suite.rfind ("\xe2\x80\xaf", 0) == 0)
        {
            // Three-byte spaces: two skipped here, one by the loop.
            k += 2;
            continue;
        }
        const char c = texte[k];
        // strchr also matches the terminating zero of its list, so a zero byte is excluded by
        // hand; it stays in the result and makes the text unreadable instead of vanishing.
        if (std::strchr (" \t\n\r\v\f", c) != nullptr && c != '\0')
            continue;
        if (c == ',')
            r += '.';
        else if (c >= 'A' && c <= 'Z')
            r += (char) (c - 'A' + 'a');
        else
            r += c;
    }
    return r;
}

// A decimal number, the whole text and nothing else ("3.5", "-2", "+1e3"); no hex,
// no infinities, no NaN.
std::optional<double> nombreEntier (std::string_view texte)
{
    if (texte.empty())
        return std::nullopt;
    const char* debut = texte.data();
    const char* fin = texte.data() + texte.size();
    // from_chars refuses a leading '+'; accept it as people write it.
    if (*debut == '+' && texte.size() > 1 && debut[1] != '-')
        ++debut;
    double v = 0.0;
    // Stopping before the end means stray characters, as in "1.2.3", and from_chars itself accepts
    // "inf" and "nan", hence the finite test.
    const auto [p, ec] = std::from_chars (debut, fin, v, std::chars_format::general);
    if (ec != std::errc() || p != fin || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// The shortest decimal text that reads back as v, decimal point.
std::string court (double v)
{
    char tampon[64];
    // Without a format, to_chars picks the shorter of plain and exponent notation, plain on a tie:
    // 20000 stays "20000" but 100000 gives "1e+05".
    const auto r = std::to_chars (tampon, tampon + sizeof (tampon), v);
    std::string t (tampon, r.ptr);
    return t == "-0" ? "0" : t;
}

std::string cite (std::string_view texte)
{
    return "« " + std::string (texte) + " »";
}
} // namespace

std::optional<double> lireAvecUnite (Affichage affichage, std::string_view texte)
{
    const auto t = compacter (texte);
    size_t fin = 0;
    // Takes the longest run of number characters, exponent included; no accepted suffix may start
    // with one of them. "4,5k" is compacted to "4.5k", splits into "4.5" and "k", and gives 4500
    // in hertz.
    while (fin < t.size() && std::strchr ("+-0123456789.e", t[fin]) != nullptr)
        ++fin;
    const auto v = nombreEntier (std::string_view (t).substr (0, fin));
    if (! v)
        return std::nullopt;
    const auto suffixe = std::string_view (t).substr (fin);
    for (const auto& u : unitesAcceptees (affichage))
        if (suffixe == u.suffixe)
            return *v * u.facteur;
    return std::nullopt;
}

Saisie lireSaisie (int i, std::string_view texte)
{
    Saisie s;
    // Tested apart because lireAvecUnite returns the same empty result for blank and unreadable
    // text.
    if (compacter (texte).empty())
    {
        s.refus = Refus::vide;
        return s;
    }
    // The index is used unchecked, so the caller must pass a valid one.
    const auto& p = PARAMETRES[i];
    const auto v = lireAvecUnite (p.affichage, texte);
    if (! v)
    {
        s.refus = Refus::illisible;
        return s;
    }
    const float f = (float) *v;
    // Both limits are narrowed to float like the value, so a number that rounds to a limit is
    // accepted.
    if (! std::isfinite (f) || f < (float) p.min || f > (float) p.max)
    {
        s.refus = Refus::horsPlage;
        return s;
    }
    s.valeur = f;
    return s;
}

std::string nombreFr (double v)
{
    auto t = court (v);
    for (auto& c : t)
        if (c == '.')
            c = ',';
    return t;
}

std::string plageFr (int i)
{
    const auto& p = PARAMETRES[i];
    auto t = nombreFr (p.min) + " à " + nombreFr (p.max);
    // A parameter without a unit gets no trailing space.
    if (*p.unite != '\0')
        t += std::string (" ") + p.unite;
    return t;
}

std::string exemplesSaisie (int i)
{
    const auto& p = PARAMETRES[i];
    switch (p.affichage)
    {
        // These examples are fixed texts, not derived from the range; only hertz looks at the
        // maximum. Changing a parameter's range means checking that they still fit it.
        case Affichage::secondes: return cite ("2,5 s") + " ou " + cite ("250 ms");
        case Affichage::millisecondes: return cite ("12,5 ms") + " ou " + cite ("0,1 s");
        case Affichage::hertz:
            return p.max >= 10000.0 ? cite ("4,5k") + " ou " + cite ("12000 Hz")
                                    : cite ("150 Hz") + " ou " + cite ("0,15k");
        case Affichage::pourcent: return cite ("40 %");
        case Affichage::choix:
        case Affichage::interrupteur: break;
    }
    return cite (court (p.defaut));
}

std::string messageRefus (int i, std::string_view texte, Refus refus)
{
    // Lower case because it follows a colon; the blank-text message starts its own sentence and
    // rebuilds it with a capital.
    const auto plage = "tape une valeur de " + plageFr (i);
    switch (refus)
    {
        case Refus::aucun: break;
        case Refus::vide: return "Tape une valeur de " + plageFr (i) + ", par exemple " + exemplesSaisie (i) + ".";
        case Refus::illisible:
            return "Je ne lis pas " + cite (texte) + " : " + plage + ", par exemple " + exemplesSaisie (i) + ".";
        case Refus::horsPlage: return cite (texte) + " est hors plage : " + plage + ".";
    }
    return {};
}
} // namespace reverbe
