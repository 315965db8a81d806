/*
 * Turns a byte buffer into a command line, passes it to the argument parser and checks that the
 * outcome is consistent: options or an error, and accepted options within their limits. The number
 * readers are then tried on each argument separately, whatever the parser decided.
 */
#include "fuzz/Cibles.h"

#include "Arguments.h"

#include <cmath>
#include <string>
#include <vector>

namespace durcir
{
void arguments (const uint8_t* d, size_t n)
{
    // The program name fills argv[0] and counts towards the limit of 64.
    std::vector<std::string> morceaux { "nimbra-render" };
    std::string courant;
    for (size_t i = 0; i < n && morceaux.size() < 64; ++i)
    {
        if (d[i] == 0)
        {
            // Two NULs in a row produce an empty argument, so that case is exercised too.
            morceaux.push_back (courant);
            courant.clear();
        }
        else
        {
            courant.push_back ((char) d[i]);
        }
    }
    // Bytes after the last NUL form a final argument, even an empty one: an empty buffer gives the
    // name and "".
    if (morceaux.size() < 64)
        morceaux.push_back (courant);

    std::vector<const char*> argv;
    // These pointers refer to the strings in morceaux, which must not change before the parser
    // returns.
    for (auto& m : morceaux)
        argv.push_back (m.c_str());
    // The closing null pointer follows the argv convention and is not included in the count passed
    // below.
    argv.push_back (nullptr);

    const auto a = rendu::analyserArguments ((int) morceaux.size(), argv.data());
    DURCIR_EXIGER (a.reussie() != ! a.erreur.empty(), "either options or an error message");
    if (a.reussie())
    {
        const auto& o = *a.options;
        // Both tempo bounds are exclusive, whereas the block size limits below are inclusive.
        if (o.tempo)
            DURCIR_EXIGER (std::isfinite (*o.tempo) && *o.tempo > rendu::TEMPO_MIN && *o.tempo < rendu::TEMPO_MAX,
                           "tempo accepted out of range");
        DURCIR_EXIGER (o.blocHote() >= rendu::BLOC_MIN && o.blocHote() <= rendu::BLOC_MAX, "block size out of range");
        for (auto& [id, valeur] : o.reglages)
            DURCIR_EXIGER (! id.empty(), "--set with an empty ID");
        for (auto* chemin : { &o.sortie, &o.dossier, &o.etatEntree, &o.etatSortie, &o.reponse, &o.courbes })
            DURCIR_EXIGER (! chemin->has_value() || ! (*chemin)->empty(), "empty path accepted");
        for (const auto& entree : o.entrees)
            DURCIR_EXIGER (! entree.empty(), "empty input path accepted");
        DURCIR_EXIGER (o.entrees.size() <= 1 || ! o.sortie, "-o accepted with several inputs");
    }

    for (size_t i = 1; i < morceaux.size(); ++i)
    {
        if (const auto x = rendu::lireNombre (morceaux[i]))
            DURCIR_EXIGER (std::isfinite (*x), "non-finite number read");
        if (const auto k = rendu::lireEntier (morceaux[i]))
            DURCIR_EXIGER (*k >= INT32_MIN && *k <= INT32_MAX, "integer out of int range");
    }
}
} // namespace durcir
