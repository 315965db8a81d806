#pragma once

// Audio files of nimbra-render, read and written through libsndfile. Framework-free
// (libsndfile and the standard library only), so that tests and the fuzzer link it alone.
//
// Reading never trusts a header: the file is decoded once when it is opened, and the
// frame count is what the decoder really delivers before the bytes run out. Samples
// that are not numbers, or too large to be sound, are delivered as zeros. Every
// problem is one French line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE
struct SF_INFO;

namespace rendu::audio
{
// A file that cannot be read or written: the message is one line, without the path.
struct ErreurAudio : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The largest sample magnitude taken as sound: 100 dB above full scale, so that float
// files written on an integer scale (±32768) pass, and garbage read as floats does not.
constexpr float LIMITE = 1e5f;

class Lecteur
{
public:
    // Opens a file, recognised by its content whatever its name. Throws ErreurAudio when
    // it is not audio libsndfile can decode, or holds no usable stream (no channel, no
    // sample rate, zero-bit samples).
    static std::unique_ptr<Lecteur> ouvrir (const std::string& chemin);

    // The same from bytes in memory (kept by the caller while the reader lives).
    static std::unique_ptr<Lecteur> ouvrirMemoire (const void* octets, size_t taille);

    // Standard input (or any descriptor, kept open by the caller). A regular file is read
    // as ouvrir() reads one, and so is a pipe or a socket that ends within 16 MiB (kept
    // in memory). A longer one is decoded as it comes, once and in order, in bounded
    // memory: then enFlux(), its length is known only once finie(), and lire() must be
    // asked for each position where the last call ended. Its container must be WAV,
    // AIFF, CAF (each chunk before the audio's end inside its first 16 MiB), FLAC or Ogg.
    static std::unique_ptr<Lecteur> ouvrirEntree (int descripteur);

    ~Lecteur();

    int frequence() const { return frequence_; }
    int canaux() const { return canaux_; }

    // Frames really in the file (of a stream: decoded so far), and frames its header
    // claims (may be more; 0 for a stream).
    int64_t trames() const { return trames_; }
    bool enFlux() const { return enFlux_; }
    bool finie() const { return ! enFlux_ || fini_; }
    int64_t tramesAnnoncees() const { return annoncees_; }

    // Samples that were NaN, infinite or beyond any sound (|x| > LIMITE, delivered as
    // zeros), and the frame of the first (of a stream: among the frames decoded so far).
    int64_t invalides() const { return invalides_; }
    int64_t premierInvalide() const { return premierInvalide_; }

    // The container and encoding as libsndfile names them ("WAV (Microsoft)", "Signed 24 bit PCM").
    std::string format() const;
    // libsndfile's format code (SF_FORMAT_…).
    int codeFormat() const { return format_; }

    // One line per problem found while opening: a header claiming more than the file
    // holds, non-finite samples. Empty for a sound file.
    std::vector<std::string> avertissements() const;

    // Fills n frames of each channel array from frame `position`; zeros past the end.
    // False when the decoder fails there.
    bool lire (float* const* destination, int64_t position, int n);

    struct Octets;

private:
    explicit Lecteur (std::unique_ptr<Octets> source);
    // A reader on the whole of `source`, opened and counted.
    static std::unique_ptr<Lecteur> ouvrirEntier (std::unique_ptr<Octets> source);
    void ouvrirFlux();
    void verifierFlux (const ::SF_INFO& info);
    void compter();
    void noterInvalides (size_t n);
    bool revenirA (int64_t position);
    bool lireEnFlux (float* const* destination, int64_t position, int n);

    std::unique_ptr<Octets> octets;
    ::sf_private_tag* flux = nullptr;
    int frequence_ = 0;
    int canaux_ = 0;
    int format_ = 0;
    int64_t trames_ = 0;
    int64_t annoncees_ = 0;
    int64_t invalides_ = 0;
    int64_t premierInvalide_ = -1;
    int64_t courante = 0; // frame the decoder is at
    bool enFlux_ = false;
    bool fini_ = false;
    std::vector<float> entrelace;
};

// Containers and sample types the writer knows.
enum class Conteneur
{
    wav,
    flac,
    aiff,
    caf
};
enum class Echantillon
{
    flottant32,
    entier16,
    entier24,
    entier32
};

class Ecrivain
{
public:
    // Creates (or truncates) the file. Integer samples are clipped, never wrapped.
    // Throws ErreurAudio when the container refuses this rate, channel count or sample
    // type (FLAC holds integers only), or when the file cannot be created.
    Ecrivain (const std::string& chemin, int frequence, int canaux, Conteneur conteneur = Conteneur::wav,
              Echantillon echantillon = Echantillon::flottant32);
    // The same into a file already open for reading and writing, from its current
    // position; the descriptor becomes the writer's (closed by it, also when it throws).
    Ecrivain (int descripteur, int frequence, int canaux, Conteneur conteneur = Conteneur::wav,
              Echantillon echantillon = Echantillon::flottant32);
    ~Ecrivain();

    // Appends n frames of each channel; false when they could not all be written (disk full).
    bool ecrire (const float* const* source, int n);

    // Completes the header and closes the file; false when that failed.
    bool fermer();

    // The errno of the first write or close that failed (EFBIG, ENOSPC, EPIPE…); 0 if none
    // or unknown.
    int erreurSysteme() const { return erreur; }

private:
    void ouvrir (int descripteur, int frequence, Conteneur conteneur, Echantillon echantillon);

    ::sf_private_tag* flux = nullptr;
    int fd = -1;
    int erreur = 0;
    int canaux;
    bool flottantWav = false;
    std::vector<float> entrelace;
};

// The libsndfile format code of a container and sample type; 0 for a pair it cannot write.
int codeFormat (Conteneur conteneur, Echantillon echantillon);

// An input's container and sample format, as far as the writer can make them again:
// `conteneur`/`echantillon` are empty for what it cannot write (Ogg, MP3, µ-law…, or a
// lossy encoding), and `nom` names the input's format in French ("Ogg Vorbis").
struct FormatLu
{
    std::optional<Conteneur> conteneur;
    std::optional<Echantillon> echantillon;
    std::string nom;
    bool avecPertes = false;
};

// Read from the header alone (nothing is decoded); empty when libsndfile cannot open it.
std::optional<FormatLu> formatFichier (const std::string& chemin);

// The format of a reader already open (standard input).
FormatLu formatDe (const Lecteur& lecteur);
} // namespace rendu::audio
