#pragma once

// Names as people type them: presets, parameters, choices. Framework-free.
//
// Two names match when their keys are equal: lower case, accents taken off, ligatures
// spelt out (œ -> oe, æ -> ae, ß -> ss), and everything but letters and digits left
// out (spaces, dashes, apostrophes of any form). "CHŒURS AMPLES", "Choeurs amples"
// and "chœurs-amples" are one name; so are "durée", "Duree" and "DUREE".

#include <string>
#include <string_view>
#include <vector>

namespace noms
{
// The key of a UTF-8 name (see above). Letters outside the Latin alphabets are kept
// as they are; bytes that are not UTF-8 are left out.
std::string cle (std::string_view nom);

// What a typed name designates among candidates, each known by one or more names
// (its first one is the name shown in suggestions).
struct Recherche
{
    int indice = -1;                  // the candidate found, or -1
    bool ambigu = false;              // a prefix of several candidates' names
    std::vector<std::string> proches; // when not found: the nearest names, best first
};

// An exact key first; then a prefix of exactly one candidate's names; otherwise the
// candidates whose names are closest (edit distance on keys, at most a third of the
// typed key's length and at least 2, or to a beginning of a name within a third of a
// typed key of four letters or more), three at most, or the prefix's candidates when
// it is ambiguous.
Recherche chercher (std::string_view saisi, const std::vector<std::vector<std::string>>& candidats);

// "voulais-tu dire « A » ?" / "voulais-tu dire « A » ou « B » ?"; empty without names.
std::string suggestion (const std::vector<std::string>& proches);
} // namespace noms
