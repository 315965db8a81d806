#pragma once

// Value texts and typed units of the continuous parameters, keyed on their Affichage:
// what hosts show (decimal point, no unit), what the editor and the renderer print
// (decimal comma, unit after a space), and the units a typed value may carry. The
// standard library only, so the processor, the editor and the renderer share it.

#include "Parametres.h"

#include <string>
#include <vector>

namespace reverbe
{
// The text hosts show, decimal point and no unit: "0.20", "1.8" (seconds); "7.5",
// "20" (milliseconds); "9000" (hertz); "25" (percent). Choices and switches are
// written by their parameter objects, not here.
std::string texteHote (Affichage affichage, double v);

// The text people read, decimal comma and unit: "1,8 s", "4,3 ms", "9,0 kHz",
// "200 Hz", "25 %". Choices and switches get the number alone.
std::string texteFr (Affichage affichage, double v);

// Any parameter's text as the editor writes it: texteFr for the continuous ones, the
// 100 % Wet switch "En service" or "Éteint", a choice as its menu item ("Hall",
// "Off (en ms)", "au tempo : 1/16"). v is the plain value.
std::string texteParametreFr (const Parametre& p, double v);

// The switch's and a choice's words alone (k clamped to the choices).
const char* interrupteurFr (bool actif);
std::string choixFr (const Parametre& p, int k);

std::string secondesFr (double x);      // "0,20 s", "1,8 s"
std::string millisecondesFr (double x); // "4,3 ms", "20 ms"
std::string hertzFr (double x);         // "200 Hz", "9,0 kHz", "12 kHz"

// A unit a typed value may carry (lower case, spaces removed) and its factor to the
// parameter's own unit; the empty suffix is the bare number.
struct UniteSaisie
{
    const char* suffixe;
    double facteur;
};

// "", "s", "ms" for seconds; "", "ms", "s" for milliseconds; "", "hz", "k", "khz" for
// hertz; "", "%" for percent; the bare number alone otherwise.
std::vector<UniteSaisie> unitesAcceptees (Affichage affichage);
} // namespace reverbe
