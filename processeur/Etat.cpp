#include "Etat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

namespace etat
{
namespace
{
// A cursor over the text of a state, with the few pieces of XML it may hold.
struct Lecteur
{
    const char* t;
    size_t n;
    size_t i = 0;

    static bool blanc (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // The characters JUCE's parser takes in a name, ASCII only.
    static bool carNom (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    bool fini() const { return i >= n; }
    char c() const { return t[i]; }
    bool commence (const char* marque) const
    {
        const auto m = std::strlen (marque);
        return n - i >= m && std::memcmp (t + i, marque, m) == 0;
    }
    bool blancs()
    {
        const auto debut = i;
        while (! fini() && blanc (c()))
            ++i;
        return i > debut;
    }
    bool sauterApres (const char* fin)
    {
        const auto m = std::strlen (fin);
        for (; i + m <= n; ++i)
            if (std::memcmp (t + i, fin, m) == 0)
            {
                i += m;
                return true;
            }
        i = n;
        return false;
    }
    bool nom()
    {
        const auto debut = i;
        while (! fini() && carNom (c()))
            ++i;
        return i > debut;
    }
    // An entity at '&': a named one (any case, as JUCE compares them) or a numeric
    // one whose digits end on ';'.
    bool entite()
    {
        ++i;
        for (const char* nomme : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto m = std::strlen (nomme);
            if (n - i >= m && juce::String (t + i, m).equalsIgnoreCase (nomme))
            {
                i += m;
                return true;
            }
        }
        if (fini() || c() != '#')
            return false;
        ++i;
        const bool hexa = ! fini() && (c() == 'x' || c() == 'X');
        if (hexa)
            ++i;
        size_t chiffres = 0;
        for (; ! fini() && c() != ';'; ++i, ++chiffres)
        {
            const bool chiffre = hexa ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c()) >= 0
                                      : (c() >= '0' && c() <= '9');
            if (! chiffre || chiffres >= (hexa ? 8u : 9u))
                return false;
        }
        if (fini() || chiffres == 0)
            return false;
        ++i;
        return true;
    }
    // Up to the next '<': whitespace, and text with its entities inside the root.
    bool entreBalises (int profondeur)
    {
        while (! fini() && c() != '<')
        {
            if (c() == '&')
            {
                if (! entite())
                    return false;
            }
            else if (profondeur == 0 && ! blanc (c()))
                return false;
            else
                ++i;
        }
        return true;
    }
    // "</name>", whitespace allowed before '>'.
    bool baliseFermante()
    {
        i += 2;
        if (! nom())
            return false;
        blancs();
        if (fini() || c() != '>')
            return false;
        ++i;
        return true;
    }
    // "<name attributes>" (ouverte) or "<name attributes/>".
    bool baliseOuvrante (bool& ouverte)
    {
        ++i;
        if (! nom())
            return false;
        while (true)
        {
            const bool espace = blancs();
            if (fini())
                return false;
            if (commence ("/>") || c() == '>')
            {
                ouverte = c() == '>';
                i += ouverte ? 1 : 2;
                return true;
            }
            if (! espace || ! attribut())
                return false;
        }
    }
    // name="value" or name='value', whitespace allowed around '='.
    bool attribut()
    {
        if (! nom())
            return false;
        blancs();
        if (fini() || c() != '=')
            return false;
        ++i;
        blancs();
        if (fini() || (c() != '"' && c() != '\''))
            return false;
        const char guillemet = c();
        for (++i; ! fini() && c() != guillemet;)
        {
            if (c() == '&')
            {
                if (! entite())
                    return false;
            }
            else
                ++i;
        }
        if (fini())
            return false;
        ++i;
        return true;
    }
};
} // namespace

const char* raison (Refus r)
{
    switch (r)
    {
        case Refus::aucun: return "";
        case Refus::vide: return "état vide";
        case Refus::tropGrand: return "trop grand (un état fait au plus 1 Mio, des réglages 4 Mio)";
        case Refus::enveloppe: return "en-tête ou longueur invalide";
        case Refus::utf8: return "texte de l'état qui n'est pas de l'UTF-8 valide";
        case Refus::doctype: return "état XML avec une déclaration « <! » (DOCTYPE, ENTITY, CDATA) non admise";
        case Refus::profondeur: return "état XML imbriqué trop profondément (plus de 32 niveaux)";
        case Refus::xml: return "état XML mal formé";
        case Refus::racine: return "élément racine qui n'est pas celui de Nimbra";
        case Refus::base64: return "état encodé invalide (taille annoncée ou caractères)";
        case Refus::illisible: return "lecture impossible";
        case Refus::pasUnFichier: return "pas un fichier ordinaire";
    }
    return "état refusé";
}

Refus verifierTexte (const char* texte, size_t longueur)
{
    // The text is read as a strict subset of XML, the one JUCE writes: a declaration,
    // one root element, elements with quoted attributes, whitespace, comments and
    // text between them, and only the five named entities and numeric ones. In that
    // subset JUCE's parser and this reading agree on every tag, so the depth counted
    // here is the depth that parser will descend; anything outside it is refused
    // before the parser sees it.
    Lecteur l { texte, longueur };
    l.blancs();
    if (l.commence ("<?xml") && ! l.sauterApres ("?>"))
        return Refus::xml;

    int profondeur = 0;
    bool racineLue = false;
    while (true)
    {
        if (! l.entreBalises (profondeur))
            return Refus::xml;
        if (l.fini())
            return racineLue && profondeur == 0 ? Refus::aucun : Refus::xml;

        if (l.commence ("<!--"))
        {
            if (! l.sauterApres ("-->"))
                return Refus::xml;
        }
        else if (l.commence ("<!"))
            return Refus::doctype;
        else if (l.commence ("</"))
        {
            if (profondeur == 0 || ! l.baliseFermante())
                return Refus::xml;
            --profondeur;
        }
        else
        {
            // An opening tag: only one root, and not deeper than the limit.
            bool ouverte = false;
            if ((profondeur == 0 && racineLue) || ! l.baliseOuvrante (ouverte))
                return Refus::xml;
            racineLue = true;
            if (ouverte && ++profondeur > PROFONDEUR_MAX)
                return Refus::profondeur;
        }
    }
}

Lecture lire (const void* donnees, size_t taille)
{
    constexpr juce::uint32 MAGIE_XML = 0x21324356;
    Lecture l;
    const auto* octets = static_cast<const char*> (donnees);
    if (octets == nullptr || taille == 0)
        l.refus = Refus::vide;
    else if (taille > TAILLE_MAX)
        l.refus = Refus::tropGrand;
    else if (taille <= 8 || juce::ByteOrder::littleEndianInt (octets) != MAGIE_XML)
        l.refus = Refus::enveloppe;
    if (l.refus != Refus::aucun)
        return l;

    // The announced length may be larger than what came (the text then stops where
    // the block does) but not zero; the text also stops at its first zero byte.
    const auto annonce = (size_t) juce::ByteOrder::littleEndianInt (octets + 4);
    if (annonce == 0)
    {
        l.refus = Refus::enveloppe;
        return l;
    }
    const char* texte = octets + 8;
    const auto limite = std::min (taille - 8, annonce);
    const auto longueur = (size_t) (std::find (texte, texte + limite, '\0') - texte);

    // JUCE's XML parser reads past the end of a text that stops inside a multi-byte
    // sequence, and recurses once per nesting level: both are ruled out first.
    if (! juce::CharPointer_UTF8::isValidString (texte, (int) longueur))
        l.refus = Refus::utf8;
    else
        l.refus = verifierTexte (texte, longueur);
    if (l.refus != Refus::aucun)
        return l;

    l.xml = juce::parseXML (juce::String::fromUTF8 (texte, (int) longueur));
    if (l.xml == nullptr)
        l.refus = Refus::xml;
    return l;
}

Refus depuisBase64 (const char* texte, size_t longueur, juce::MemoryBlock& bloc)
{
    bloc.reset();
    if (texte == nullptr || longueur == 0)
        return Refus::vide;
    // JUCE's decoder stops at a zero byte; a string carried with its terminator is fine.
    longueur = (size_t) (std::find (texte, texte + longueur, '\0') - texte);
    if (longueur > TAILLE_MAX * 4 / 3 + 16)
        return Refus::tropGrand;

    size_t i = 0;
    size_t annonce = 0;
    for (; i < longueur && texte[i] >= '0' && texte[i] <= '9'; ++i)
    {
        annonce = annonce * 10 + (size_t) (texte[i] - '0');
        if (annonce > TAILLE_MAX)
            return Refus::tropGrand;
    }
    if (i == 0 || i >= longueur || texte[i] != '.')
        return Refus::base64;

    // Every character JUCE's decoder takes (codes 43 to 122) gives six bits; anything
    // but ASCII is not base64 at all.
    size_t caracteres = 0;
    for (++i; i < longueur; ++i)
    {
        const auto c = (unsigned char) texte[i];
        if (c >= 0x80)
            return Refus::base64;
        if (c >= 43 && c <= 122)
            ++caracteres;
    }
    const auto attendus = (annonce * 8 + 5) / 6;
    if (caracteres < attendus || caracteres > attendus + 3)
        return Refus::base64;

    try
    {
        if (! bloc.fromBase64Encoding (juce::String (texte, longueur)))
        {
            bloc.reset();
            return Refus::base64;
        }
    }
    catch (...)
    {
        bloc.reset();
        return Refus::base64;
    }
    return bloc.getSize() == 0 ? Refus::vide : Refus::aucun;
}

namespace
{
Refus lireBorne (const char* chemin, size_t maximum, juce::MemoryBlock& bloc)
{
    bloc.reset();
    const int fd = ::open (chemin, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Refus::illisible;
    struct stat s
    {
    };
    auto refus = Refus::aucun;
    if (::fstat (fd, &s) != 0)
        refus = Refus::illisible;
    else if (! S_ISREG (s.st_mode))
        refus = Refus::pasUnFichier;
    else if ((size_t) s.st_size > maximum)
        refus = Refus::tropGrand;
    else
    {
        // Read up to one byte over the limit: a file that grows meanwhile is refused.
        bloc.setSize (maximum + 1);
        size_t lus = 0;
        while (lus <= maximum)
        {
            const auto n = ::read (fd, static_cast<char*> (bloc.getData()) + lus, maximum + 1 - lus);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                refus = Refus::illisible;
            if (n <= 0)
                break;
            lus += (size_t) n;
        }
        if (refus == Refus::aucun && lus > maximum)
            refus = Refus::tropGrand;
        else if (refus == Refus::aucun && lus == 0)
            refus = Refus::vide;
        bloc.setSize (refus == Refus::aucun ? lus : 0);
    }
    ::close (fd);
    return refus;
}
} // namespace

Refus lireFichier (const char* chemin, juce::MemoryBlock& bloc)
{
    return lireBorne (chemin, TAILLE_MAX, bloc);
}

Refus lireFichier (const juce::File& fichier, juce::MemoryBlock& bloc)
{
    return lireFichier (fichier.getFullPathName().toRawUTF8(), bloc);
}

Refus verifierFichierXml (const juce::File& fichier)
{
    juce::MemoryBlock bloc;
    const auto refus = lireBorne (fichier.getFullPathName().toRawUTF8(), REGLAGES_MAX, bloc);
    if (refus != Refus::aucun)
        return refus;
    const auto* texte = static_cast<const char*> (bloc.getData());
    if (! juce::CharPointer_UTF8::isValidString (texte, (int) bloc.getSize()))
        return Refus::utf8;
    return verifierTexte (texte, bloc.getSize());
}
} // namespace etat
