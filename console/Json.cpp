/*
 * Writes JUCE values as JSON text that strict parsers accept. The text from reseau::texteJson
 * passes through jsonStrict, which copies it byte by byte, tracks whether it is inside a string,
 * and rewrites there what JSON forbids.
 */
#include "console/Json.h"

#include "reseau/Canal.h"
#include "reseau/Membre.h"

#include <cstdio>

namespace orvanel::console
{
std::string jsonStrict (std::string_view t)
{
    std::string sortie;
    sortie.reserve (t.size());
    bool dansChaine = false;
    for (size_t i = 0; i < t.size(); ++i)
    {
        const auto c = (unsigned char) t[i];
        if (! dansChaine)
        {
            dansChaine = c == '"';
            sortie += (char) c;
            continue;
        }
        if (c == '"')
            dansChaine = false;
        // Taking both characters at once keeps an escaped quote from reaching the test above,
        // which would end the string too early.
        if (c == '\\' && i + 1 < t.size())
        {
            // An escape pair is kept as it is, unless JSON lacks it.
            const char e = t[++i];
            if (e == 'a')
                sortie += "\\u0007";
            else
            {
                sortie += '\\';
                sortie += e;
            }
            continue;
        }
        if (c < 0x20)
        {
            char u[8];
            std::snprintf (u, sizeof (u), "\\u%04x", c);
            sortie += u;
            continue;
        }
        sortie += (char) c;
    }
    return sortie;
}

std::string texteJson (const juce::var& valeur)
{
    return jsonStrict (reseau::texteJson (valeur).toStdString());
}

std::string texteErreur (const char* texte)
{
    return texteJson (reseau::objet ({ { "erreur", juce::String::fromUTF8 (texte) } }));
}
} // namespace orvanel::console
