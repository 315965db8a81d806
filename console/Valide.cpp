/*
 * Checks that a text is one complete JSON value, without building anything from it. document
 * starts the descent, valeur picks a reader by the first character, and suite serves both objects
 * and arrays, calling back into valeur for what they contain. The readers share the position i and
 * move it forward; a false ends the whole check, so no reader restores it.
 */
#include "console/Valide.h"

#include <cctype>
#include <cstddef>

namespace orvanel::console
{
namespace
{
// A recursive-descent reader of RFC 8259's grammar that builds nothing.
class Lecteur
{
public:
    Lecteur (std::string_view t, int profondeurMax) : t (t), profondeurMax (profondeurMax) {}

    bool document()
    {
        blancs();
        if (! valeur (0))
            return false;
        blancs();
        // Anything left after the value makes the text invalid, as in "true x" or "01", where the
        // number ends after the 0.
        return i == t.size();
    }

private:
    bool fin() const { return i >= t.size(); }
    // NUL stands for the end of the text, so callers can compare without testing fin first; it
    // matches none of the characters they look for.
    char c() const { return fin() ? '\0' : t[i]; }

    void blancs()
    {
        while (! fin() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r'))
            ++i;
    }

    bool mot (std::string_view m)
    {
        // valeur has already seen the first letter, so i is inside t and substr cannot throw.
        if (t.substr (i, m.size()) != m)
            return false;
        i += m.size();
        return true;
    }

    bool valeur (int profondeur)
    {
        switch (c())
        {
            case '{': return objet (profondeur + 1);
            case '[': return tableau (profondeur + 1);
            case '"': return chaine();
            case 't': return mot ("true");
            case 'f': return mot ("false");
            case 'n': return mot ("null");
            // Also takes the end of the text and stray characters, which nombre refuses for want
            // of a digit.
            default: return nombre();
        }
    }

    bool objet (int profondeur)
    {
        return suite ('}', profondeur,
                      [&]
                      {
                          if (c() != '"' || ! chaine())
                              return false;
                          blancs();
                          if (c() != ':')
                              return false;
                          ++i;
                          blancs();
                          return valeur (profondeur);
                      });
    }

    bool tableau (int profondeur)
    {
        return suite (']', profondeur, [&] { return valeur (profondeur); });
    }

    // An object's members or an array's values: `element` read at each, separated by
    // commas, up to `fin`; the opening character is at i.
    template <typename Element> bool suite (char fin, int profondeur, Element element)
    {
        // Bounds the recursion and so the stack. The outermost container is at depth 1: a maximum
        // of 1 accepts "[]" and refuses "[[]]", and 0 leaves only plain values.
        if (profondeur > profondeurMax)
            return false;
        ++i;
        blancs();
        if (c() == fin)
            return ++i, true;
        for (;;)
        {
            blancs();
            // An element must follow each comma, so "[1,]" fails here: valeur meets the bracket
            // and finds no number.
            if (! element())
                return false;
            blancs();
            if (c() == fin)
                return ++i, true;
            if (c() != ',')
                return false;
            ++i;
        }
    }

    bool chaine()
    {
        ++i; // the opening quote
        while (! fin())
        {
            const auto o = (unsigned char) t[i++];
            if (o == '"')
                return true;
            if (o < 0x20)
                return false;
            if (o != '\\')
                continue;
            const char e = c();
            // May step past the end after a final backslash; fin uses >= for that, and the NUL in
            // e is refused below.
            ++i;
            if (e == 'u')
            {
                // Each of the four must be a hex digit; at the end of the text c() gives NUL,
                // which is not one.
                for (int k = 0; k < 4; ++k, ++i)
                    if (! std::isxdigit ((unsigned char) c()))
                        return false;
            }
            else if (std::string_view ("\"\\/bfnrt").find (e) == std::string_view::npos || e == '\0')
                return false;
        }
        return false;
    }

    bool chiffres()
    {
        const size_t debut = i;
        while (! fin() && t[i] >= '0' && t[i] <= '9')
            ++i;
        // At least one digit is required, which refuses "1." and "1e+".
        return i > debut;
    }

    bool nombre()
    {
        if (c() == '-')
            ++i;
        // A leading 0 stands alone as the whole integer part; otherwise the first digit is checked
        // but left for chiffres to consume.
        if (c() == '0')
            ++i;
        else if (! (c() >= '1' && c() <= '9') || ! chiffres())
            return false;
        if (c() == '.')
        {
            ++i;
            if (! chiffres())
                return false;
        }
        if (c() == 'e' || c() == 'E')
        {
            ++i;
            if (c() == '+' || c() == '-')
                ++i;
            if (! chiffres())
                return false;
        }
        return true;
    }

    const std::string_view t;
    const int profondeurMax;
    size_t i = 0;
};
} // namespace

bool jsonValide (std::string_view t, int profondeurMax)
{
    return Lecteur (t, profondeurMax).document();
}
} // namespace orvanel::console
