#include "fuzz/Cibles.h"

#include "console/Trames.h"
#include "console/Transport.h"
#include "console/Valide.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace durcir
{
namespace
{
using namespace orvanel::console;

bool sansFinDeLigne (std::string_view s)
{
    return s.find ('\r') == std::string_view::npos && s.find ('\n') == std::string_view::npos;
}

// The head as the accept loop reads it: where it ends must not depend on how much of
// it has come, and a complete head parses to a status or to a request within it.
void tete (std::string_view t, size_t coupe)
{
    size_t longueur = 0, longueurDebut = 0;
    const auto fin = chercherFinDeTete (t, longueur);
    const auto debut = chercherFinDeTete (t.substr (0, coupe), longueurDebut);
    if (debut == FinDeTete::complete)
        DURCIR_EXIGER (fin == FinDeTete::complete && longueur == longueurDebut, "head's end depends on what came");
    if (debut == FinDeTete::invalide)
        DURCIR_EXIGER (fin == FinDeTete::invalide, "head refused early, accepted whole");
    if (fin != FinDeTete::complete)
        return;
    DURCIR_EXIGER (longueur >= 4 && longueur <= t.size(), "head's end out of the bytes");

    Requete r;
    const int statut = analyserTete (t.substr (0, longueur), r);
    DURCIR_EXIGER (statut == 0 || statut == 400 || statut == 431 || statut == 505, "head refused with another status");
    if (statut != 0)
        return;
    DURCIR_EXIGER (! r.methode.empty() && ! r.chemin.empty() && r.chemin[0] == '/', "request without method or path");
    size_t total = r.methode.size();
    for (const auto& [nom, valeur] : r.entetes)
    {
        DURCIR_EXIGER (! nom.empty() && sansFinDeLigne (nom) && sansFinDeLigne (valeur), "field with a line break");
        DURCIR_EXIGER (std::none_of (nom.begin(), nom.end(), [] (char c) { return c >= 'A' && c <= 'Z'; }),
                       "field name not in lower case");
        DURCIR_EXIGER (valeur.empty() || (valeur.front() != ' ' && valeur.back() != ' '), "field value with blanks");
        total += nom.size() + valeur.size();
    }
    DURCIR_EXIGER (total <= longueur, "request larger than its head");
}

// The strict reader: one value and nothing after it, blanks around it allowed, one
// level deeper inside an array.
void json (std::string_view t)
{
    if (! jsonValide (t))
        return;
    const std::string s (t);
    DURCIR_EXIGER (jsonValide (" \t\r\n" + s + "\n "), "valid text refused between blanks");
    DURCIR_EXIGER (! jsonValide (s + "x") && ! jsonValide (s + " 0"), "something accepted after the value");
    DURCIR_EXIGER (jsonValide ("[" + s + "]", 33), "valid text refused inside an array");
}

// The look through a frame before parsing, and the admission that follows from it.
void trame (std::string_view t)
{
    const auto a = apercevoir (t);
    DURCIR_EXIGER (a.profondeur >= 0 && a.elements <= t.size() && a.type.size() <= t.size(), "look beyond the frame");
    std::string type;
    if (! trameAdmise (t, type))
        return;
    const auto* l = limitesDuType (type);
    DURCIR_EXIGER (l != nullptr && type == a.type, "frame admitted under another type");
    DURCIR_EXIGER (t.size() <= l->octets && a.elements <= l->elements && a.profondeur <= l->profondeur,
                   "frame admitted beyond its type's limits");
    // For a well-formed frame the look's depth is the reader's.
    if (jsonValide (t, 64))
        DURCIR_EXIGER (jsonValide (t, a.profondeur) && (a.profondeur == 0 || ! jsonValide (t, a.profondeur - 1)),
                       "frame's depth not the reader's");
}
} // namespace

void console (const uint8_t* d, size_t n)
{
    if (n == 0)
        return;
    const std::string_view t (reinterpret_cast<const char*> (d + 1), n - 1);
    tete (t, std::min<size_t> (t.size(), (size_t) d[0] * 16));
    json (t);
    trame (t);
}
} // namespace durcir
