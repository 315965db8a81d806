#include "console/Trames.h"

#include "reseau/Vocabulaire.h"

#include <algorithm>

namespace orvanel::console
{
Apercu apercevoir (std::string_view t)
{
    Apercu a;
    int profondeur = 0;
    // At depth 1: whether the next string is a member's name, and the last name read.
    bool nomAttendu = false;
    std::string_view nom;
    for (size_t i = 0; i < t.size(); ++i)
    {
        const char c = t[i];
        if (c == '"')
        {
            const size_t debut = ++i;
            while (i < t.size() && t[i] != '"')
                i += t[i] == '\\' ? 2 : 1;
            if (profondeur == 1)
            {
                const auto chaine = t.substr (debut, std::min (i, t.size()) - debut);
                if (nomAttendu)
                    nom = chaine;
                else if (nom == reseau::lien::champ::TYPE)
                    a.type = std::string (chaine);
                nomAttendu = false;
            }
            continue;
        }
        if (c == '{' || c == '[')
        {
            ++a.elements;
            if (++profondeur > a.profondeur)
                a.profondeur = profondeur;
            nomAttendu = profondeur == 1 && c == '{';
        }
        else if (c == '}' || c == ']')
            --profondeur;
        else if (c == ',')
        {
            ++a.elements;
            nomAttendu = profondeur == 1;
            if (profondeur == 1)
                nom = {};
        }
    }
    return a;
}

const Limites* limitesDuType (std::string_view type)
{
    // "bonjour" and "parametres" carry the parameter list (the registry keeps 64 of
    // them with a few members each); "mesures" a handful of numbers; "piste" one name;
    // "suivi" and "refus" a flag or a parameter's ID and one reason.
    static const Limites liste { 256 * 1024, 8192, 6 };
    static const Limites mesures { 4096, 64, 2 };
    static const Limites piste { 16 * 1024, 16, 2 };
    namespace lien = reseau::lien;
    if (type == lien::BONJOUR || type == lien::PARAMETRES)
        return &liste;
    if (type == lien::MESURES)
        return &mesures;
    if (type == lien::PISTE || type == lien::SUIVI || type == lien::REFUS)
        return &piste;
    return nullptr;
}

bool trameAdmise (std::string_view trame, std::string& type)
{
    // The size first: a frame too large for every type is not even looked through.
    if (trame.size() > 256 * 1024)
        return false;
    const auto a = apercevoir (trame);
    const auto* l = limitesDuType (a.type);
    if (l == nullptr || trame.size() > l->octets || a.elements > l->elements || a.profondeur > l->profondeur)
        return false;
    type = a.type;
    return true;
}
} // namespace orvanel::console
