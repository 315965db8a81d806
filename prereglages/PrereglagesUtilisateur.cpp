#include "PrereglagesUtilisateur.h"

#include "processeur/PluginProcessor.h"
#include "ressources/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace prereglages
{
namespace
{
using utf8::u8;

// A parameter's normalised form of plain value v, as the parameter itself keeps it.
float normalise (const juce::RangedAudioParameter& p, float v)
{
    const auto& plage = p.getNormalisableRange();
    return p.convertTo0to1 (plage.snapToLegalValue (juce::jlimit (plage.start, plage.end, v)));
}

bool procheNormalise (float a, float b)
{
    return std::abs (a - b) < 1.0e-6f;
}

// The code point of the valid UTF-8 sequence at s[i] and its length, or length 0 when
// the bytes there are not one (overlong forms, surrogates, beyond U+10FFFF).
std::pair<juce::juce_wchar, size_t> decoder (const std::string& s, size_t i)
{
    const auto o = [&] (size_t k) { return (unsigned char) s[k]; };
    const unsigned char c = o (i);
    if (c < 0x80)
        return { c, 1 };
    size_t n = 0;
    unsigned char bas = 0x80, haut = 0xBF;
    juce::juce_wchar x = 0;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, x = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, x = c & 0x0F, bas = c == 0xE0 ? 0xA0 : 0x80, haut = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, x = c & 0x07, bas = c == 0xF0 ? 0x90 : 0x80, haut = c == 0xF4 ? 0x8F : 0xBF;
    else
        return { 0, 0 };
    if (i + n > s.size() || o (i + 1) < bas || o (i + 1) > haut)
        return { 0, 0 };
    for (size_t k = 1; k < n; ++k)
    {
        if ((o (i + k) & 0xC0) != 0x80)
            return { 0, 0 };
        x = (x << 6) | (o (i + k) & 0x3F);
    }
    return { x, n };
}

bool utf8Valide (const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const auto n = decoder (s, i).second;
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Characters that move or hide text when shown: C0, DEL, C1, the line and paragraph
// separators, the bidirectional marks, embeddings, overrides and isolates.
bool controle (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F
           || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool avecControle (const juce::String& t)
{
    for (auto c : t)
        if (controle (c))
            return true;
    return false;
}

Valeurs defauts()
{
    Valeurs v {};
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        v[(size_t) i] = (float) reverbe::PARAMETRES[i].defaut;
    return v;
}
} // namespace

Valeurs valeurs (const Prereglage& p)
{
    auto v = defauts();
    for (const auto& [id, valeur] : p.valeurs)
        if (const int i = reverbe::indiceDe (id); i >= 0)
            v[(size_t) i] = valeur;
    return v;
}

Valeurs valeursActuelles (const juce::AudioProcessorValueTreeState& arbre)
{
    auto v = defauts();
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        if (auto* p = arbre.getParameter (reverbe::PARAMETRES[i].id))
            v[(size_t) i] = p->convertFrom0to1 (p->getValue());
    return v;
}

void appliquer (juce::AudioProcessorValueTreeState& arbre, const Valeurs& v)
{
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        auto* p = arbre.getParameter (reverbe::PARAMETRES[i].id);
        if (p == nullptr || ! std::isfinite (v[(size_t) i]))
            continue;
        // 100 % Wet: on when asked, never off.
        if (i == reverbe::iToutwet && (v[(size_t) i] <= 0.5f || p->getValue() > 0.5f))
            continue;
        const float cible = normalise (*p, v[(size_t) i]);
        if (procheNormalise (p->getValue(), cible))
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost (cible);
        p->endChangeGesture();
    }
}

bool correspond (const juce::AudioProcessorValueTreeState& arbre, const Valeurs& v)
{
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        auto* p = arbre.getParameter (reverbe::PARAMETRES[i].id);
        if (i == reverbe::iToutwet || p == nullptr || ! std::isfinite (v[(size_t) i]))
            continue;
        if (! procheNormalise (p->getValue(), normalise (*p, v[(size_t) i])))
            return false;
    }
    return true;
}

namespace utilisateur
{
juce::File dossier()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base =
        juce::File::isAbsolutePath (xdg)
            ? juce::File (xdg)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Nimbra");
}

Lecture lire (const juce::File& f)
{
    Lecture l;
    juce::MemoryBlock texte;
    auto refus = etat::lireFichier (f, texte);
    if (refus == etat::Refus::aucun && texte.isEmpty())
        refus = etat::Refus::vide;
    if (refus == etat::Refus::aucun)
    {
        // The text in the envelope the processor's states come in, so that it meets
        // exactly the checks of a host's state.
        juce::MemoryOutputStream bloc;
        bloc.writeInt (0x21324356);
        bloc.writeInt ((int) texte.getSize());
        bloc.write (texte.getData(), texte.getSize());
        bloc.writeByte (0);
        auto lu = ReverbeProcessor::lireEtatVerifie (bloc.getData(), (int) bloc.getDataSize());
        refus = lu.refus;
        if (lu.xml != nullptr)
        {
            auto v = defauts();
            for (auto* e : lu.xml->getChildWithTagNameIterator ("PARAM"))
            {
                const int i = reverbe::indiceDe (e->getStringAttribute ("id").toStdString());
                const auto texteValeur = e->getStringAttribute ("value").trim();
                const double x = texteValeur.getDoubleValue();
                if (i < 0 || ! texteValeur.containsOnly ("0123456789.-+eE") || texteValeur.isEmpty()
                    || ! std::isfinite (x))
                    continue;
                const auto& prm = reverbe::PARAMETRES[i];
                v[(size_t) i] = (float) juce::jlimit (prm.min, prm.max, x);
            }
            v[(size_t) reverbe::iToutwet] = 0.0f;
            l.valeurs = v;
        }
    }
    if (! l.valeurs)
        l.refus = u8 (etat::raison (refus == etat::Refus::aucun ? etat::Refus::xml : refus));
    return l;
}

Liste lister (const juce::File& d)
{
    Liste liste;
    if (! d.isDirectory())
        return liste;
    // The names as the folder holds them, bytes and all: JUCE's own listing turns bytes
    // that are not UTF-8 into other characters, and so into another file's path.
    namespace fs = std::filesystem;
    std::vector<juce::File> fichiers;
    std::error_code ec;
    const fs::path racine (d.getFullPathName().toStdString());
    for (fs::directory_iterator i (racine, ec), fin; ! ec && i != fin; i.increment (ec))
    {
        const auto nom = i->path().filename().string();
        const std::string extension (EXTENSION);
        if (nom.size() <= extension.size()
            || nom.compare (nom.size() - extension.size(), extension.size(), extension) != 0 || nom[0] == '.'
            || fs::is_directory (i->path(), ec))
            continue;
        if (! utf8Valide (nom))
            liste.ignores.add (u8 ("« ") + visible (nom) + u8 (" » : son nom n'est pas de l'UTF-8 valide"));
        else if (avecControle (juce::String::fromUTF8 (nom.c_str())))
            liste.ignores.add (u8 ("« ") + visible (nom) + u8 (" » : son nom contient un caractère de contrôle"));
        else
            fichiers.push_back (d.getChildFile (juce::String::fromUTF8 (nom.c_str())));
    }
    std::sort (fichiers.begin(), fichiers.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    for (const auto& f : fichiers)
    {
        auto lu = lire (f);
        if (lu.valeurs)
            liste.prereglages.push_back ({ f.getFileNameWithoutExtension(), f, *lu.valeurs });
        else
            liste.ignores.add (u8 ("« ") + f.getFileName() + u8 (" » : ") + lu.refus);
    }
    return liste;
}

juce::String refusNom (const juce::String& nom)
{
    if (nom.trim().isEmpty())
        return u8 ("le nom est vide");
    if (nom.containsAnyOf ("/\\"))
        return u8 ("un nom ne peut pas contenir « / » ni « \\ »");
    if (nom.contains (".."))
        return u8 ("un nom ne peut pas contenir « .. »");
    if (nom.startsWithChar ('.'))
        return u8 ("un nom ne peut pas commencer par un point");
    if (nom != nom.trim())
        return u8 ("un nom ne peut pas commencer ni finir par une espace");
    if (avecControle (nom))
        return u8 ("un nom ne peut pas contenir de caractère de contrôle");
    if (nom.length() > 100)
        return u8 ("le nom est trop long (100 caractères au plus)");
    const auto cle = noms::cle (nom.toStdString());
    for (const auto& p : liste())
        if (noms::cle (p.nom) == cle)
            return u8 ("« ") + juce::String::fromUTF8 (p.nom) + u8 (" » est un préréglage d'usine");
    return {};
}

juce::String refusNom (const std::string& octets)
{
    if (! utf8Valide (octets))
        return u8 ("le nom « ") + visible (octets) + u8 (" » n'est pas de l'UTF-8 valide");
    return refusNom (juce::String::fromUTF8 (octets.c_str(), (int) octets.size()));
}

juce::String visible (const std::string& s)
{
    std::string t;
    char echappe[16];
    for (size_t i = 0; i < s.size();)
    {
        const auto [c, n] = decoder (s, i);
        if (n == 0)
            std::snprintf (echappe, sizeof (echappe), "\\x%02X", (unsigned) (unsigned char) s[i]);
        else if (c == '\n' || c == '\r' || c == '\t')
            std::snprintf (echappe, sizeof (echappe), "\\%c", c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
        else if (controle (c))
            std::snprintf (echappe, sizeof (echappe), c < 0x80 ? "\\x%02X" : "\\u{%04X}", (unsigned) c);
        else
        {
            t.append (s, i, n);
            i += n;
            continue;
        }
        t += echappe;
        i += std::max<size_t> (n, 1);
    }
    return juce::String::fromUTF8 (t.c_str(), (int) t.size());
}

bool present (const juce::File& f)
{
    struct stat s
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &s) == 0;
}

juce::File fichier (const juce::File& d, const juce::String& nom)
{
    return d.getChildFile (nom + EXTENSION);
}

namespace
{
// A new file of the folder under a random hidden name, created exclusively (the user's
// umask applies as to any file). Its descriptor and path, or -1 and errno.
std::pair<int, std::string> creerTemporaire (const juce::File& d)
{
    std::random_device graine;
    std::mt19937 hasard (graine());
    for (int essai = 0; essai < 100; ++essai)
    {
        char suffixe[16];
        std::snprintf (suffixe, sizeof (suffixe), "%08x", (unsigned) hasard());
        auto chemin = d.getChildFile (".nimbra-prereglage-" + juce::String (suffixe)).getFullPathName().toStdString();
        const int fd = ::open (chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0)
            return { fd, chemin };
        if (errno != EEXIST)
            return { -1, {} };
    }
    return { -1, {} };
}

bool toutEcrire (int fd, const std::string& t)
{
    for (size_t fait = 0; fait < t.size();)
    {
        const auto n = ::write (fd, t.data() + fait, t.size() - fait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        fait += (size_t) n;
    }
    return true;
}

juce::String raisonSysteme (int erreur)
{
    return juce::String::fromUTF8 (std::strerror (erreur));
}
} // namespace

juce::String enregistrer (const juce::File& d, const juce::String& nom, const juce::MemoryBlock& etat, bool remplacer)
{
    if (auto refus = refusNom (nom); refus.isNotEmpty())
        return refus;
    const auto cible = fichier (d, nom);
    const auto existe = [&] { return u8 ("le préréglage « ") + nom + u8 (" » existe déjà"); };
    if (present (cible) && ! remplacer)
        return existe();
    if (cible.isDirectory())
        return u8 ("« ") + cible.getFullPathName() + u8 (" » est un dossier");
    auto xml = ReverbeProcessor::lireEtat (etat.getData(), (int) etat.getSize());
    if (xml == nullptr)
        return u8 ("état illisible");
    if (! d.createDirectory())
        return u8 ("impossible de créer le dossier ") + d.getFullPathName();

    // The text writeTo (File) would write, complete on disk before it takes the name.
    const auto [fd, tmp] = creerTemporaire (d);
    if (fd < 0)
        return u8 ("impossible d'écrire ") + cible.getFullPathName() + " : " + raisonSysteme (errno);
    const bool ecrit = toutEcrire (fd, xml->toString().toStdString()) && ::fsync (fd) == 0;
    const int erreurEcriture = errno;
    if (::close (fd) != 0 || ! ecrit)
    {
        ::unlink (tmp.c_str());
        return u8 ("impossible d'écrire ") + cible.getFullPathName() + " : " + raisonSysteme (erreurEcriture);
    }
    const auto chemin = cible.getFullPathName().toStdString();
    if (remplacer)
    {
        const int code = ::rename (tmp.c_str(), chemin.c_str());
        const int erreur = errno;
        if (code != 0)
            ::unlink (tmp.c_str());
        return code == 0 ? juce::String()
                         : u8 ("impossible d'écrire ") + cible.getFullPathName() + " : " + raisonSysteme (erreur);
    }
    int code = ::link (tmp.c_str(), chemin.c_str());
    int erreur = errno;
    bool renomme = false;
    // A file system without hard links (FAT, some network ones): the same exclusive
    // placing through the rename.
    if (code != 0 && (erreur == EPERM || erreur == EOPNOTSUPP || erreur == ENOSYS || erreur == EMLINK))
    {
        code = ::renameat2 (AT_FDCWD, tmp.c_str(), AT_FDCWD, chemin.c_str(), RENAME_NOREPLACE);
        erreur = errno;
        renomme = code == 0;
    }
    if (! renomme)
        ::unlink (tmp.c_str());
    if (code != 0)
        return erreur == EEXIST
                   ? existe()
                   : u8 ("impossible d'écrire ") + cible.getFullPathName() + " : " + raisonSysteme (erreur);
    return {};
}

juce::String renommer (const juce::File& d, const juce::String& ancien, const juce::String& nouveau)
{
    if (auto refus = refusNom (nouveau); refus.isNotEmpty())
        return refus;
    const auto source = fichier (d, ancien);
    if (refusNom (ancien).isNotEmpty() || ! source.existsAsFile())
        return u8 ("préréglage introuvable : « ") + ancien + u8 (" »");
    const auto cible = fichier (d, nouveau);
    if (cible == source)
        return {};
    // Refused by the rename itself when anything is at the new name, a link included.
    const auto de = source.getFullPathName().toStdString(), vers = cible.getFullPathName().toStdString();
    int code = ::renameat2 (AT_FDCWD, de.c_str(), AT_FDCWD, vers.c_str(), RENAME_NOREPLACE);
    if (code != 0 && (errno == EINVAL || errno == ENOSYS)) // a file system without it
    {
        code = ::link (de.c_str(), vers.c_str());
        if (code == 0)
            ::unlink (de.c_str());
    }
    if (code != 0)
        return errno == EEXIST ? u8 ("le préréglage « ") + nouveau + u8 (" » existe déjà")
                               : u8 ("impossible de renommer ") + source.getFullPathName();
    return {};
}

juce::String supprimer (const juce::File& d, const juce::String& nom)
{
    if (auto refus = refusNom (nom); refus.isNotEmpty())
        return refus;
    const auto f = fichier (d, nom);
    if (! f.existsAsFile())
        return u8 ("préréglage introuvable : « ") + nom + u8 (" »");
    if (! f.deleteFile())
        return u8 ("impossible de supprimer ") + f.getFullPathName();
    return {};
}
} // namespace utilisateur
} // namespace prereglages
