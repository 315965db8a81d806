#pragma once

// Value texts and typed units of the continuous parameters, keyed on their Affichage:
// what hosts show (decimal point, no unit), what the editor and the renderer print
// (decimal comma, unit after a space), and the units a typed value may carry. The
// standard library only, so the processor, the editor and the renderer share it.

#include "Parametres.h"

#include <optional>
#include <string>
#include <string_view>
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

// A typed number and its unit read in the parameter's own unit, range not checked:
// "3,5 s", "3.5s", "800 ms", "9 kHz", "4,5k", "50 %", "50\u00a0%" (spaces, no-break
// spaces and case ignored, decimal comma or point). Empty when the number or the unit
// is not one that `unitesAcceptees` lists.
std::optional<double> lireAvecUnite (Affichage affichage, std::string_view texte);

// Why a typed value is refused.
enum class Refus
{
    aucun,
    vide,      // nothing but spaces
    illisible, // not a number with an accepted unit
    horsPlage, // outside the parameter's range
};

struct Saisie
{
    std::optional<double> valeur; // in the parameter's unit, within its range
    Refus refus = Refus::aucun;
};

// A value typed for the continuous parameter i of PARAMETRES: its unit as
// `lireAvecUnite` reads it, then its range as the plug-in stores it (single
// precision: 0.2 typed is 0.2f, not the double just below it).
Saisie lireSaisie (int i, std::string_view texte);

// A number in French, decimal comma and no trailing zeros: "0,2", "10", "20000".
std::string nombreFr (double v);

// The range of the continuous parameter i: "0,2 à 10 s", "1000 à 20000 Hz".
std::string plageFr (int i);

// Typed forms the continuous parameter i takes, within its range, as examples in a
// message: "« 2,5 s » ou « 250 ms »".
std::string exemplesSaisie (int i);

// What the editor tells when it refuses a value typed for parameter i, speaking to
// the user: "« 25 s » : c'est hors plage. Tape une valeur de 0,2 à 10 s, …".
std::string messageRefus (int i, std::string_view texte, Refus refus);
} // namespace reverbe
