// The renderer's audio file reader and writer (libsndfile), without JUCE: hostile
// files read from memory and from disk, every output format written, read back and
// checked by sndfile-info and soxi.

#include "FichierAudio.h"
#include "fuzz/cibles/Hostiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace rendu::audio;
namespace fs = std::filesystem;

// Runs a shell command and returns its standard output and error mixed together, or an empty
// string if it can't be started. The exit status is dropped: callers judge by the text.
std::string commande (const std::string& c)
{
    std::string sortie;
    if (FILE* p = ::popen ((c + " 2>&1").c_str(), "r"))
    {
        char tampon[4096];
        while (auto n = std::fread (tampon, 1, sizeof (tampon), p))
            sortie.append (tampon, n);
        ::pclose (p);
    }
    return sortie;
}

// A folder that lives as long as the object. The name depends only on the process id, so two of
// them alive at once in one process would share it, and the first destroyed would delete the
// other's files.
struct Dossier
{
    Dossier() : chemin (fs::temp_directory_path() / ("nimbra-fichiers-" + std::to_string (::getpid())))
    {
        fs::create_directories (chemin);
    }
    ~Dossier() { fs::remove_all (chemin); }
    fs::path chemin;
};

// Reads every frame in blocks of 1000 the way the renderer does.
std::vector<std::vector<float>> toutLire (Lecteur& l)
{
    // The extra 1000 frames leave room for the last block, which asks for a full 1000 whatever
    // remains: with 2500 frames, the read at 2000 may write up to 3000. The surplus is cut off
    // once reading is over, when no pointer into the vectors is in use any more.
    std::vector<std::vector<float>> c ((size_t) l.canaux(), std::vector<float> ((size_t) l.trames() + 1000));
    for (int64_t p = 0; p < l.trames(); p += 1000)
    {
        std::vector<float*> d;
        for (auto& v : c)
            d.push_back (v.data() + p);
        EXPECT_TRUE (l.lire (d.data(), p, 1000));
    }
    for (auto& v : c)
        v.resize ((size_t) l.trames());
    return c;
}
} // namespace

// Each file is opened from memory and from disk, and both ways must agree with what the set says
// of it: refused with ErreurAudio, or read with exactly the expected number of frames.
TEST (FichiersHostiles, LusOuRefusesSansJamaisInventer)
{
    Dossier d;
    for (const auto& f : durcir::hostiles::tous())
    {
        const auto chemin = (d.chemin / f.nom).string();
        std::ofstream (chemin, std::ios::binary).write ((const char*) f.octets.data(), (std::streamsize) f.octets.size());

        for (bool memoire : { true, false })
        {
            SCOPED_TRACE (f.nom + (memoire ? " (mémoire)" : " (fichier)"));
            std::unique_ptr<Lecteur> l;
            try
            {
                l = memoire ? Lecteur::ouvrirMemoire (f.octets.data(), f.octets.size()) : Lecteur::ouvrir (chemin);
            }
            catch (const ErreurAudio& e)
            {
                EXPECT_FALSE (f.lisible) << e.what();
                // The message must fit on one line.
                EXPECT_EQ (std::string (e.what()).find ('\n'), std::string::npos);
                continue;
            }
            ASSERT_TRUE (f.lisible) << "lu alors qu'il devait être refusé";
            EXPECT_EQ (l->trames(), f.trames);
            // A header claiming more is reported with both lengths.
            const auto avertissements = l->avertissements();
            // The warning is required exactly when the header claims more than the file holds; an
            // honest file must not get it.
            const bool menteur = l->tramesAnnoncees() > l->trames();
            bool vu = false;
            // rfind with position 0 only tests the start of the string, so text may follow the two
            // lengths.
            for (const auto& a : avertissements)
                vu = vu || a.rfind ("l'en-tête annonce " + std::to_string (l->tramesAnnoncees())
                                        + " trames mais le fichier n'en contient que " + std::to_string (l->trames()), 0) == 0;
            EXPECT_EQ (vu, menteur);

            int64_t invalides = 0;
            // Written as "not within the limit" because any comparison with NaN is false: this
            // form counts NaN too, where "greater than LIMITE" would let it pass.
            for (const auto& canal : toutLire (*l))
                for (float v : canal)
                    invalides += ! (std::abs (v) <= LIMITE);
            EXPECT_EQ (invalides, 0);
        }
    }

    // What each lie was, stated: the lengths claimed by the headers.
    auto annonce = [] (const char* nom)
    {
        for (const auto& f : durcir::hostiles::tous())
            if (f.nom == nom)
                return Lecteur::ouvrirMemoire (f.octets.data(), f.octets.size())->tramesAnnoncees();
        // No claimed length is negative, so a name missing from the set fails the comparisons
        // below.
        return (int64_t) -1;
    };
    EXPECT_EQ (annonce ("rf64-2p40.wav"), (int64_t) 1 << 40);
    EXPECT_EQ (annonce ("flac-268M.flac"), 268435455);
    EXPECT_EQ (annonce ("wav-tronque.wav"), 44100);
    EXPECT_GT (annonce ("wav-data-ffffffff.wav"), 1000000000);
}

// The same files as a pipe delivers them (Lecteur::ouvrirEntree; streams of up to
// 16 MiB, as these are, are kept whole and read as files in memory): the frames they
// hold and no more, or refused.
TEST (FichiersHostiles, EnFluxLusOuRefusesSansJamaisInventer)
{
    std::signal (SIGPIPE, SIG_IGN); // a refused stream's writer meets a closed pipe
    for (const auto& f : durcir::hostiles::tous())
    {
        SCOPED_TRACE (f.nom + " (flux)");
        int tube[2];
        ASSERT_EQ (::pipe2 (tube, O_CLOEXEC), 0);
        // A pipe holds only a limited amount, so writing a whole file before reading any of it
        // could block for good. The writer therefore has its own thread, and closes its end when
        // done so that the reader sees the end of the stream.
        std::thread ecrivain (
            [&]
            {
                for (size_t fait = 0; fait < f.octets.size();)
                {
                    const auto n = ::write (tube[1], f.octets.data() + fait, f.octets.size() - fait);
                    // With SIGPIPE ignored, writing to a pipe nobody reads returns an error
                    // instead of killing the process, and the loop stops here.
                    if (n <= 0)
                        break;
                    fait += (size_t) n;
                }
                ::close (tube[1]);
            });
        // Stays at -1 when the stream is refused, which the check after the join accepts for
        // unreadable files only.
        int64_t trames = -1, invalides = 0;
        try
        {
            auto l = Lecteur::ouvrirEntree (tube[0]);
            std::vector<std::vector<float>> c ((size_t) l->canaux(), std::vector<float> (1000));
            std::vector<float*> d;
            for (auto& v : c)
                d.push_back (v.data());
            // A stream tells its end through finie(), not through a length known beforehand. The
            // bound on `p` stops a reader that never finishes; the check after the loop then
            // reports it.
            for (int64_t p = 0; ! l->finie() && p <= f.trames + 100000; p += 1000)
            {
                ASSERT_TRUE (l->lire (d.data(), p, 1000));
                for (const auto& v : c)
                    for (float x : v)
                        invalides += ! (std::abs (x) <= LIMITE);
            }
            EXPECT_TRUE (l->finie());
            trames = l->trames();
        }
        catch (const ErreurAudio& e)
        {
            EXPECT_FALSE (f.lisible) << e.what();
        }
        ::close (tube[0]);
        // The read end is closed before the join: a writer blocked on a full pipe is only woken
        // with an error once nobody can read any more, so joining first could wait forever.
        ecrivain.join();
        if (f.lisible)
            EXPECT_EQ (trames, f.trames);
        else
            EXPECT_LE (trames, 0);
        EXPECT_EQ (invalides, 0);
    }
}

// Streams longer than the 16 MiB a stream keeps of its start: the audio of a WAV is
// decoded as it comes even when a chunk claiming 4 GiB follows it; a chunk claiming more
// than that start before the audio's end is refused at once, and so is a container that
// is not walked.
TEST (FichiersHostiles, FluxLongsSansConfianceDansLesTailles)
{
    std::signal (SIGPIPE, SIG_IGN);
    // RIFF stores its integers with the low byte first, whatever the machine's own order.
    const auto le32 = [] (std::vector<uint8_t>& v, uint32_t x)
    {
        for (int k = 0; k < 4; ++k)
            v.push_back ((uint8_t) (x >> (8 * k)));
    };
    // Builds a 16-bit stereo WAV with `octetsSon` bytes of sound, then a cue chunk that claims
    // 4294967280 bytes but holds 16, then `remplissage` zero bytes.
    const auto wav = [&] (size_t octetsSon, size_t remplissage)
    {
        std::vector<uint8_t> v;
        // The length is rounded down to whole four-byte tags: "WAVEfmt " gives two of them, the
        // others one each.
        for (const char* t : { "RIFF", "\xFF\xFF\xFF\xFF", "WAVEfmt " })
            v.insert (v.end(), t, t + 4 * (std::strlen (t) / 4));
        // The fmt chunk, with 16-bit fields packed in pairs, low half first: 16 bytes long; format
        // 1 (PCM) with 2 channels; 48000 Hz; 192000 bytes per second; 4 bytes per frame with 16
        // bits per sample.
        for (uint32_t x : { 16u, 0x00020001u, 48000u, 192000u, 0x00100004u })
            le32 (v, x);
        v.insert (v.end(), { 'd', 'a', 't', 'a' });
        le32 (v, (uint32_t) octetsSon);
        for (size_t i = 0; i < octetsSon; ++i)
            v.push_back ((uint8_t) (i * 7919u >> 3));
        v.insert (v.end(), { 'c', 'u', 'e', ' ' });
        for (uint32_t x : { 0xFFFFFFF0u, 1u, 2u, 3u, 4u })
            le32 (v, x);
        v.resize (v.size() + remplissage);
        return v;
    };
    struct Cas
    {
        const char* nom;
        std::vector<uint8_t> octets;
        int64_t trames; // -1: refused with `refus`
        const char* refus;
    };
    // At 4 bytes per frame, 17 MiB of sound make 4456448 frames. The second case has only 1 MiB of
    // sound, so its cue chunk is met near the start, with 17 MiB still to come.
    const Cas cas[] = {
        { "son long, puis cue de 4 Gio", wav (17 << 20, 0), (17 << 20) / 4, "" },
        { "son court, cue de 4 Gio, puis 17 Mio", wav (1 << 20, 17 << 20), -1, "« cue  » de 4294967280 octets" },
        { "17 Mio d'un format non parcouru", std::vector<uint8_t> (17 << 20, 0x2E), -1, "seuls WAV, AIFF" },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        int tube[2];
        ASSERT_EQ (::pipe2 (tube, O_CLOEXEC), 0);
        std::thread ecrivain (
            [&]
            {
                for (size_t fait = 0; fait < c.octets.size();)
                {
                    const auto n = ::write (tube[1], c.octets.data() + fait, c.octets.size() - fait);
                    if (n <= 0)
                        break;
                    fait += (size_t) n;
                }
                ::close (tube[1]);
            });
        try
        {
            auto l = Lecteur::ouvrirEntree (tube[0]);
            // Unlike the short files of the previous test, these must really be decoded as a
            // stream.
            EXPECT_TRUE (l->enFlux());
            std::vector<float> g (4096), d (4096);
            float* canaux[2] = { g.data(), d.data() };
            // 4456448 frames are exactly 1088 blocks of 4096, so `p` can land on c.trames; "<="
            // allows one more read there, in case the reader needs it to notice the end.
            for (int64_t p = 0; ! l->finie() && p <= c.trames; p += 4096)
                ASSERT_TRUE (l->lire (canaux, p, 4096));
            EXPECT_EQ (l->trames(), c.trames);
        }
        catch (const ErreurAudio& e)
        {
            // Being refused is right only for the cases marked -1, and the message must then name
            // the reason.
            EXPECT_EQ (c.trames, -1) << e.what();
            EXPECT_NE (std::string (e.what()).find (c.refus), std::string::npos) << e.what();
        }
        ::close (tube[0]);
        ecrivain.join();
    }
}

TEST (FichiersHostiles, EchantillonsInvalidesComptesEtRemplaces)
{
    for (const auto& f : durcir::hostiles::tous())
        if (f.nom == "float-nonfinis.wav")
        {
            auto l = Lecteur::ouvrirMemoire (f.octets.data(), f.octets.size());
            // Three bad values on two channels make six, starting at frame 100. They are reported
            // before the test has read a single block.
            EXPECT_EQ (l->invalides(), 6); // NaN, +inf, -inf on both channels
            EXPECT_EQ (l->premierInvalide(), 100);
            ASSERT_EQ (l->avertissements().size(), 1u);
            EXPECT_NE (l->avertissements()[0].find ("6 échantillons invalides"), std::string::npos);
            EXPECT_NE (l->avertissements()[0].find ("trame 100"), std::string::npos);
            const auto c = toutLire (*l);
            EXPECT_EQ (c[0][100], 0.0f);
            EXPECT_EQ (c[1][102], 0.0f);
            // The frame just before the first bad one must keep its sound, so replacing whole
            // blocks with silence would fail.
            EXPECT_NE (c[0][99], 0.0f);
            return;
        }
    // Reached only if the set no longer has that file; otherwise the test would pass without
    // checking anything.
    FAIL();
}

TEST (Ecrivain, ChaqueFormatRelisibleEtSansAvertissement)
{
    Dossier d;
    // The tolerance is one step of the integer format, 1/32768 for 16 bits, and zero for float.
    // For 32 bits the limit is the float in memory, whose own steps just below 1 are about 6e-8.
    struct Cas { const char* nom; Conteneur conteneur; Echantillon echantillon; double tolerance; };
    const Cas cas[] = {
        { "f32.wav", Conteneur::wav, Echantillon::flottant32, 0.0 },
        { "i16.wav", Conteneur::wav, Echantillon::entier16, 1.0 / 32768 },
        { "i24.wav", Conteneur::wav, Echantillon::entier24, 1.0 / 8388608 },
        { "i32.wav", Conteneur::wav, Echantillon::entier32, 1e-7 },
        { "i16.flac", Conteneur::flac, Echantillon::entier16, 1.0 / 32768 },
        { "i24.flac", Conteneur::flac, Echantillon::entier24, 1.0 / 8388608 },
        { "f32.aiff", Conteneur::aiff, Echantillon::flottant32, 0.0 },
        { "i24.aiff", Conteneur::aiff, Echantillon::entier24, 1.0 / 8388608 },
        { "f32.caf", Conteneur::caf, Echantillon::flottant32, 0.0 },
        { "i16.caf", Conteneur::caf, Echantillon::entier16, 1.0 / 32768 },
    };
    const int n = 3000;
    for (const auto& c : cas)
        for (int canaux : { 1, 2 })
        {
            // The channel count starts the name, so the mono and stereo versions of a case don't
            // overwrite each other.
            const auto chemin = (d.chemin / (std::to_string (canaux) + c.nom)).string();
            SCOPED_TRACE (chemin);
            std::vector<std::vector<float>> signal ((size_t) canaux, std::vector<float> (n));
            // The second channel has twice the frequency of the first, so swapped or duplicated
            // channels would be noticed.
            for (int k = 0; k < canaux; ++k)
                for (int i = 0; i < n; ++i)
                    signal[(size_t) k][(size_t) i] = 0.7f * (float) std::sin (0.01 * i * (k + 1));
            signal[0][10] = 1.5f; // an over: kept by float, clipped by integers
            {
                Ecrivain e (chemin, 48000, canaux, c.conteneur, c.echantillon);
                std::vector<const float*> s;
                for (auto& v : signal)
                    s.push_back (v.data());
                ASSERT_TRUE (e.ecrire (s.data(), 1000));
                // Writing zero frames must succeed and add nothing: 1000 + 0 + 2000 gives the 3000
                // frames expected on reading back.
                ASSERT_TRUE (e.ecrire (s.data() /* again from the start */, 0));
                for (auto& p : s)
                    p += 1000;
                ASSERT_TRUE (e.ecrire (s.data(), n - 1000));
                ASSERT_TRUE (e.fermer());
            }
            auto l = Lecteur::ouvrir (chemin);
            EXPECT_EQ (l->frequence(), 48000);
            EXPECT_EQ (l->canaux(), canaux);
            EXPECT_EQ (l->trames(), n);
            EXPECT_TRUE (l->avertissements().empty());
            const auto relu = toutLire (*l);
            const bool flottant = c.echantillon == Echantillon::flottant32;
            // The wide margin is for 16 bits, where the largest value is 32767 / 32768, about
            // 0.00003 short of 1.
            EXPECT_NEAR (relu[0][10], flottant ? 1.5f : 1.0f, 1e-4);
            // Starts at 20 to skip the over placed at frame 10, which integer formats can't
            // return.
            for (int k = 0; k < canaux; ++k)
                for (int i = 20; i < n; i += 97)
                    EXPECT_NEAR (relu[(size_t) k][(size_t) i], signal[(size_t) k][(size_t) i], c.tolerance + 1e-9);

            const auto info = commande ("sndfile-info '" + chemin + "'");
            EXPECT_EQ (info.find ("***"), std::string::npos) << info;
            // Without its first letter the word matches both "Warning" and "warning".
            EXPECT_EQ (info.find ("arning"), std::string::npos) << info;
            const auto soxi = commande ("soxi '" + chemin + "'");
            // Finding the sample rate proves that soxi ran and understood the file, so the absence
            // of WARN and FAIL below means something.
            EXPECT_NE (soxi.find ("Sample Rate    : 48000"), std::string::npos) << soxi;
            EXPECT_EQ (soxi.find ("WARN"), std::string::npos) << soxi;
            EXPECT_EQ (soxi.find ("FAIL"), std::string::npos) << soxi;
        }
}

TEST (Ecrivain, RefusEtDisquePlein)
{
    Dossier d;
    // FLAC holds integers only.
    EXPECT_THROW (Ecrivain ((d.chemin / "x.flac").string(), 48000, 2, Conteneur::flac, Echantillon::flottant32), ErreurAudio);
    // The refusal must come before the file is created, so nothing is left on disk.
    EXPECT_FALSE (fs::exists (d.chemin / "x.flac"));
    EXPECT_THROW (Ecrivain ((d.chemin / "absent" / "x.wav").string(), 48000, 2), ErreurAudio);

    // A device where every write fails: the failure is reported, not swallowed.
    std::vector<float> zeros (65536, 0.0f);
    const float* s[2] = { zeros.data(), zeros.data() };
    bool reussi = true;
    try
    {
        Ecrivain e ("/dev/full", 48000, 2);
        // Data may wait in a buffer, so the failure can show in the constructor, in any of these
        // writes or only when closing. All three ways end with `reussi` false, and fermer() is
        // called only if every write claimed success.
        for (int i = 0; i < 16 && reussi; ++i)
            reussi = e.ecrire (s, 65536);
        reussi = reussi && e.fermer();
    }
    catch (const ErreurAudio&)
    {
        reussi = false;
    }
    EXPECT_FALSE (reussi);
}
