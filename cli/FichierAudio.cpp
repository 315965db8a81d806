#include "FichierAudio.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rendu::audio
{
// ------------------------------------------------------------- the bytes
// libsndfile reads through these callbacks (its virtual I/O), from a file or from
// memory alike. They also count the reads asked for once the bytes are exhausted:
// a decoder that keeps asking is inventing frames, not finding them.
struct Lecteur::Octets
{
    virtual ~Octets() = default;
    virtual sf_count_t taille() = 0;
    // Called by lireVio with n above zero and already cut to the bytes that remain, so an
    // implementation needn't test for the end. It may deliver fewer bytes than asked.
    virtual sf_count_t lireA (void* dest, sf_count_t n, sf_count_t position) = 0;

    // The only read position there is: both sources read at an explicit offset, so seeking just
    // changes this number.
    sf_count_t position = 0;
    int64_t lecturesApresFin = 0;

    static sf_count_t longueurVio (void* moi) { return static_cast<Octets*> (moi)->taille(); }

    // Returns the new position, or -1 for an unknown origin or a target before the first byte. A
    // target past the end is accepted: the next read there delivers nothing and is counted as a
    // read after the end.
    static sf_count_t placerVio (sf_count_t decalage, int origine, void* moi)
    {
        auto& o = *static_cast<Octets*> (moi);
        sf_count_t base = 0;
        if (origine == SEEK_CUR)
            base = o.position;
        else if (origine == SEEK_END)
            base = o.taille();
        else if (origine != SEEK_SET)
            return -1;
        // The overflow test comes first and short-circuits, so the sum is computed only when it
        // fits. From base 100, an offset of -101 gives -1 and is refused.
        if ((decalage > 0 && base > INT64_MAX - decalage) || base + decalage < 0)
            return -1;
        o.position = base + decalage;
        return o.position;
    }

    static sf_count_t lireVio (void* dest, sf_count_t n, void* moi)
    {
        auto& o = *static_cast<Octets*> (moi);
        if (n <= 0)
            return 0;
        if (o.position >= o.taille())
        {
            ++o.lecturesApresFin;
            return 0;
        }
        const auto lus = o.lireA (dest, std::min (n, o.taille() - o.position), o.position);
        if (lus > 0)
            o.position += lus;
        else
            ++o.lecturesApresFin; // a stream's end, or a file cut short under the reader
        return std::max<sf_count_t> (lus, 0);
    }

    // The virtual I/O table has a slot for writing, but these streams are opened with SFM_READ;
    // reporting zero bytes written refuses any attempt.
    static sf_count_t ecrireVio (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t ouVio (void* moi) { return static_cast<Octets*> (moi)->position; }
};

namespace
{
struct OctetsFichier final : Lecteur::Octets
{
    // Takes ownership of the descriptor, which the destructor closes. The size is read once here,
    // so a file that grows later is still read up to its first length; if fstat fails the source
    // counts as empty.
    explicit OctetsFichier (int fd) : fd (fd)
    {
        struct stat s
        {
        };
        longueur = ::fstat (fd, &s) == 0 ? (sf_count_t) s.st_size : 0;
    }
    ~OctetsFichier() override { ::close (fd); }

    sf_count_t taille() override { return longueur; }

    // pread may deliver less than asked, so the loop continues where it stopped: if 1000 of 4096
    // bytes arrive, the next call asks for 3096 at ou + 1000. It returns the bytes gathered so far
    // when the file ends or an error occurs.
    sf_count_t lireA (void* dest, sf_count_t n, sf_count_t ou) override
    {
        sf_count_t total = 0;
        while (total < n)
        {
            const auto lus =
                ::pread (fd, static_cast<char*> (dest) + total, (size_t) (n - total), (off_t) (ou + total));
            // A signal interrupted the call before anything was read: the same request is simply
            // repeated.
            if (lus < 0 && errno == EINTR)
                continue;
            if (lus <= 0)
                break;
            total += lus;
        }
        return total;
    }

    int fd;
    sf_count_t longueur;
};

struct OctetsMemoire final : Lecteur::Octets
{
    // Borrows the bytes without copying them; they must outlive the reader.
    OctetsMemoire (const void* d, size_t n) : debut (static_cast<const char*> (d)), longueur ((sf_count_t) n) {}

    sf_count_t taille() override { return longueur; }

    sf_count_t lireA (void* dest, sf_count_t n, sf_count_t ou) override
    {
        // No bounds check here: lireVio has already limited n to what remains after the offset.
        std::memcpy (dest, debut + ou, (size_t) n);
        return n;
    }

    const char* debut;
    sf_count_t longueur;
};

// A pipe or a socket, read once and in order. While libsndfile reads the header, every
// byte read is kept (at most TETE_MAX), so that it can seek back over it as in a file;
// a seek beyond what may be kept then reads as the end (libsndfile seeks past the audio
// data to look for chunks after it, and comes back). Once open, only the last FENETRE
// bytes are kept, for the short steps back a decoder may take.
struct OctetsFlux final : Lecteur::Octets
{
    explicit OctetsFlux (int fd) : fd (fd) {}

    static constexpr sf_count_t TAILLE_INCONNUE = (sf_count_t) 1 << 60;
    static constexpr size_t TETE_MAX = 16 << 20, FENETRE = 1 << 20, MORCEAU = 1 << 16;

    // A stream of at most TETE_MAX bytes is read whole at once: its length is then known
    // and it is read as a file in memory. True in that case.
    bool lireSiCourt()
    {
        while (garde.size() < TETE_MAX && lirePlus())
        {
        }
        entier = fin;
        return entier;
    }

    sf_count_t taille() override { return entier ? lus() : TAILLE_INCONNUE; }

    sf_count_t lireA (void* dest, sf_count_t n, sf_count_t ou) override
    {
        if (ou < base)
            return 0; // no longer kept: a stream does not go back
        if (ouverture && (size_t) std::min<sf_count_t> (ou + n, TAILLE_INCONNUE) > TETE_MAX)
            n = std::max<sf_count_t> (0, (sf_count_t) TETE_MAX - ou);
        auto* d = static_cast<char*> (dest);
        sf_count_t fait = 0;
        while (fait < n)
        {
            const auto p = ou + fait;
            if (p < lus())
            {
                const auto k = std::min (n - fait, lus() - p);
                std::memcpy (d + fait, garde.data() + (p - base), (size_t) k);
                fait += k;
                continue;
            }
            if (fin || ! lirePlus())
                break;
        }
        return fait;
    }

    void finOuverture() { ouverture = false; }
    const std::vector<char>& tete() const { return garde; }

private:
    sf_count_t lus() const { return base + (sf_count_t) garde.size(); }

    // Reads the next bytes of the stream; false at its end.
    bool lirePlus()
    {
        if (! ouverture && ! entier && garde.size() > 2 * FENETRE)
        {
            const auto jete = garde.size() - FENETRE;
            garde.erase (garde.begin(), garde.begin() + (std::ptrdiff_t) jete);
            base += (sf_count_t) jete;
        }
        const auto avant = garde.size();
        garde.resize (avant + MORCEAU);
        ssize_t n;
        do
            n = ::read (fd, garde.data() + avant, MORCEAU);
        while (n < 0 && errno == EINTR);
        garde.resize (avant + (size_t) std::max<ssize_t> (n, 0));
        fin = n <= 0;
        return ! fin;
    }

    int fd;
    std::vector<char> garde; // bytes [base, lus())
    sf_count_t base = 0;
    bool ouverture = true;
    bool fin = false;
    bool entier = false; // the whole stream is in `garde`
};

// Why a stream longer than its kept head cannot be read, or empty. libsndfile trusts the
// sizes its chunks claim when the file's length is unknown (it grows its buffers to a
// chunk of 4 GiB): the chunks of a WAV (RIFF, RF64), AIFF or CAF are walked in the head
// first, and every chunk but the audio data must end inside it. FLAC and Ogg go by
// bounded frames and pages; any other container must come as a file.
std::string refusEnFlux (const std::vector<char>& t)
{
    const auto octet = [&] (size_t i) { return (uint64_t) (uint8_t) t[i]; };
    const auto taille = [&] (size_t i, int n, bool gros)
    {
        uint64_t x = 0;
        for (int k = 0; k < n; ++k)
            x |= octet (i + (size_t) (gros ? n - 1 - k : k)) << (8 * k);
        return x;
    };
    const auto est = [&] (size_t i, const char* id) { return i + 4 <= t.size() && std::memcmp (&t[i], id, 4) == 0; };
    if (est (0, "fLaC") || est (0, "OggS"))
        return {};
    const bool riff = est (0, "RIFF") || est (0, "RF64") || est (0, "RIFX"), aiff = est (0, "FORM"),
               caf = est (0, "caff");
    if (! riff && ! aiff && ! caf)
        return "au-delà de 16 Mio, seuls WAV, AIFF, CAF, FLAC et Ogg se lisent en flux (passe par un fichier)";
    const bool gros = ! (est (0, "RIFF") || est (0, "RF64"));
    const int octetsTaille = caf ? 8 : 4;
    for (size_t i = caf ? 8 : 12; i + 4 + (size_t) octetsTaille <= t.size();)
    {
        const uint64_t n = taille (i + 4, octetsTaille, gros);
        const bool son = est (i, riff ? "data" : aiff ? "SSND" : "data");
        const uint64_t fin = (uint64_t) i + 4 + (uint64_t) octetsTaille + n + (caf ? 0 : (n & 1));
        if (son && fin > t.size())
            return {}; // the audio runs on past the head: libsndfile reads it as it comes
        if (fin > t.size())
            return "un morceau « " + std::string (&t[i], 4) + " » de " + std::to_string (n)
                   + " octets dépasse ce qu'un flux garde de son début (16 Mio) : passe par un fichier";
        i = (size_t) fin;
    }
    return {};
}

SF_VIRTUAL_IO fonctionsVio()
{
    using O = Lecteur::Octets;
    // SF_VIRTUAL_IO is filled by position: length, seek, read, write, tell. Swapping two entries
    // could pass unnoticed where their signatures match, as with length and tell.
    return { O::longueurVio, O::placerVio, O::lireVio, O::ecrireVio, O::ouVio };
}

// Reads after the end of the bytes that a decoder may ask for while finishing
// (libFLAC asks once or twice); beyond this it is padding the stream with silence.
constexpr int64_t LECTURES_APRES_FIN_MAX = 64;

// Frames decoded per call while counting and reading.
constexpr int BLOC = 4096;

std::string messageOuverture (int code)
{
    switch (code)
    {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "format audio non reconnu (WAV, AIFF, FLAC, Ogg, CAF, W64, RF64… attendus)";
        case SF_ERR_UNSUPPORTED_ENCODING: return "codage audio non pris en charge";
        case SF_ERR_SYSTEM: return "fichier audio illisible";
        default: return "fichier audio mal formé";
    }
}

// The length a header claimed, when libsndfile's parser noted it in its log and then
// trusted the file's real size instead: "data : 4294967295 (should be 4000)" (WAV),
// "Frames : 1099511627776" (the COMM chunk of AIFF, the ds64 chunk of RF64).
int64_t tramesDuJournal (const std::string& journal, int64_t trames)
{
    // Stays 0 when no line matches; otherwise the largest claim found is kept.
    int64_t annoncees = 0;
    size_t debut = 0;
    while (debut < journal.size())
    {
        // The last line may lack a newline: it then ends at the end of the log, and debut passes
        // the size, which ends the loop.
        auto fin = journal.find ('\n', debut);
        if (fin == std::string::npos)
            fin = journal.size();
        const auto ligne = journal.substr (debut, fin - debut);
        debut = fin + 1;

        // The data line counts bytes, so the claim is scaled by the frames really decoded: 1000
        // frames in 4000 real bytes with 4294967295 announced give 1073741823 frames. The product
        // is taken in long double and capped at 1e18, so it fits in int64_t, and m must be
        // positive because it divides.
        unsigned long long n = 0, m = 0;
        if (std::sscanf (ligne.c_str(), " data : %llu (should be %llu)", &n, &m) == 2 && m > 0)
            annoncees = std::max (annoncees, (int64_t) std::min<long double> ((long double) trames * n / m, 1e18L));
        else if (std::sscanf (ligne.c_str(), " Frames : %llu", &n) == 1)
            annoncees = std::max (annoncees, (int64_t) std::min<unsigned long long> (n, (unsigned long long) 1e18));
    }
    return annoncees;
}

[[noreturn]] void echecLecture()
{
    throw ErreurAudio (std::string ("lecture impossible (") + std::strerror (errno) + ")");
}

std::string nomFormat (int code)
{
    SF_FORMAT_INFO info {};
    info.format = code;
    // This query concerns the library and not a stream, hence the null handle. It looks up one
    // container or one encoding, so callers mask the code first.
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "?";
}
} // namespace

// ------------------------------------------------------------- reading
Lecteur::Lecteur (std::unique_ptr<Octets> source) : octets (std::move (source)) {}

Lecteur::~Lecteur()
{
    // The stream is closed in the destructor's body, while the byte source is still alive: members
    // are destroyed only afterwards, and the callbacks point into that source.
    if (flux != nullptr)
        sf_close (flux);
}

std::unique_ptr<Lecteur> Lecteur::ouvrir (const std::string& chemin)
{
    const int fd = ::open (chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        echecLecture();
    return ouvrirEntier (std::make_unique<OctetsFichier> (fd));
}

std::unique_ptr<Lecteur> Lecteur::ouvrirMemoire (const void* octets, size_t taille)
{
    return ouvrirEntier (std::make_unique<OctetsMemoire> (octets, taille));
}

std::unique_ptr<Lecteur> Lecteur::ouvrirEntier (std::unique_ptr<Octets> source)
{
    std::unique_ptr<Lecteur> l (new Lecteur (std::move (source)));
    l->ouvrirFlux();
    l->compter();
    return l;
}

void Lecteur::ouvrirFlux()
{
    if (flux != nullptr)
        sf_close (flux);
    flux = nullptr;
    octets->position = 0;
    courante = 0;

    auto vio = fonctionsVio();
    SF_INFO info {};
    flux = sf_open_virtual (&vio, SFM_READ, &info, octets.get());
    if (flux == nullptr)
        throw ErreurAudio (messageOuverture (sf_error (nullptr)));
    verifierFlux (info);
}

std::unique_ptr<Lecteur> Lecteur::ouvrirEntree (int descripteur)
{
    struct stat s
    {
    };
    if (::fstat (descripteur, &s) != 0)
        echecLecture();
    if (S_ISREG (s.st_mode))
    {
        const int fd = ::fcntl (descripteur, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            echecLecture();
        return ouvrirEntier (std::make_unique<OctetsFichier> (fd));
    }
    if (::isatty (descripteur) == 1)
        throw ErreurAudio ("c'est un terminal, pas un flux audio (redirige un fichier ou un tube)");

    auto octets = std::make_unique<OctetsFlux> (descripteur);
    auto* brut = octets.get();
    const bool court = brut->lireSiCourt();
    std::unique_ptr<Lecteur> l (new Lecteur (std::move (octets)));
    if (court)
    {
        l->ouvrirFlux();
        l->compter();
        l->annoncees_ = 0; // what a piped stream's header claims is no fault
        return l;
    }
    if (const auto refus = refusEnFlux (brut->tete()); ! refus.empty())
        throw ErreurAudio (refus);
    l->enFlux_ = true;
    l->ouvrirFlux();
    brut->finOuverture();
    l->octets->lecturesApresFin = 0; // the header's look past the audio is not decoding
    l->annoncees_ = 0;               // a stream's header cannot know its length
    l->entrelace.assign ((size_t) BLOC * (size_t) l->canaux_, 0.0f);
    return l;
}

void Lecteur::verifierFlux (const SF_INFO& info)
{
    if (info.channels < 1)
        throw ErreurAudio ("aucun canal audio déclaré");
    if (info.samplerate < 1)
        throw ErreurAudio ("fréquence d'échantillonnage nulle");
    if ((info.format & SF_FORMAT_SUBMASK) == 0)
        throw ErreurAudio ("codage audio non pris en charge");

    frequence_ = info.samplerate;
    canaux_ = info.channels;
    format_ = info.format;
    annoncees_ = std::max<sf_count_t> (info.frames, 0);
    // Integers are read scaled to -1..1; float files as they are.
    sf_command (flux, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

// Decodes the whole file once: its real length, and where its non-finite samples are.
void Lecteur::compter()
{
    entrelace.assign ((size_t) BLOC * (size_t) canaux_, 0.0f);
    octets->lecturesApresFin = 0;
    int64_t total = 0;
    for (;;)
    {
        const auto lus = sf_readf_float (flux, entrelace.data(), BLOC);
        if (lus <= 0 || octets->lecturesApresFin > LECTURES_APRES_FIN_MAX)
            break;
        courante = total;
        noterInvalides ((size_t) lus);
        total += lus;
    }
    trames_ = total;
    courante = total;

    std::string journal (16384, '\0');
    sf_command (flux, SFC_GET_LOG_INFO, journal.data(), (int) journal.size());
    journal.resize (std::strlen (journal.c_str()));
    annoncees_ = std::max (annoncees_, tramesDuJournal (journal, trames_));

    // Bits per sample are known to libsndfile only implicitly: a container that
    // declared zero-bit samples decodes nothing at all.
    if (trames_ == 0 && annoncees_ > 0)
        throw ErreurAudio ("aucun échantillon lisible (" + format() + ", " + std::to_string (annoncees_)
                           + " trames annoncées)");
}

// Counts the samples beyond any sound among n frames just decoded at `courante`.
void Lecteur::noterInvalides (size_t n)
{
    const auto k = n * (size_t) canaux_;
    for (size_t i = 0; i < k; ++i)
        if (! (std::abs (entrelace[i]) <= LIMITE))
        {
            if (invalides_++ == 0)
                premierInvalide_ = courante + (int64_t) (i / (size_t) canaux_);
        }
}

// Brings the decoder to a frame. Consecutive reads take the first exit and cost no seek; otherwise
// a seek must land exactly on the frame asked for, or the stream is restarted and decoded forward.
bool Lecteur::revenirA (int64_t position)
{
    if (position == courante)
        return true;
    if (sf_seek (flux, position, SEEK_SET) == position)
    {
        courante = position;
        return true;
    }
    // Not seekable: start again and decode up to the position.
    try
    {
        // Also puts courante back to 0, which the loop below counts from.
        ouvrirFlux();
    }
    catch (const ErreurAudio&)
    {
        return false;
    }
    while (courante < position)
    {
        // The decoded samples are thrown away. The last request is shortened so as to stop exactly
        // on the target: frame 10000 is reached by 4096, 4096 and 1808.
        const auto lus =
            sf_readf_float (flux, entrelace.data(), (sf_count_t) std::min<int64_t> (BLOC, position - courante));
        if (lus <= 0)
            return false;
        courante += lus;
    }
    return true;
}

bool Lecteur::lire (float* const* destination, int64_t position, int n)
{
    if (enFlux_)
        return lireEnFlux (destination, position, n);
    const int disponibles = (int) std::clamp<int64_t> (trames_ - position, 0, n);
    int fait = 0;
    if (disponibles > 0)
    {
        if (! revenirA (position))
            return false;
        while (fait < disponibles)
        {
            const int morceau = std::min (BLOC, disponibles - fait);
            const auto lus = sf_readf_float (flux, entrelace.data(), morceau);
            if (lus <= 0)
                return false;
            for (int c = 0; c < canaux_; ++c)
            {
                float* d = destination[c] + fait;
                for (sf_count_t i = 0; i < lus; ++i)
                {
                    const float v = entrelace[(size_t) i * (size_t) canaux_ + (size_t) c];
                    d[i] = std::abs (v) <= LIMITE ? v : 0.0f; // false for NaN too
                }
            }
            fait += (int) lus;
            courante += lus;
        }
    }
    for (int c = 0; c < canaux_; ++c)
        std::fill (destination[c] + fait, destination[c] + n, 0.0f);
    return true;
}

bool Lecteur::lireEnFlux (float* const* destination, int64_t position, int n)
{
    if (position != courante && ! (fini_ && position >= courante))
        return false; // a stream is read once, in order
    int fait = 0;
    while (fait < n && ! fini_)
    {
        const auto lus = sf_readf_float (flux, entrelace.data(), std::min (BLOC, n - fait));
        // A decoder that keeps asking past the stream's end is inventing frames.
        if (lus <= 0 || octets->lecturesApresFin > LECTURES_APRES_FIN_MAX)
        {
            if (lus <= 0 && sf_error (flux) != SF_ERR_NO_ERROR)
                return false;
            fini_ = true;
            break;
        }
        noterInvalides ((size_t) lus);
        for (int c = 0; c < canaux_; ++c)
        {
            float* d = destination[c] + fait;
            for (sf_count_t i = 0; i < lus; ++i)
            {
                const float v = entrelace[(size_t) i * (size_t) canaux_ + (size_t) c];
                d[i] = std::abs (v) <= LIMITE ? v : 0.0f;
            }
        }
        fait += (int) lus;
        courante += lus;
    }
    trames_ = courante;
    for (int c = 0; c < canaux_; ++c)
        std::fill (destination[c] + fait, destination[c] + n, 0.0f);
    return true;
}

std::string Lecteur::format() const
{
    const auto conteneur = nomFormat (format_ & SF_FORMAT_TYPEMASK);
    const auto codage = nomFormat (format_ & SF_FORMAT_SUBMASK);
    return conteneur + ", " + codage;
}

std::vector<std::string> Lecteur::avertissements() const
{
    std::vector<std::string> l;
    // Strictly greater: a file holding more frames than its header claims raises no warning.
    if (annoncees_ > trames_)
        l.push_back ("l'en-tête annonce " + std::to_string (annoncees_) + " trames mais le fichier n'en contient que "
                     + std::to_string (trames_) + " : seules celles-ci sont rendues");
    if (invalides_ > 0)
        l.push_back (std::to_string (invalides_)
                     + (invalides_ == 1 ? " échantillon invalide remplacé" : " échantillons invalides remplacés")
                     + " par des zéros (NaN, infini ou au-delà de ±100000), le premier à la trame "
                     + std::to_string (premierInvalide_));
    return l;
}

// ------------------------------------------------------------- writing
namespace
{
int typeConteneur (Conteneur conteneur)
{
    switch (conteneur)
    {
        case Conteneur::wav: return SF_FORMAT_WAV;
        case Conteneur::flac: return SF_FORMAT_FLAC;
        case Conteneur::aiff: return SF_FORMAT_AIFF;
        case Conteneur::caf: return SF_FORMAT_CAF;
    }
    return 0;
}
} // namespace

// Tests the pair at a common rate and in stereo, so the answer depends only on container and
// sample type; FLAC with 32-bit floats gives 0. The real rate and channel count are tested by the
// Ecrivain constructor.
int codeFormat (Conteneur conteneur, Echantillon echantillon)
{
    const int type = typeConteneur (conteneur);
    int codage = 0;
    switch (echantillon)
    {
        case Echantillon::flottant32: codage = SF_FORMAT_FLOAT; break;
        case Echantillon::entier16: codage = SF_FORMAT_PCM_16; break;
        case Echantillon::entier24: codage = SF_FORMAT_PCM_24; break;
        case Echantillon::entier32: codage = SF_FORMAT_PCM_32; break;
    }
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = type | codage;
    return sf_format_check (&info) ? info.format : 0;
}

Ecrivain::Ecrivain (const std::string& chemin, int frequence, int nbCanaux, Conteneur conteneur,
                    Echantillon echantillon)
    : canaux (nbCanaux)
{
    // The format is checked before the file is created.
    ouvrir (-1, frequence, conteneur, echantillon);
    const int d = ::open (chemin.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (d < 0)
        throw ErreurAudio (std::strerror (errno));
    ouvrir (d, frequence, conteneur, echantillon);
}

Ecrivain::Ecrivain (int descripteur, int frequence, int nbCanaux, Conteneur conteneur, Echantillon echantillon)
    : canaux (nbCanaux)
{
    try
    {
        ouvrir (-1, frequence, conteneur, echantillon);
    }
    catch (const ErreurAudio&)
    {
        ::close (descripteur);
        throw;
    }
    ouvrir (descripteur, frequence, conteneur, echantillon);
}

// With descripteur -1, only checks the format.
void Ecrivain::ouvrir (int descripteur, int frequence, Conteneur conteneur, Echantillon echantillon)
{
    SF_INFO info {};
    info.samplerate = frequence;
    info.channels = canaux;
    info.format = codeFormat (conteneur, echantillon);
    const auto nomConteneur = nomFormat (typeConteneur (conteneur));
    if (info.format == 0)
        throw ErreurAudio ("le format " + nomConteneur + " n'accepte pas ce type d'échantillons");
    if (frequence < 1 || canaux < 1 || ! sf_format_check (&info))
        throw ErreurAudio ("format " + nomConteneur + " impossible à " + std::to_string (frequence) + " Hz et "
                           + std::to_string (canaux) + " canaux");
    if (descripteur < 0)
        return;

    fd = descripteur;
    // The descriptor stays ours: closed once, here, whatever libsndfile did.
    flux = sf_open_fd (fd, SFM_WRITE, &info, SF_FALSE);
    if (flux == nullptr)
    {
        ::close (fd);
        fd = -1;
        throw ErreurAudio ("en-tête impossible à écrire");
    }
    flottantWav = info.format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Integer outputs clip overs instead of wrapping them round.
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
        sf_command (flux, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

namespace
{
uint32_t lireLe32 (const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; a plain byte would promote to int, and a
    // high top byte would shift into its sign bit.
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}
void ecrireLe32 (uint8_t* p, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (x >> (8 * i));
}

// libsndfile writes the "fmt " chunk of a float WAV in 16 bytes, without the size of
// the (empty) extension that every non-PCM format carries after them; sox and some
// other readers warn about it. The header is rewritten in place, at the same length:
// "fmt " grows to 18 bytes (extension size 0), the optional PEAK chunk gives up its
// room to a JUNK chunk that fills the gap. Anything unexpected is left as it is.
void completerEnTeteFlottant (int fd)
{
    // Only headers whose data chunk starts within these 512 bytes are rewritten.
    uint8_t t[512];
    const auto lu = ::pread (fd, t, sizeof (t), 0);
    if (lu < 12 || std::memcmp (t, "RIFF", 4) != 0 || std::memcmp (t + 8, "WAVE", 4) != 0)
        return;

    struct Morceau
    {
        // An offset into t, and a size that includes the chunk's 8-byte header.
        size_t debut, taille;
    };
    std::vector<Morceau> morceaux;
    // The first chunk follows the 12 bytes of RIFF, size and WAVE. No chunk can start at 0, so 0
    // means not found.
    size_t position = 12, fmt = 0, peak = 0, data = 0;
    while (position + 8 <= (size_t) lu && data == 0)
    {
        const size_t taille = lireLe32 (t + position + 4);
        if (std::memcmp (t + position, "data", 4) == 0)
            data = position;
        else
        {
            // An odd size would need a padding byte that this walk doesn't handle. A chunk running
            // past the bytes read ends the loop with data still 0, so whatever is copied below
            // lies wholly within t.
            if (taille > sizeof (t) || (taille & 1) != 0)
                return;
            if (std::memcmp (t + position, "fmt ", 4) == 0)
                fmt = position;
            else if (std::memcmp (t + position, "PEAK", 4) == 0)
                peak = position;
            morceaux.push_back ({ position, 8 + taille });
            position += 8 + taille;
        }
    }
    // Requires a 16-byte "fmt " chunk whose little-endian format tag is 3, IEEE float; one that
    // already has its extension is left alone.
    if (data == 0 || peak == 0 || fmt == 0 || lireLe32 (t + fmt + 4) != 16 || t[fmt + 8] != 3 || t[fmt + 9] != 0)
        return;

    std::vector<uint8_t> nouveau;
    size_t libre = 0;
    for (const auto& m : morceaux)
    {
        if (m.debut == peak)
        {
            libre += m.taille;
            continue;
        }
        nouveau.insert (nouveau.end(), t + m.debut, t + m.debut + m.taille);
        if (m.debut == fmt)
        {
            // The chunk just copied is 24 bytes long, 8 of header and 16 of content, so its size
            // field is 4 bytes after size() - 24. This must precede the two push_back calls, which
            // move the end.
            ecrireLe32 (nouveau.data() + nouveau.size() - 24 + 4, 18);
            nouveau.push_back (0);
            nouveau.push_back (0);
        }
    }
    if (libre < 2 + 8)
        return;
    // The room freed by PEAK pays for the 2 extension bytes and the 8-byte JUNK header. A PEAK of
    // 24 bytes frees 32, leaving 22 of filling.
    const size_t junk = libre - 2 - 8;
    const uint8_t entete[8] = { 'J', 'U', 'N', 'K', (uint8_t) junk, (uint8_t) (junk >> 8), 0, 0 };
    nouveau.insert (nouveau.end(), entete, entete + 8);
    nouveau.insert (nouveau.end(), junk, 0);
    // Written only if the new chunks end exactly where data begins, so the audio doesn't move and
    // the RIFF size stays right. The result of pwrite doesn't change what fermer returns.
    if (nouveau.size() == data - 12)
        (void) ! ::pwrite (fd, nouveau.data(), nouveau.size(), 12);
}
} // namespace

Ecrivain::~Ecrivain()
{
    // Does nothing if fermer was already called. A failure here can't be reported, so a caller who
    // needs the outcome calls fermer first.
    fermer();
}

bool Ecrivain::ecrire (const float* const* source, int n)
{
    if (flux == nullptr || n < 0)
        return false;
    entrelace.resize ((size_t) n * (size_t) canaux);
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < n; ++i)
            entrelace[(size_t) i * (size_t) canaux + (size_t) c] = source[c][i];
    // Cleared first so that an errno left by earlier code isn't taken for this failure. Only the
    // first error is kept, since later ones are often its consequences.
    errno = 0;
    const bool ecrit = sf_writef_float (flux, entrelace.data(), n) == n;
    if (! ecrit && erreur == 0)
        erreur = errno;
    return ecrit;
}

// Later calls return true at once, without repeating the first result. The steps are ordered: the
// stream's error is read while its handle exists, sf_close completes the header, the header is
// patched, and the descriptor is closed last.
bool Ecrivain::fermer()
{
    if (flux == nullptr)
        return true;
    const bool sain = sf_error (flux) == SF_ERR_NO_ERROR;
    errno = 0;
    const int code = sf_close (flux);
    if (code != 0 && erreur == 0)
        erreur = errno;
    flux = nullptr;
    // Has to follow sf_close, which may still write the header, and needs the descriptor open. A
    // file that failed earlier is left as it is.
    if (sain && code == 0 && flottantWav)
        completerEnTeteFlottant (fd);
    const bool ferme = ::close (fd) == 0;
    if (! ferme && erreur == 0)
        erreur = errno;
    fd = -1;
    return sain && code == 0 && ferme;
}
namespace
{
FormatLu formatDeCode (int code)
{
    // Starts with both optionals empty; a code that no case below handles leaves them so.
    FormatLu f;
    switch (code & SF_FORMAT_TYPEMASK)
    {
        // Extensible WAV and RF64 are variants of WAV, so an input in either maps to the plain WAV
        // container.
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64: f.conteneur = Conteneur::wav; break;
        case SF_FORMAT_FLAC: f.conteneur = Conteneur::flac; break;
        case SF_FORMAT_AIFF: f.conteneur = Conteneur::aiff; break;
        case SF_FORMAT_CAF: f.conteneur = Conteneur::caf; break;
        default: break;
    }
    switch (code & SF_FORMAT_SUBMASK)
    {
        // There is no 8-bit sample type to write, so 8-bit input maps to 16 bits, which holds it
        // exactly.
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16: f.echantillon = Echantillon::entier16; break;
        case SF_FORMAT_PCM_24: f.echantillon = Echantillon::entier24; break;
        // 32-bit integers and doubles map to 32-bit float, which can't represent each of their
        // values exactly.
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: f.echantillon = Echantillon::flottant32; break;
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM: f.avecPertes = true; break;
        default: break;
    }
    f.nom = nomFormat (code & SF_FORMAT_TYPEMASK) + ", " + nomFormat (code & SF_FORMAT_SUBMASK);
    return f;
}
} // namespace

std::optional<FormatLu> formatFichier (const std::string& chemin)
{
    SF_INFO info {};
    auto* flux = sf_open (chemin.c_str(), SFM_READ, &info);
    if (flux == nullptr)
        return std::nullopt;
    sf_close (flux);
    return formatDeCode (info.format);
}

FormatLu formatDe (const Lecteur& lecteur)
{
    // Uses the code noted when the reader was opened, so the input isn't opened a second time.
    return formatDeCode (lecteur.codeFormat());
}
} // namespace rendu::audio
