// The output of a render: its container and sample format, its name, its writer, and standard output.

#include "FormatSortie.h"
#include "Rendu.h"
#include "Texte.h"

#include "Valeurs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rendu
{
namespace
{
// Each row serves two lookups: by `nom` for --format and by `extensions` for a file name.
// `extensions` is a list separated by spaces, so an entry must keep its dot and hold no space
// itself.
struct Conteneur
{
    const char* nom;   // --format
    const char* titre; // as printed
    audio::Conteneur type;
    const char* extensions; // the first is the one given to new files
};

// The order matters for the first row: formatSortie() takes it when the target has no extension
// and --format is absent.
const Conteneur CONTENEURS[] = {
    { "wav", "WAV", audio::Conteneur::wav, ".wav .wave" },
    { "flac", "FLAC", audio::Conteneur::flac, ".flac" },
    { "aiff", "AIFF", audio::Conteneur::aiff, ".aiff .aif" },
    { "caf", "CAF", audio::Conteneur::caf, ".caf" },
};

// Compares without regard to case, so ".WAV" finds the WAV row. The result points into the table,
// which lets formatSortie() compare rows by address; an unknown extension gives null.
const Conteneur* conteneurPourExtension (const juce::String& extension)
{
    for (const auto& c : CONTENEURS)
        if (juce::StringArray::fromTokens (c.extensions, false).contains (extension, true))
            return &c;
    return nullptr;
}

} // namespace

// The audio writer onto a hidden temporary file beside the target.
std::unique_ptr<audio::Ecrivain> ouvrirEcrivain (const chemins::Temporaire& tmp, const std::filesystem::path& cible,
                                                 const Source& source, const FormatSortie& format)
{
    // A failed duplication and a refusal by the writer both leave as one Erreur naming the
    // target's folder, since the temporary file's own name would mean nothing to the user.
    try
    {
        // Through the temporary file's own descriptor: nothing is opened again by name.
        const int d = ::fcntl (tmp.descripteur(), F_DUPFD_CLOEXEC, 3);
        if (d < 0)
            throw audio::ErreurAudio (chemins::raison (errno));
        // The writer owns `d` from here and closes it even when its constructor throws, so nothing
        // closes it in this function; `tmp` keeps its own descriptor. The rate is rounded to the
        // nearest whole number.
        return std::make_unique<audio::Ecrivain> (d, (int) std::lround (source.frequence), source.canaux,
                                                  format.conteneur, format.echantillon);
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur ("écriture impossible pour la sortie dans " + chemins::court (cible.parent_path()) + " : "
                      + e.what());
    }
}

juce::String FormatSortie::texte() const
{
    juce::String t = nom.toUpperCase() + " " + juce::String (bits) + " bits";
    if (flottant)
        t << " flottants";
    if (dither)
        t << " (dither TPDF)";
    return t;
}

std::optional<audio::FormatLu> formatEntree (const std::optional<std::string>& entree)
{
    // "-" must stop here: made absolute, it would be looked up as a file of that name.
    if (! entree || *entree == "-")
        return std::nullopt;
    // A header that cannot be read is not an error here: the empty result lets callers fall back
    // on their defaults.
    return audio::formatFichier (chemins::absolu (*entree).string());
}

FormatSortie formatSortie (const Options& o, const std::filesystem::path& cible, const audio::FormatLu* entree)
{
    const auto extension = juce::String::fromUTF8 (chemins::utf8 (cible.extension().string()).c_str());
    const Conteneur* c = nullptr;
    if (o.format)
    {
        for (const auto& k : CONTENEURS)
            if (*o.format == k.nom)
                c = &k;
        // An unknown extension gives null, which also differs from `c`: "mix.mp3" with --format
        // wav is refused. A name without extension passes and is kept as it is.
        if (c != nullptr && extension.isNotEmpty() && conteneurPourExtension (extension) != c)
            throw Erreur (std::string ("la sortie est un ") + c->titre + " (--format " + c->nom
                          + ") : son nom doit finir par "
                          + juce::StringArray::fromTokens (c->extensions, false).joinIntoString (" ou ").toStdString()
                          + " (" + chemins::court (cible) + ")");
    }
    else
    {
        c = extension.isEmpty() ? &CONTENEURS[0] : conteneurPourExtension (extension);
        if (c == nullptr)
            throw Erreur ("extension inconnue " + cite (extension)
                          + " pour la sortie : .wav, .flac, .aiff ou .caf (ou --format) : " + chemins::court (cible));
    }
    // With --format, its value must be one of the table's names: the loop above leaves `c` null
    // otherwise, and everything below reads through it.
    jassert (c != nullptr);

    FormatSortie f;
    f.conteneur = c->type;
    f.nom = c->nom;
    const auto parDefaut =
        c->type == audio::Conteneur::flac ? audio::Echantillon::entier24 : audio::Echantillon::flottant32;
    // --bits wins over the input's format, and any value but 16 or 24 selects 32-bit float.
    if (o.bits)
        f.echantillon = *o.bits == 16   ? audio::Echantillon::entier16
                        : *o.bits == 24 ? audio::Echantillon::entier24
                                        : audio::Echantillon::flottant32;
    else if (entree != nullptr && entree->echantillon && ! entree->avecPertes
             && audio::codeFormat (c->type, *entree->echantillon) != 0)
        f.echantillon = *entree->echantillon; // the input's own sample format
    else
    {
        // Reached by a float WAV going to FLAC, for example: codeFormat() gives 0 for that pair,
        // so the output gets 24 bits and the note says so.
        f.echantillon = parDefaut;
        if (entree != nullptr)
            f.note = "entrée " + entree->nom + (entree->avecPertes ? " (avec pertes)" : "") + " : sortie " + c->titre
                     + (f.echantillon == audio::Echantillon::entier24 ? " 24 bits" : " 32 bits flottants");
    }
    // 32-bit integers also give 32 here, so `flottant` is what tells them from floats.
    f.bits = f.echantillon == audio::Echantillon::entier16   ? 16
             : f.echantillon == audio::Echantillon::entier24 ? 24
                                                             : 32;
    f.flottant = f.echantillon == audio::Echantillon::flottant32;
    f.dither = f.bits == 16;
    // Only --bits can lead here, as with FLAC and --bits 32: the input's type was tested above,
    // and FLAC's default is 24 bits.
    if (audio::codeFormat (f.conteneur, f.echantillon) == 0)
        throw Erreur ("le " + std::string (c->titre) + " ne stocke pas de flottants 32 bits : --bits 16 ou 24");
    return f;
}

std::filesystem::path cibleAudio (const Options& o, const std::optional<std::string>& entree)
{
    // The container by default: --format, else the input's own (FLAC stays FLAC), else WAV.
    std::string extension = o.format.value_or ("wav");
    if (! o.format)
        if (const auto f = formatEntree (entree); f && f->conteneur)
            for (const auto& k : CONTENEURS)
                if (k.type == *f->conteneur)
                    extension = k.nom;
    // Only the last extension is dropped: "voix.v2.flac" gives "voix.v2-nimbra.flac", and an Ogg
    // input, which the writer cannot make, gives a ".wav" name.
    const auto nom =
        (entree ? std::filesystem::path (*entree).stem().string() + "-nimbra" : std::string ("nimbra-demo")) + "."
        + extension;
    // "-o -": rendered into a file without a name, then copied to standard output (a WAV
    // header is only complete once the audio is written); only the extension is used.
    if (o.sortieStandard())
        return std::filesystem::path ("-." + o.format.value_or ("wav"));
    if (o.sortie)
    {
        const auto sortie = chemins::absolu (*o.sortie);
        const auto id = chemins::identite (sortie);
        // A final "/" means a folder even if none exists yet. Reading back() requires a non-empty
        // -o value.
        const bool dossier = o.sortie->back() == '/' || (id.existe() && S_ISDIR (id.type));
        return dossier ? sortie / nom : sortie;
    }
    // Looked at after -o, which therefore wins when both are given.
    if (o.dossier)
        return chemins::absolu (*o.dossier) / nom;
    return (entree ? chemins::absolu (*entree).parent_path() : std::filesystem::current_path()) / nom;
}
} // namespace rendu
