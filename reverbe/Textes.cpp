#include "Textes.h"

#include <charconv>
#include <cmath>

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
    return std::to_string ((long long) std::nearbyint (x));
}
} // namespace

std::string secondesFr (double x)
{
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
        case Affichage::secondes: return { { "", 1.0 }, { "s", 1.0 }, { "ms", 0.001 } };
        case Affichage::millisecondes: return { { "", 1.0 }, { "ms", 1.0 }, { "s", 1000.0 } };
        case Affichage::hertz: return { { "", 1.0 }, { "hz", 1.0 }, { "k", 1000.0 }, { "khz", 1000.0 } };
        case Affichage::pourcent: return { { "", 1.0 }, { "%", 1.0 } };
        case Affichage::choix:
        case Affichage::interrupteur: break;
    }
    return { { "", 1.0 } };
}
const char* interrupteurFr (bool actif)
{
    return actif ? "En service" : "\xc3\x89teint";
}

std::string choixFr (const Parametre& p, int k)
{
    if (p.nbChoix <= 0)
        return std::to_string (k);
    k = k < 0 ? 0 : (k >= p.nbChoix ? p.nbChoix - 1 : k);
    // Sync's menu says what Off leaves (the Pre-Delay in ms) and what a note does.
    if (p.choix == NOMS_NOTES)
        return k == 0 ? "Off (en ms)" : std::string ("au tempo : ") + NOMS_NOTES[k];
    return p.choix[k];
}

std::string texteParametreFr (const Parametre& p, double v)
{
    switch (p.affichage)
    {
        case Affichage::interrupteur: return interrupteurFr (v >= 0.5);
        case Affichage::choix:
            return choixFr (p, std::isfinite (v) && v > 0.0 ? (int) std::nearbyint (std::fmin (v, 1e6)) : 0);
        case Affichage::secondes:
        case Affichage::millisecondes:
        case Affichage::hertz:
        case Affichage::pourcent: break;
    }
    return texteFr (p.affichage, v);
}
} // namespace reverbe
