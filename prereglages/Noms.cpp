#include "Noms.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace noms
{
namespace
{
// The next code point of a UTF-8 text, or -1 for a byte that starts no valid sequence
// (which is then skipped alone).
int32_t suivant (std::string_view t, size_t& i)
{
    const auto a = (uint8_t) t[i++];
    if (a < 0x80)
        return a;
    size_t n = 0;
    int32_t c = 0;
    if ((a & 0xe0) == 0xc0)
        n = 1, c = a & 0x1f;
    else if ((a & 0xf0) == 0xe0)
        n = 2, c = a & 0x0f;
    else if ((a & 0xf8) == 0xf0)
        n = 3, c = a & 0x07;
    else
        return -1;
    if (i + n > t.size())
        return -1;
    for (size_t k = 0; k < n; ++k)
    {
        const auto b = (uint8_t) t[i + k];
        if ((b & 0xc0) != 0x80)
            return -1;
        c = (c << 6) | (b & 0x3f);
    }
    i += n;
    return c;
}

// Latin letters with diacritics, U+00C0 to U+017F, as their base letters in lower case
// ('\0': not a letter; "oe", "ae", "ss" are handled before).
constexpr char LATIN1[] = "aaaaaa\0ceeeeiiiidnooooo\0ouuuuyt\0" // C0-DF
                          "aaaaaa\0ceeeeiiiidnooooo\0ouuuuyty"; // E0-FF
constexpr char LATIN_A[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooo"
                           "\0\0rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs"; // 100-17F
static_assert (sizeof (LATIN1) == 0x40 + 1 && sizeof (LATIN_A) == 0x80 + 1);

void ajouter (std::string& r, int32_t c)
{
    if (c < 0)
        return;
    if (c < 0x80)
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            r += (char) c;
        else if (c >= 'A' && c <= 'Z')
            r += (char) (c - 'A' + 'a');
        return;
    }
    switch (c)
    {
        case 0x00c6:
        case 0x00e6: r += "ae"; return;
        case 0x0152:
        case 0x0153: r += "oe"; return;
        case 0x00df: r += "ss"; return;
        case 0x00d7:
        case 0x00f7: return; // × ÷
        default: break;
    }
    if (c >= 0xc0 && c <= 0xff)
    {
        if (const char b = LATIN1[c - 0xc0]; b != '\0')
            r += b;
        return;
    }
    if (c >= 0x100 && c <= 0x17f)
    {
        if (const char b = LATIN_A[c - 0x100]; b != '\0')
            r += b;
        return;
    }
    // Punctuation, spaces and symbols of the general blocks are left out; letters of
    // other scripts are kept as they are.
    if ((c >= 0x2000 && c <= 0x206f) || c == 0x00a0 || (c >= 0x00a1 && c <= 0x00bf) || (c >= 0x02b0 && c <= 0x02ff))
        return;
    if (c < 0x800)
    {
        r += (char) (0xc0 | (c >> 6));
        r += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        r += (char) (0xe0 | (c >> 12));
        r += (char) (0x80 | ((c >> 6) & 0x3f));
        r += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        r += (char) (0xf0 | (c >> 18));
        r += (char) (0x80 | ((c >> 12) & 0x3f));
        r += (char) (0x80 | ((c >> 6) & 0x3f));
        r += (char) (0x80 | (c & 0x3f));
    }
}

size_t distance (const std::string& a, const std::string& b)
{
    std::vector<size_t> ligne (b.size() + 1);
    std::iota (ligne.begin(), ligne.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i)
    {
        size_t diagonale = ligne[0];
        ligne[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const size_t haut = ligne[j];
            ligne[j] = std::min ({ ligne[j] + 1, ligne[j - 1] + 1, diagonale + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonale = haut;
        }
    }
    return ligne[b.size()];
}

// The distance from a to the nearest beginning of b: "pianno" is one edit from "piano",
// the beginning of "pianodeconcert".
size_t distanceDebut (const std::string& a, const std::string& b)
{
    size_t d = SIZE_MAX;
    for (size_t n = a.size() > 2 ? a.size() - 2 : 1; n <= std::min (b.size(), a.size() + 2); ++n)
        d = std::min (d, distance (a, b.substr (0, n)));
    return d;
}
} // namespace

std::string cle (std::string_view nom)
{
    std::string r;
    for (size_t i = 0; i < nom.size();)
        ajouter (r, suivant (nom, i));
    return r;
}

Recherche chercher (std::string_view saisi, const std::vector<std::vector<std::string>>& candidats)
{
    Recherche r;
    const auto k = cle (saisi);
    if (k.empty())
        return r;
    std::vector<std::vector<std::string>> cles;
    for (const auto& noms : candidats)
    {
        cles.emplace_back();
        for (const auto& n : noms)
            cles.back().push_back (cle (n));
    }
    auto premierNom = [&] (size_t i) { return candidats[i].empty() ? std::string() : candidats[i].front(); };

    // Exact, then a prefix of one candidate only.
    for (size_t i = 0; i < cles.size(); ++i)
        if (std::find (cles[i].begin(), cles[i].end(), k) != cles[i].end())
        {
            r.indice = (int) i;
            return r;
        }
    std::vector<size_t> prefixes;
    for (size_t i = 0; i < cles.size(); ++i)
        if (std::any_of (cles[i].begin(), cles[i].end(), [&] (const std::string& c) { return c.rfind (k, 0) == 0; }))
            prefixes.push_back (i);
    if (prefixes.size() == 1)
    {
        r.indice = (int) prefixes.front();
        return r;
    }
    if (prefixes.size() > 1)
    {
        r.ambigu = true;
        for (auto i : prefixes)
            r.proches.push_back (premierNom (i));
        return r;
    }

    // The nearest: each candidate by its closest name, as a whole or, for a typed key of
    // four letters or more, by its beginning (a unique beginning is enough, above).
    const size_t seuil = std::max<size_t> (2, k.size() / 3);
    const size_t seuilDebut = k.size() / 3;
    std::vector<std::pair<size_t, size_t>> classement; // distance, candidate
    for (size_t i = 0; i < cles.size(); ++i)
    {
        size_t d = SIZE_MAX;
        for (const auto& c : cles[i])
        {
            d = std::min (d, distance (k, c));
            if (k.size() >= 4 && distanceDebut (k, c) <= seuilDebut)
                d = std::min (d, distanceDebut (k, c));
        }
        if (d <= seuil)
            classement.emplace_back (d, i);
    }
    std::stable_sort (classement.begin(), classement.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t j = 0; j < classement.size() && j < 3; ++j)
        r.proches.push_back (premierNom (classement[j].second));
    return r;
}

std::string suggestion (const std::vector<std::string>& proches)
{
    if (proches.empty())
        return {};
    std::string s = "voulais-tu dire";
    for (size_t i = 0; i < proches.size(); ++i)
        s += (i == 0 ? " « " : i + 1 == proches.size() ? " ou « " : ", « ") + proches[i] + " »";
    return s + " ?";
}
} // namespace noms
