// nimbra-render run as a child process on real audio files written with JUCE's own
// WAV and FLAC writers; its outputs are read back with JUCE's readers.

#include "fuzz/cibles/Hostiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "FichierAudio.h"
#include "outils/moniteur/Moniteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// What one run of the renderer left behind. code stays at -1 when the process was ended by a
// signal, so a crash matches neither of the expected codes 0 and 1.
struct Resultat
{
    int code = -1;
    std::string sortie;  // stdout
    std::string erreurs; // stderr
};

// Quotes one word for the shell. Inside single quotes nothing is special except the quote itself,
// which is closed, escaped and reopened: Retour d'effet becomes 'Retour d'\''effet'. An empty
// string gives '' and so remains an argument.
std::string guillemets (const std::string& s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return r + "'";
}

// Loads a whole file into one buffer. The frame count is narrowed to int, which suits the short
// files made here; the last two arguments ask for both the left and the right channel.
juce::AudioBuffer<float> lireTout (juce::AudioFormatReader& lecteur)
{
    juce::AudioBuffer<float> b ((int) lecteur.numChannels, (int) lecteur.lengthInSamples);
    lecteur.read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Stops at the first NaN or infinity found on any channel.
bool toutFini (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

class Rendu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without registered formats, createReaderFor in ouvrir() would recognise no file.
        formats.registerBasicFormats();
        const auto racine = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("nimbra-rendu-test-" + juce::String (::getpid()), "");
        dossier = racine.getChildFile ("travail");
        // Kept beside the work folder and not in it: the captured stdout and stderr change at each
        // run and would otherwise show up in inventaire().
        captures = racine.getChildFile ("captures");
        ASSERT_TRUE (dossier.createDirectory());
        ASSERT_TRUE (captures.createDirectory());
        // User presets in a folder of the test's own.
        donnees = racine.getChildFile ("donnees");
        ::setenv ("XDG_DATA_HOME", donnees.getFullPathName().toRawUTF8(), 1);
    }

    // Deletes the common parent, which takes the work folder, the captures and the user presets
    // together.
    void TearDown() override { dossier.getParentDirectory().deleteRecursively(); }

    // Folder given to the renderer as XDG_DATA_HOME. SetUp sets the path without creating it, so
    // saving the first preset also covers a missing folder.
    juce::File donnees;

    // Runs nimbra-render in the work folder with these arguments, after a shell
    // command when one is given (a ulimit).
    Resultat lancer (const std::vector<std::string>& args, const std::string& avant = {})
    {
        std::string commande = "cd " + guillemets (dossier.getFullPathName().toStdString()) + " && "
                               + (avant.empty() ? std::string() : avant + " && ") + "exec "
                               + guillemets (NIMBRA_RENDER);
        for (const auto& a : args)
            commande += " " + guillemets (a);
        const auto out = captures.getChildFile ("stdout"), err = captures.getChildFile ("stderr");
        commande += " > " + guillemets (out.getFullPathName().toStdString()) + " 2> "
                    + guillemets (err.getFullPathName().toStdString()) + " < /dev/null";
        Resultat r;
        const int statut = std::system (commande.c_str());
        r.code = WIFEXITED (statut) ? WEXITSTATUS (statut) : -1;
        r.sortie = out.loadFileAsString().toStdString();
        r.erreurs = err.loadFileAsString().toStdString();
        return r;
    }

    // A short test signal: a burst of noise, then silence; the peak is exactly `crete`.
    juce::AudioBuffer<float> signal (int canaux, int longueur, float crete = 0.5f)
    {
        juce::AudioBuffer<float> b (canaux, longueur);
        b.clear();
        // A fixed seed gives the same noise at each call, so results can be compared between runs.
        juce::Random hasard (42);
        // Just the first quarter carries noise: with 22050 frames, those from 0 to 5511. The
        // silence after it lets the tests hear the reverb alone once the input ends.
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < longueur / 4; ++i)
                b.setSample (c, i, (hasard.nextFloat() * 2.0f - 1.0f) * 0.4f);
        // The noise stays within 0.4, so the default 0.5 placed here is the peak that the JSON
        // test expects. The signal needs more than 10 frames.
        b.setSample (0, 10, crete);
        return b;
    }

    juce::File ecrire (juce::AudioFormat& format, const juce::String& nom, const juce::AudioBuffer<float>& b,
                       double frequence, int bits)
    {
        const auto f = dossier.getChildFile (nom);
        // JUCE opens an existing file for appending, so a test writes a given name once.
        auto flux = std::make_unique<juce::FileOutputStream> (f);
        EXPECT_TRUE (flux->openedOk());
        // The writer takes over the stream only when its creation succeeds. The unique_ptr
        // therefore keeps it until the null check has passed, then lets go; releasing earlier
        // would leak it on failure, not releasing would delete it twice.
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (flux.get(), frequence, (unsigned int) b.getNumChannels(), bits, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return f;
        flux.release();
        // The writer is destroyed when the function returns, which completes the header and closes
        // the file before the renderer opens it.
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    std::unique_ptr<juce::AudioFormatReader> ouvrir (const juce::String& nom)
    {
        // Gives null when the file is missing or not recognised; several tests use that as their
        // check that an output exists and is readable.
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (dossier.getChildFile (nom)));
    }

    // Everything in the work folder, hidden files included, with sizes and dates.
    juce::StringArray inventaire()
    {
        // The modification time catches a file rewritten with the same size, which names and sizes
        // alone would miss.
        juce::StringArray l;
        for (const auto& f : dossier.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            l.add (f.getRelativePathFrom (dossier) + " " + juce::String (f.getSize()) + " "
                   + juce::String (f.getLastModificationTime().toMilliseconds()));
        // Folder order is not guaranteed, so the list is sorted before two of them are compared.
        l.sort (false);
        return l;
    }

    // Command lines that must be refused: each in one line on stderr naming the problem,
    // nothing written, nothing left behind, nothing replaced.
    struct Refus
    {
        std::vector<std::string> args;
        std::string attendu;
    };
    void refuser (const std::vector<Refus>& cas)
    {
        // Taken once, after the test has prepared its files: the folder must look the same after
        // each refused line, so a leftover is caught at the line that made it.
        const auto avant = inventaire();
        for (const auto& c : cas)
        {
            std::string ligne;
            for (const auto& a : c.args)
                ligne += a + " ";
            const auto r = lancer (c.args);
            EXPECT_NE (r.code, 0) << ligne;
            EXPECT_EQ (r.sortie, "") << ligne;
            // rfind with position 0 is a prefix test. It also catches an empty stderr, which would
            // slip through the newline check below because npos equals 0 - 1.
            EXPECT_EQ (r.erreurs.rfind ("nimbra-render: ", 0), 0u) << ligne << "-> " << r.erreurs;
            EXPECT_NE (r.erreurs.find (c.attendu), std::string::npos) << ligne << "-> " << r.erreurs;
            // The first newline being the last character means exactly one line.
            EXPECT_EQ (r.erreurs.find ('\n'), r.erreurs.size() - 1) << ligne << "-> " << r.erreurs;
            EXPECT_EQ (inventaire(), avant) << ligne;
        }
    }

    // nimbra-render started in the work folder with its own temporary folder (TMPDIR),
    // stderr into captures/stderr and, when given, these descriptors as its 0 and 1 (-1:
    // closed). `avant` runs in the child just before exec, with its pid (which exec keeps).
    struct Enfant
    {
        pid_t pid = -1;
        juce::File tmp; // its TMPDIR
    };
    Enfant demarrer (const std::vector<std::string>& args, std::optional<int> entree, std::optional<int> sortie,
                     const std::function<void (pid_t)>& avant = {})
    {
        Enfant e;
        e.tmp = dossier.getParentDirectory().getChildFile ("tmp");
        EXPECT_TRUE (e.tmp.createDirectory());
        const auto tmp = e.tmp.getFullPathName().toStdString();
        const auto erreurs = captures.getChildFile ("stderr").getFullPathName().toStdString();
        std::vector<const char*> argv { NIMBRA_RENDER };
        for (const auto& a : args)
            argv.push_back (a.c_str());
        argv.push_back (nullptr);
        e.pid = ::fork();
        if (e.pid == 0)
        {
            const int err = ::open (erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::chdir (dossier.getFullPathName().toRawUTF8()) != 0 || err < 0 || ::dup2 (err, 2) < 0
                || ::setenv ("TMPDIR", tmp.c_str(), 1) != 0)
                ::_exit (127);
            for (const auto& [d, par] : { std::pair { 0, entree }, std::pair { 1, sortie } })
                if (par && (*par < 0 ? ::close (d) : ::dup2 (*par, d)) < 0)
                    ::_exit (127);
            if (avant)
                avant (::getpid());
            ::execv (NIMBRA_RENDER, const_cast<char* const*> (argv.data()));
            ::_exit (127);
        }
        EXPECT_GT (e.pid, 0);
        return e;
    }

    // The child's exit status, or -1 (the child then killed) when it has not ended
    // within `secondes`; its resource use in `usage` when given.
    static int attendre (pid_t pid, double secondes, struct rusage* usage = nullptr)
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + secondes * 1000.0;
        for (;;)
        {
            int statut = 0;
            if (::wait4 (pid, &statut, WNOHANG, usage) == pid)
                return statut;
            if (juce::Time::getMillisecondCounterHiRes() > fin)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &statut, 0);
                return -1;
            }
            ::usleep (2000);
        }
    }

    // Hidden temporary files left in the work folder.
    juce::StringArray temporaires()
    {
        // The pattern ".*" keeps names beginning with a dot, the form the renderer's temporary
        // files take in the folder of their output.
        juce::StringArray l;
        for (const auto& f : dossier.findChildFiles (juce::File::findFiles, true, ".*"))
            l.add (f.getRelativePathFrom (dossier));
        return l;
    }

    // The first of six consecutive free loopback ports (the link's scan), below 32768
    // where the system picks the local ports of outgoing connections, which tests run
    // beside this one open by the thousand.
    static int portsLibres()
    {
        for (int essai = 0; essai < 200; ++essai)
        {
            const int base = 20000 + juce::Random::getSystemRandom().nextInt (12700);
            bool libres = true;
            for (int p = base; p < base + 6 && libres; ++p)
            {
                juce::StreamingSocket s;
                libres = s.createListener (p, "127.0.0.1");
            }
            if (libres)
                return base;
        }
        return 0;
    }

    juce::AudioFormatManager formats;
    juce::File dossier, captures;
};

// Expected frame count of a render with the tail, as the processor computes its tail.
juce::int64 tramesAvecQueue (juce::int64 entree, double frequence, double duree, double rapportGraves,
                             double predelaiMs)
{
    const double queue = duree * std::max (1.0, rapportGraves) * 72.0 / 60.0 + predelaiMs / 1000.0;
    return entree + (juce::int64) std::ceil (queue * frequence);
}
} // namespace

TEST_F (Rendu, EntreesRefuseesSansFichierPartiel)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "stereo.wav", signal (2, 4410), 44100.0, 24);
    ecrire (wav, "trois.wav", signal (3, 4410), 44100.0, 16);
    ecrire (wav, "existant.wav", signal (1, 100), 44100.0, 16);
    dossier.getChildFile ("bruit.wav").replaceWithText ("ceci n'est pas un fichier audio");
    dossier.getChildFile ("existant.etat").replaceWithText ("ancien");
    dossier.getChildFile ("fichier").replaceWithText ("un fichier, pas un dossier");
    ASSERT_TRUE (dossier.getChildFile ("stereo.wav").createSymbolicLink (dossier.getChildFile ("lien.wav"), false));
    {
        // The right envelope around another plug-in's tree.
        juce::MemoryBlock etranger;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("AUTRE"), etranger);
        dossier.getChildFile ("etranger.etat").replaceWithData (etranger.getData(), etranger.getSize());

        // Our tree, its text cut inside a multi-byte character.
        const std::string xml = "<NIMBRA><PARAM id=\"mix\" value=\"60\"/></NIMBRA>\xe2\x82";
        juce::MemoryOutputStream tronque;
        tronque.writeInt (0x21324356);
        tronque.writeInt ((int) xml.size());
        tronque.write (xml.data(), xml.size());
        dossier.getChildFile ("tronque.etat").replaceWithData (tronque.getData(), tronque.getDataSize());

        // Our tree 30,000 levels deep: enough to overflow the stack of JUCE's parser.
        const auto texte = "<NIMBRA>" + juce::String::repeatedString ("<a>", 30000) + "</NIMBRA>";
        juce::MemoryOutputStream imbrique;
        imbrique.writeInt (0x21324356);
        imbrique.writeInt ((int) texte.getNumBytesAsUTF8());
        imbrique.write (texte.toRawUTF8(), texte.getNumBytesAsUTF8());
        dossier.getChildFile ("profond.etat").replaceWithData (imbrique.getData(), imbrique.getDataSize());
    }

    const std::vector<Refus> cas = {
        { { "absent.wav" }, "fichier introuvable : " },
        { { "bruit.wav" }, "format audio non reconnu" },
        { { "trois.wav" }, "3 canaux dans " },
        { { "stereo.wav", "--set", "longueur=3" },
          "paramètre inconnu « longueur » ; paramètres valides : type, duree, predelai, synchro, taille, aigus, "
          "graves, largeur, ducking, mix, toutwet" },
        { { "stereo.wav", "--set", "duree=12" }, "valeur hors plage « 12 » pour duree : de 0,2 à 10 s" },
        { { "stereo.wav", "--set", "durée=12" }, "valeur hors plage « 12 » pour duree : de 0,2 à 10 s" },
        { { "-" }, "l'entrée standard (-) demande -o SORTIE (ou -o - pour la sortie standard)" },
        { { "-", "stereo.wav", "-d", "lot" }, "l'entrée standard (-) ne va qu'avec une seule entrée" },
        { { "stereo.wav", "--set", "larjeur=3" }, "paramètre inconnu « larjeur » ; voulais-tu dire « largeur » ?" },
        { { "stereo.wav", "--set", "d=3" }, "paramètre ambigu « d » ; voulais-tu dire « duree » ou « ducking » ?" },
        { { "stereo.wav", "--preset", "Voix chantée dousse" },
          "préréglage inconnu « Voix chantée dousse » ; voulais-tu dire « Voix chantée douce » ? ; voir "
          "--list-presets" },
        { { "stereo.wav", "--preset", "pianno" },
          "préréglage inconnu « pianno » ; voulais-tu dire « Piano de concert » ? ; voir --list-presets" },
        { { "stereo.wav", "--preset", "grande sale" },
          "préréglage inconnu « grande sale » ; voulais-tu dire « Grande salle nappes » ? ; voir --list-presets" },
        { { "stereo.wav", "--preset", "voix" },
          "préréglage ambigu « voix » ; voulais-tu dire « Voix rap » ou « Voix chantée douce » ?" },
        { { "stereo.wav", "--set", "duree=0.19" }, "valeur hors plage « 0.19 » pour duree : de 0,2 à 10 s" },
        { { "stereo.wav", "--set", "aigus=douze" },
          "valeur invalide « douze » pour aigus : un nombre de 1000 à 20000 Hz" },
        { { "stereo.wav", "--set", "type=Cathedrale" }, "pour type : Room, Plate, Hall, Vocal, ou un indice de 0 à 3" },
        { { "stereo.wav", "--set", "type=4" }, "pour type : Room, Plate, Hall, Vocal" },
        { { "stereo.wav", "--set", "synchro=1/4" }, "pour synchro : Off, 1/128, 1/64, 1/32, 1/16, 1/8" },
        { { "stereo.wav", "--set", "toutwet=peut-être" }, "valeur invalide « peut-être » pour toutwet : on ou off" },
        { { "stereo.wav", "stereo.wav", "-d", "sorties" }, "deux entrées écriraient le même fichier" },
        { { "stereo.wav", "--ir", "ir.flac" }, "la réponse impulsionnelle est un wav : son nom doit finir par .wav" },
        { { "stereo.wav", "--plot", "courbes.jpg" }, "le graphique est un png" },
        { { "stereo.wav", "--plot", "existant.etat" }, "le graphique est un png" },
        { { "stereo.wav", "--ir", "existant.wav" },
          "la réponse impulsionnelle existe déjà (--force pour le remplacer)" },
        { { "stereo.wav", "--tempo", "1000" }, "tempo invalide « 1000 »" },
        { { "stereo.wav", "--block", "0" }, "taille de bloc invalide « 0 »" },
        { { "stereo.wav", "-o", "/proc/nimbra-rendu.wav" }, "écriture impossible pour la sortie" },
        { { "stereo.wav", "-o", "absent/sortie.wav" }, "dossier introuvable pour la sortie" },
        { { "stereo.wav", "-o", "fichier/sortie.wav" }, "dossier introuvable pour la sortie" },
        { { "stereo.wav", "-o", "sortie.mp3" },
          "extension inconnue « .mp3 » pour la sortie : .wav, .flac, .aiff ou .caf" },
        { { "stereo.wav", "-o", "sortie.wav", "--format", "flac" },
          "la sortie est un FLAC (--format flac) : son nom doit finir par .flac" },
        { { "stereo.wav", "-o", "sortie.flac", "--bits", "32" },
          "le FLAC ne stocke pas de flottants 32 bits : --bits 16 ou 24" },
        { { "stereo.wav", "stereo.wav", "-d", "lot", "--format", "aiff", "-o", "x.aif" },
          "-o ne va qu'avec un seul fichier" },
        { { "stereo.wav", "--state-in", "bruit.wav" }, "pas un état Nimbra valide" },
        { { "stereo.wav", "--state-in", "etranger.etat" }, "pas un état Nimbra valide" },
        { { "stereo.wav", "--state-in", "tronque.etat" }, "pas un état Nimbra valide" },
        { { "stereo.wav", "--state-in", "absent.etat" }, "fichier d'état introuvable" },
        { { "stereo.wav", "--state-in", "profond.etat" },
          "(état XML imbriqué trop profondément (plus de 32 niveaux))" },
        { { "stereo.wav", "--state-in", "/dev/zero" },
          "pas un état Nimbra valide : /dev/zero (pas un fichier ordinaire)" },
        { { "stereo.wav", "-o", "stereo.wav", "--force" }, "la sortie remplacerait le fichier d'entrée" },
        { { "stereo.wav", "-o", "lien.wav", "--force" }, "la sortie remplacerait le fichier d'entrée" },
        { { "stereo.wav", "-o", "existant.wav" }, "la sortie existe déjà (--force pour le remplacer)" },
        { { "stereo.wav", "--state-out", "existant.etat" }, "le fichier d'état existe déjà" },
        { { "stereo.wav", "--state-out", "stereo.wav", "--force" },
          "le fichier d'état remplacerait le fichier d'entrée" },
        { { "stereo.wav", "-o", "x.wav", "--state-out", "x.wav", "--force" }, "sont le même fichier" },
        { { "--frob" }, "option inconnue « --frob »" },
    };

    refuser (cas);
}

TEST_F (Rendu, WavStereoAvecEtSansQueue)
{
    juce::WavAudioFormat wav;
    // Half a second at 44100 Hz, and also the frame from which the output holds nothing but the
    // tail.
    const int n = 22050;
    ecrire (wav, "stereo.wav", signal (2, n), 44100.0, 24);

    // Without -o the output goes beside the input under its name plus "-nimbra". With -q a
    // successful run prints nothing on either stream.
    auto r = lancer ({ "stereo.wav", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (r.sortie, "");
    EXPECT_EQ (r.erreurs, "");
    {
        auto l = ouvrir ("stereo-nimbra.wav");
        ASSERT_NE (l, nullptr);
        EXPECT_EQ (l->getFormatName(), "WAV file");
        EXPECT_FALSE (l->usesFloatingPointData); // the input's own format: WAV 24 bits
        EXPECT_EQ (l->bitsPerSample, 24u);
        EXPECT_EQ (l->numChannels, 2u);
        EXPECT_EQ (l->sampleRate, 44100.0);
        // Defaults: Plate, 1.8 s, 20 ms.
        EXPECT_EQ (l->lengthInSamples, tramesAvecQueue (n, 44100.0, 1.8, 0.8, 20.0));
        const auto b = lireTout (*l);
        EXPECT_TRUE (toutFini (b));
        // The input ends in silence: what the tail keeps is the reverb, dying away.
        const int dixieme = 4410;
        // Compares the first tenth of a second after the input with the last tenth of the file. A
        // factor of 0.01 is a fall of 40 dB, well within the 72 dB the tail length allows for.
        const float debutQueue = b.getRMSLevel (0, n, dixieme);
        const float finQueue = b.getRMSLevel (0, b.getNumSamples() - dixieme, dixieme);
        EXPECT_GT (debutQueue, 1e-4f);
        EXPECT_LT (finQueue, debutQueue * 0.01f);
    }

    r = lancer ({ "stereo.wav", "--no-tail", "-o", "court.wav", "--block", "4096" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("court.wav"), std::string::npos) << r.sortie;
    auto l = ouvrir ("court.wav");
    ASSERT_NE (l, nullptr);
    // --no-tail stops on the last input frame, so the length is exactly n even though a block of
    // 4096 does not divide 22050.
    EXPECT_EQ (l->lengthInSamples, n);
}

TEST_F (Rendu, FlacMonoResteMono)
{
    juce::FlacAudioFormat flac;
    ecrire (flac, "mono.flac", signal (1, 11025), 22050.0, 16);

    const auto r = lancer ({ "mono.flac", "--json", "--set", "type=Room" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    auto l = ouvrir ("mono-nimbra.flac"); // FLAC stays FLAC, at its depth
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->getFormatName(), "FLAC file");
    EXPECT_EQ (l->bitsPerSample, 16u);
    EXPECT_EQ (l->numChannels, 1u);
    EXPECT_EQ (l->sampleRate, 22050.0);
    // Room is computed with a bass ratio of 1.0 where Plate uses 0.8; both give 2.18 s because
    // ratios under 1 count as 1.
    EXPECT_EQ (l->lengthInSamples, tramesAvecQueue (11025, 22050.0, 1.8, 1.0, 20.0));
    EXPECT_TRUE (toutFini (lireTout (*l)));
    const auto j = juce::JSON::parse (juce::String (r.sortie));
    // The JSON has to agree with the file: the channel count is that of the mono input, not a
    // stereo default.
    EXPECT_EQ ((int) j["canaux"], 1);
}

TEST_F (Rendu, JsonDecritLeRenduEtLesReglages)
{
    juce::WavAudioFormat wav;
    const int n = 8820;
    // The File is kept to compare its full path with the JSON, which gives absolute paths although
    // the command line used a relative one.
    const auto source = ecrire (wav, "stereo.wav", signal (2, n, 0.5f), 44100.0, 24);

    // 1/16 at 60 BPM is 250 ms, beyond the free pre-delay's 200 ms range.
    const auto r = lancer ({ "stereo.wav", "--json", "--set", "type=Hall", "--set", "duree=3.5", "--set",
                             "synchro=1/16", "--tempo", "60", "--set", "toutwet=on", "--set", "mix=40" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (r.sortie.find ('\n'), r.sortie.size() - 1) << "one line of JSON";
    const auto j = juce::JSON::parse (juce::String (r.sortie));
    ASSERT_TRUE (j.isObject()) << r.sortie;

    EXPECT_EQ (j["entree"].toString(), source.getFullPathName());
    EXPECT_EQ (j["sortie"].toString(), dossier.getChildFile ("stereo-nimbra.wav").getFullPathName());
    EXPECT_EQ ((double) j["frequence"], 44100.0);
    EXPECT_EQ ((int) j["canaux"], 2);
    EXPECT_EQ ((juce::int64) j["trames_entree"], n);
    // 3.5 x 1.3 x 1.2 = 5.46 s, plus the 250 ms of the synced pre-delay: 5.71 s of tail. Using the
    // free pre-delay instead would give a different length.
    EXPECT_EQ ((juce::int64) j["trames"], tramesAvecQueue (n, 44100.0, 3.5, 1.3, 250.0));
    EXPECT_EQ ((double) j["tempo"], 60.0);
    EXPECT_EQ ((int) j["bloc"], 512);

    const auto reglages = j["reglages"];
    // The choice is given both as an index and by name, counted from zero in the order Room,
    // Plate, Hall, Vocal.
    EXPECT_EQ ((int) reglages["type"], 2);
    EXPECT_EQ (reglages["type_nom"].toString(), "Hall");
    EXPECT_EQ ((double) reglages["duree"], 3.5);
    // This is the pre-delay in effect, worked out from the note and the tempo: a quarter of a 1000
    // ms beat.
    EXPECT_EQ ((double) reglages["predelai"], 250.0);
    EXPECT_EQ ((double) reglages["mix"], 40.0);
    EXPECT_TRUE ((bool) reglages["toutwet"]);

    // signal() puts its 0.5 peak at frame 10, a value that 24 bits hold exactly, hence the narrow
    // tolerance.
    EXPECT_NEAR ((double) j["crete_entree"], 0.5, 1e-6);
    EXPECT_GT ((double) j["rms_entree"], 0.0);
    // These two depend on the sound of the reverb, so the test asks for their presence and not for
    // a value.
    EXPECT_TRUE (j.hasProperty ("crete_sortie") && j.hasProperty ("rms_sortie"));
    EXPECT_GT ((double) j["temps_calcul_s"], 0.0);
    EXPECT_GT ((double) j["facteur_temps_reel"], 0.0);
}

TEST_F (Rendu, EtatEnregistrePuisRestaure)
{
    auto r = lancer ({ "--no-tail", "-q", "--set", "type=Vocal", "--set", "mix=60", "--set", "synchro=1/8", "--set",
                       "predelai=35.5", "--state-out", "reglages.etat" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    juce::MemoryBlock etat;
    ASSERT_TRUE (dossier.getChildFile ("reglages.etat").loadFileAsData (etat));
    ASSERT_GT (etat.getSize(), 8u);
    EXPECT_EQ (std::memcmp (etat.getData(), "VC2!", 4), 0);

    // The same settings as the file, as the string an LV2 host saves (the plug-in's
    // StateString: alone, quoted, or in the state.ttl of the folder the host writes).
    const auto chaine = etat.toBase64Encoding();
    const juce::String uri = "https://nimbra.audio/plugins/nimbra";
    const auto ttl =
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n<>\n\ta <http://lv2plug.in/ns/ext/presets#Preset> ;"
        "\n\tstate:state [\n\t\t<"
        + uri + ":StateString> \"" + chaine + "\"\n\t] .\n";
    ASSERT_TRUE (dossier.getChildFile ("chaine.txt").replaceWithText (chaine + "\n"));
    ASSERT_TRUE (dossier.getChildFile ("guillemets.txt").replaceWithText ("\"" + chaine + "\""));
    ASSERT_TRUE (dossier.getChildFile ("lv2.ttl").replaceWithText (ttl));
    ASSERT_TRUE (dossier.getChildFile ("hote").createDirectory());
    ASSERT_TRUE (dossier.getChildFile ("hote/state.ttl").replaceWithText (ttl));
    for (const auto* forme : { "reglages.etat", "chaine.txt", "guillemets.txt", "lv2.ttl", "hote" })
    {
        r = lancer ({ "--state-in", forme, "--list-params", "--json" });
        ASSERT_EQ (r.code, 0) << forme << " : " << r.erreurs;
        const auto liste = juce::JSON::parse (juce::String (r.sortie))["parametres"];
        ASSERT_EQ (liste.size(), 11) << forme;
        std::map<juce::String, double> valeurs;
        for (int i = 0; i < liste.size(); ++i)
            valeurs[liste[i]["id"].toString()] = (double) liste[i]["valeur"];
        EXPECT_EQ (valeurs["type"], 3.0) << forme;
        EXPECT_EQ (valeurs["mix"], 60.0) << forme;
        EXPECT_EQ (valeurs["synchro"], 5.0) << forme;
        EXPECT_NEAR (valeurs["predelai"], 35.5, 1e-4) << forme;
        EXPECT_EQ (valeurs["duree"], 1.8) << forme;
        EXPECT_EQ (liste[0]["texte"].toString(), "Vocal") << forme;
    }
    // A string whose announced size is not what follows is refused as the plug-in refuses it.
    ASSERT_TRUE (dossier.getChildFile ("tronque.txt").replaceWithText (chaine.dropLastCharacters (8)));
    r = lancer ({ "--state-in", "tronque.txt", "--list-params" });
    EXPECT_EQ (r.code, 1);
    EXPECT_NE (r.erreurs.find ("état encodé invalide"), std::string::npos) << r.erreurs;

    // --set after --state-in wins; the text listing shows the value texts.
    r = lancer ({ "--state-in", "reglages.etat", "--set", "mix=10", "--list-params" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("valeur 10 %"), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("valeur Vocal"), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("valeur 1/8"), std::string::npos) << r.sortie;
    // Columns apart however long a range is ("… 1/16, 1/8" then "défaut Off").
    EXPECT_NE (r.sortie.find ("1/16, 1/8  "), std::string::npos) << r.sortie;
    EXPECT_EQ (r.sortie.find ("1/8défaut"), std::string::npos) << r.sortie;
}

TEST_F (Rendu, DemoStereo48kDansLeDossierCourant)
{
    // No input at all: the renderer makes its own demo signal and writes it in the current folder,
    // which lancer() has set to the work folder.
    const auto r = lancer ({ "--quiet" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (r.sortie + r.erreurs, "");
    auto l = ouvrir ("nimbra-demo.wav");
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->numChannels, 2u);
    EXPECT_EQ (l->sampleRate, 48000.0);
    // More than three seconds, 144000 frames at 48 kHz.
    EXPECT_GT (l->lengthInSamples, 3 * 48000);
    const auto b = lireTout (*l);
    EXPECT_TRUE (toutFini (b));
    EXPECT_GT (b.getMagnitude (0, b.getNumSamples()), 0.1f);

    // A second run refuses to replace it, and --force does.
    EXPECT_NE (lancer ({}).code, 0);
    // The call just before has no --force and must fail because the demo file exists. This one
    // differs by that option (and -q) and must succeed.
    EXPECT_EQ (lancer ({ "--force", "-q" }).code, 0);
}

TEST_F (Rendu, TailleDeBlocSansEffetEtContournementTransparent)
{
    juce::WavAudioFormat wav;
    const int n = 6000;
    const auto entree = signal (2, n);
    // A 32-bit WAV holds float samples and the output keeps the input's format, so the comparisons
    // below can be exact, with no rounding to a coarser step and no dither.
    ecrire (wav, "stereo.wav", entree, 48000.0, 32);

    // One frame per block against 4096: if any state were updated once per block, the two renders
    // would drift apart.
    ASSERT_EQ (lancer ({ "stereo.wav", "-q", "--block", "1", "-o", "b1.wav", "--set", "type=Hall" }).code, 0);
    ASSERT_EQ (lancer ({ "stereo.wav", "-q", "--block", "4096", "-o", "b4096.wav", "--set", "type=Hall" }).code, 0);
    const auto a = lireTout (*ouvrir ("b1.wav"));
    const auto b = lireTout (*ouvrir ("b4096.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // ASSERT and not EXPECT, so a mismatch stops at its first frame instead of printing thousands
    // of lines.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " frame " << i;

    // Bypassed from the start, the processor leaves the signal untouched.
    ASSERT_EQ (lancer ({ "stereo.wav", "-q", "--bypass", "-o", "contourne.wav" }).code, 0);
    const auto s = lireTout (*ouvrir ("contourne.wav"));
    // The tail is still rendered under --bypass, so the file may be longer than the input; the
    // extra part is checked below.
    ASSERT_GE (s.getNumSamples(), n);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (s.getSample (c, i), entree.getSample (c, i)) << "channel " << c << " frame " << i;
        // Past the input a bypassed reverb has nothing to add, so the tail must be exact zeros and
        // not just quiet.
        EXPECT_EQ (s.getMagnitude (c, n, s.getNumSamples() - n), 0.0f);
    }
}

TEST_F (Rendu, ValeursCommeLesGensLesEcrivent)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "stereo.wav", signal (2, 4800), 48000.0, 24);

    auto r =
        lancer ({ "stereo.wav", "--json", "--set", "mix=50 %", "--set", "Decay=2,5", "--set", "aigus=9k", "--set",
                  "graves=0,3 kHz", "--set", "predelai=0,12 s", "--set", "TYPE=hall", "--set", "High Cut=12.5 kHz" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    auto p = juce::JSON::parse (juce::String (r.sortie))["parametres"];
    EXPECT_EQ ((double) p["mix"], 50.0);
    EXPECT_EQ ((double) p["duree"], 2.5);
    EXPECT_EQ ((double) p["aigus"], 12500.0); // the last --set of a parameter wins
    EXPECT_EQ ((double) p["graves"], 300.0);
    EXPECT_EQ ((double) p["predelai"], 120.0);
    EXPECT_EQ ((double) p["type"], 2.0);

    // Every parameter at its documented minimum, then at its maximum, through --set.
    const std::vector<std::string> minimums = { "type=Room", "duree=0.2",  "predelai=0", "synchro=Off",
                                                "taille=0",  "aigus=1000", "graves=20",  "largeur=0",
                                                "ducking=0", "mix=0",      "toutwet=off" };
    const std::vector<std::string> maximums = { "type=Vocal",  "duree=10",    "predelai=200", "synchro=1/8",
                                                "taille=100",  "aigus=20000", "graves=1000",  "largeur=100",
                                                "ducking=100", "mix=100",     "toutwet=on" };
    for (const auto* bornes : { &minimums, &maximums })
    {
        std::vector<std::string> args { "--list-params", "--json" };
        for (const auto& b : *bornes)
            args.insert (args.end(), { "--set", b });
        r = lancer (args);
        ASSERT_EQ (r.code, 0) << r.erreurs;
        const auto liste = juce::JSON::parse (juce::String (r.sortie))["parametres"];
        ASSERT_EQ (liste.size(), 11);
        for (int i = 0; i < liste.size(); ++i)
            EXPECT_EQ ((double) liste[i]["valeur"], (double) liste[i][bornes == &minimums ? "min" : "max"])
                << liste[i]["id"].toString();
    }

    // A value the parameter rounds is shown as it is used; the summary writes it as the
    // editor does, the note says the exact value.
    r = lancer ({ "stereo.wav", "-o", "arrondi.wav", "--set", "mix=0.5", "--set", "duree=1.234" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("durée 1,2 s, "), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("mix 1 %\n"), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("  --set mix=0.5 : 0,5 % arrondi à 1 % (pas de 1 %)\n"), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("  --set duree=1.234 : 1,234 s arrondi à 1,23 s (pas de 0,01 s)\n"), std::string::npos)
        << r.sortie;
}

TEST_F (Rendu, PredelaiSynchroNommeSaNoteEtSonTempo)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "stereo.wav", signal (2, 4800), 48000.0, 24);
    struct Cas
    {
        std::vector<std::string> args;
        std::string texte;
        double tempo, predelai;
        bool plafonne;
        const char* note;
    };
    const Cas cas[] = {
        { { "--set", "synchro=1/8" },
          "pré-délai 1/8 à 120 BPM (tempo par défaut) : 250 ms, ",
          120.0,
          250.0,
          false,
          "1/8" },
        { { "--set", "synchro=1/16", "--tempo", "96" },
          "pré-délai 1/16 à 96 BPM : 156 ms, ",
          96.0,
          156.25,
          false,
          "1/16" },
        { { "--set", "synchro=1/8", "--tempo", "30" },
          "pré-délai 1/8 à 30 BPM : 500 ms (plafonné : la note dure 1000 ms), ",
          30.0,
          500.0,
          true,
          "1/8" },
        { { "--set", "predelai=35.5", "--tempo", "30" }, "pré-délai 36 ms, ", 30.0, 35.5, false, "Off" },
    };
    for (const auto& c : cas)
    {
        auto args = c.args;
        args.insert (args.begin(), { "stereo.wav", "--force", "--no-tail" });
        auto r = lancer (args);
        ASSERT_EQ (r.code, 0) << r.erreurs;
        EXPECT_NE (r.sortie.find (c.texte), std::string::npos) << r.sortie;

        args.push_back ("--json");
        const auto j = juce::JSON::parse (juce::String (lancer (args).sortie));
        EXPECT_EQ ((double) j["tempo_utilise"], c.tempo);
        EXPECT_EQ ((double) j["reglages"]["predelai"], c.predelai);
        EXPECT_EQ ((bool) j["reglages"]["predelai_plafonne"], c.plafonne);
        EXPECT_TRUE (j["parametres"].hasProperty ("synchro"));
        EXPECT_EQ (j["reglages"]["synchro_nom"].toString(), juce::String (c.note));
    }

    // A free pre-delay given while the sync is on is said to be ignored.
    const auto r = lancer ({ "stereo.wav", "--force", "--set", "synchro=1/32", "--set", "predelai=40" });
    EXPECT_NE (r.sortie.find ("pré-délai libre ignoré : la synchro est sur 1/32"), std::string::npos) << r.sortie;
}

TEST_F (Rendu, LotEnParalleleAvecUneEntreeEnEchec)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    ecrire (wav, "a.wav", signal (2, 9600), 48000.0, 24);
    ecrire (flac, "b.flac", signal (1, 4410), 44100.0, 16);
    dossier.getChildFile ("casse.wav").replaceWithText ("pas de l'audio");
    ecrire (wav, "c.wav", signal (2, 4000, 0.25f), 96000.0, 16);

    auto r = lancer (
        { "a.wav", "b.flac", "casse.wav", "c.wav", "-d", "rendus", "--jobs", "2", "--json", "--set", "type=Room" });
    EXPECT_EQ (r.code, 1);
    const auto j = juce::JSON::parse (juce::String (r.sortie));
    ASSERT_TRUE (j.isArray()) << r.sortie;
    ASSERT_EQ (j.size(), 4);
    const char* noms[] = { "a", "b", "casse", "c" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (j[i]["entree"].toString().endsWith (juce::String (noms[i]) + (i == 1 ? ".flac" : ".wav")));
        if (i == 2)
        {
            EXPECT_TRUE (j[i]["erreur"].toString().startsWith ("format audio non reconnu"))
                << j[i]["erreur"].toString();
            continue;
        }
        EXPECT_EQ (j[i]["reglages"]["type_nom"].toString(), "Room");
        auto l = ouvrir ("rendus/" + juce::String (noms[i]) + (i == 1 ? "-nimbra.flac" : "-nimbra.wav"));
        ASSERT_NE (l, nullptr) << noms[i];
        EXPECT_EQ ((double) l->sampleRate, (double) j[i]["frequence"]);
        EXPECT_EQ ((juce::int64) l->lengthInSamples, (juce::int64) j[i]["trames"]);
    }
    // One line for the failed file, as it happened.
    EXPECT_EQ (r.erreurs.rfind ("nimbra-render: casse.wav : format audio non reconnu", 0), 0u) << r.erreurs;
    EXPECT_EQ (r.erreurs.find ('\n'), r.erreurs.size() - 1) << r.erreurs;
    EXPECT_FALSE (dossier.getChildFile ("rendus/casse-nimbra.wav").exists());

    // Text mode: each file's summary, then the batch's.
    r = lancer ({ "a.wav", "c.wav", "-d", "rendus", "--force" });
    EXPECT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("a.wav -> "), std::string::npos);
    EXPECT_NE (r.sortie.find ("c.wav -> "), std::string::npos);
    EXPECT_NE (r.sortie.find ("lot : 2 fichiers, 2 rendus, "), std::string::npos) << r.sortie;
}

namespace
{
// RT60 of one octave band of a response, measured here independently of the renderer:
// a band-pass at `centre`, the energy integrated backwards, a line fitted from -5 to -25 dB.
double rt60Bande (const juce::AudioBuffer<float>& ir, double fs, double centre)
{
    // Energy per frame, summed over the channels, so a stereo response gives one decay curve.
    std::vector<double> e ((size_t) ir.getNumSamples(), 0.0);
    for (int c = 0; c < ir.getNumChannels(); ++c)
    {
        // Declared inside the loop so that each channel starts with empty filter memories. Two
        // equal filters in a row make the edges of the band steeper, and a Q of 1.4 is close to
        // one octave wide.
        juce::IIRFilter f1, f2;
        f1.setCoefficients (juce::IIRCoefficients::makeBandPass (fs, centre, 1.4));
        f2.setCoefficients (juce::IIRCoefficients::makeBandPass (fs, centre, 1.4));
        for (int i = 0; i < ir.getNumSamples(); ++i)
        {
            const double y = f2.processSingleSampleRaw (f1.processSingleSampleRaw (ir.getSample (c, i)));
            e[(size_t) i] += y * y;
        }
    }
    // Backward integration: e[i] becomes the energy left from frame i to the end. The curve can
    // then only fall, so each level is crossed once, where raw energy would cross it many times.
    // The response must have at least one frame.
    for (size_t i = e.size() - 1; i > 0; --i)
        e[i - 1] += e[i];
    // -1 means "not reached yet"; the loop ends as soon as the -25 dB point is found.
    double t5 = -1.0, t25 = -1.0;
    for (size_t i = 0; i < e.size() && t25 < 0.0; ++i)
    {
        // Levels are relative to e[0], which after the integration is the total energy, so the
        // loudness of the response plays no part.
        const double db = 10.0 * std::log10 (e[i] / e[0]);
        if (t5 < 0.0 && db <= -5.0)
            t5 = (double) i / fs;
        if (db <= -25.0)
            t25 = (double) i / fs;
    }
    // The time between the two levels covers 20 dB, hence the factor 3 for 60 dB: crossings at 0.2
    // s and 1.0 s give 2.4 s. Zero, returned when a level was not reached, cannot pass the
    // caller's tolerance.
    return t25 > t5 && t5 >= 0.0 ? 3.0 * (t25 - t5) : 0.0;
}
} // namespace

TEST_F (Rendu, ReponseImpulsionnelleEtCourbesDeDecroissance)
{
    for (const auto& [type, duree] : { std::pair { "Hall", 2.5 }, std::pair { "Room", 0.8 } })
    {
        const auto r = lancer ({ "--set", std::string ("type=") + type, "--set", "duree=" + std::to_string (duree),
                                 "--ir", "ir.wav", "--plot", "courbes.png", "--json", "--force" });
        ASSERT_EQ (r.code, 0) << r.erreurs;
        EXPECT_FALSE (dossier.getChildFile ("nimbra-demo.wav").exists()) << "pictures only, no render";
        const auto j = juce::JSON::parse (juce::String (r.sortie));

        auto l = ouvrir ("ir.wav");
        ASSERT_NE (l, nullptr);
        EXPECT_EQ (l->numChannels, 2u);
        EXPECT_EQ (l->sampleRate, 48000.0);
        const auto ir = lireTout (*l);
        EXPECT_TRUE (toutFini (ir));
        const double mesure = rt60Bande (ir, 48000.0, 1000.0);
        EXPECT_NEAR (mesure, duree, 0.1 * duree) << type;
        EXPECT_NEAR ((double) j["rt60"]["1000"], duree, 0.1 * duree) << type;

        const auto image = juce::ImageFileFormat::loadFrom (dossier.getChildFile ("courbes.png"));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_EQ (image.getHeight(), 720);
        // Not blank: many colours, and ink (text and curves) over a good share of the picture.
        std::set<juce::uint32> couleurs;
        int encre = 0;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
            {
                const auto c = image.getPixelAt (x, y);
                couleurs.insert (c.getARGB());
                encre += c.getBrightness() < 0.7f ? 1 : 0;
            }
        EXPECT_GT (couleurs.size(), 100u);
        EXPECT_GT (encre, 1000);
        // The seven bands in seven colours told apart with colour-blind eyes too.
        std::set<juce::uint32> toutes;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                toutes.insert (image.getPixelAt (x, y).getARGB() | 0xff000000u);
        for (const juce::uint32 bande :
             { 0xffd55e00u, 0xffe69f00u, 0xff009e73u, 0xff56b4e9u, 0xff0072b2u, 0xffcc79a7u, 0xff3a3a3au })
            EXPECT_TRUE (toutes.count (bande)) << std::hex << bande;

        // The numbers say how they are read off the curves, and the response has no Mix.
        EXPECT_EQ ((double) j["rt60_ajuste_jusqua_db"]["1000"], -35.0) << r.sortie;
    }
    // A large hall whose low bands decay more slowly than its tail: the response runs
    // on until every band's curve is drawn down to the plot's floor (-80 dB).
    {
        const auto r = lancer ({ "--set", "type=Hall", "--set", "duree=5.5", "--set", "taille=90", "--plot",
                                 "salle.png", "--json", "--force" });
        ASSERT_EQ (r.code, 0) << r.erreurs;
        const auto j = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
        for (const auto& [bande, fin] : j["courbes_jusqua_db"].getDynamicObject()->getProperties())
            EXPECT_LE ((double) fin, -80.0) << bande.toString() << " Hz : " << r.sortie;
        EXPECT_GT ((double) j["rt60"]["125"], 5.5) << r.sortie;
    }
    {
        const auto r = lancer ({ "--set", "type=Hall", "--ir", "ir.wav", "--force" });
        EXPECT_NE (r.sortie.find ("1,0 kHz  "), std::string::npos) << r.sortie;
        EXPECT_NE (r.sortie.find ("(T30 : droite ajustée de -5 à -35 dB)"), std::string::npos) << r.sortie;
        EXPECT_EQ (r.sortie.find (", mix "), std::string::npos) << r.sortie;
        EXPECT_NE (r.sortie.find ("réponse 100 % wet"), std::string::npos) << r.sortie;
    }

    // With an input the pictures follow the render, with that file's settings.
    juce::WavAudioFormat wav;
    ecrire (wav, "mono.wav", signal (1, 4410), 44100.0, 16);
    const auto r = lancer ({ "mono.wav", "--set", "duree=1.5", "--ir", "ir2.wav" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("mono.wav -> "), std::string::npos);
    EXPECT_NE (r.sortie.find ("RT60 par octave"), std::string::npos);
    auto l = ouvrir ("ir2.wav");
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->sampleRate, 44100.0);
}

TEST_F (Rendu, BarreDeProgressionSurUnTerminal)
{
    // Long enough for the bar to appear (it waits 0.4 s), run under a pseudo-terminal:
    // ten minutes of Hall, the costliest type, take a second and more to render even
    // on the fastest build of the engine (about 70 ns a frame); in 8-bit mono the file
    // stays under 30 MB.
    juce::WavAudioFormat wav;
    ecrire (wav, "long.wav", signal (1, 48000 * 600), 48000.0, 8);
    const auto tty = captures.getChildFile ("tty");
    const std::string commande = "cd " + guillemets (dossier.getFullPathName().toStdString()) + " && script -qec "
                                 + guillemets (guillemets (NIMBRA_RENDER) + " long.wav --set type=Hall") + " "
                                 + guillemets (tty.getFullPathName().toStdString()) + " > /dev/null < /dev/null";
    ASSERT_EQ (std::system (commande.c_str()), 0);
    const auto ecran = tty.loadFileAsString().toStdString();
    const auto cent = ecran.find ("] 100 %  terminé");
    ASSERT_NE (cent, std::string::npos) << ecran;
    EXPECT_NE (ecran.find ("reste 0:"), std::string::npos) << ecran;
    // The full bar is wiped (carriage return, spaces, carriage return) before the summary.
    const auto resume = ecran.find ("long.wav -> ");
    ASSERT_NE (resume, std::string::npos);
    EXPECT_LT (cent, resume);
    const auto effacement = ecran.rfind ("\r", resume - 1);
    EXPECT_GT (effacement, cent);
    EXPECT_EQ (ecran.find_first_not_of (' ', ecran.rfind ("\r", effacement - 1) + 1), effacement) << ecran;
}

TEST_F (Rendu, FormatsDeSortieEtDither)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "stereo.wav", signal (2, 9600), 48000.0, 24);
    struct Cas
    {
        std::vector<std::string> args;
        const char* fichier;
        const char* conteneur; // as libsndfile names it
        const char* codage;
    };
    const Cas cas[] = {
        { {}, "stereo-nimbra.wav", "WAV", "Signed 24 bit PCM" }, // the input's own format
        { { "-o", "a.flac" }, "a.flac", "FLAC", "Signed 24 bit PCM" },
        { { "-o", "b.aif", "--bits", "16" }, "b.aif", "AIFF", "Signed 16 bit PCM" },
        { { "--format", "caf", "-d", "caf" }, "caf/stereo-nimbra.caf", "CAF", "Signed 24 bit PCM" },
        { { "--bits", "32", "-o", "e.wav" }, "e.wav", "WAV", "32 bit float" },
        { { "--format", "WAV", "--bits", "24", "-o", "c.wave" }, "c.wave", "WAV", "Signed 24 bit PCM" },
        { { "--format", "flac", "--bits", "16", "-o", "d.flac" }, "d.flac", "FLAC", "Signed 16 bit PCM" },
    };
    for (const auto& c : cas)
    {
        auto args = c.args;
        args.insert (args.begin(), { "stereo.wav", "--json" });
        const auto r = lancer (args);
        ASSERT_EQ (r.code, 0) << c.fichier << " " << r.erreurs;
        const auto lecteur =
            rendu::audio::Lecteur::ouvrir (dossier.getChildFile (c.fichier).getFullPathName().toStdString());
        EXPECT_NE (lecteur->format().find (c.conteneur), std::string::npos) << lecteur->format();
        EXPECT_NE (lecteur->format().find (c.codage), std::string::npos) << lecteur->format();
        EXPECT_EQ (lecteur->trames(), (juce::int64) juce::JSON::parse (juce::String (r.sortie))["trames"]);
        EXPECT_EQ (lecteur->canaux(), 2);
    }

    // 16 bits: a tone of 0.4 step would round to silence; with TPDF dither it lives on in the noise.
    const int n = 48000;
    juce::AudioBuffer<float> faible (1, n);
    for (int i = 0; i < n; ++i)
        faible.setSample (
            0, i, 0.4f / 32767.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 48000.0));
    ecrire (wav, "faible.wav", faible, 48000.0, 32);
    const auto r = lancer ({ "faible.wav", "--bypass", "--bits", "16", "--no-tail", "-o", "faible16.wav", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_TRUE ((bool) juce::JSON::parse (juce::String (r.sortie))["dither"]);
    const auto b = lireTout (*ouvrir ("faible16.wav"));
    double correlation = 0.0, bruit = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double pas = b.getSample (0, i) * 32768.0;
        correlation += pas * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 48000.0);
        bruit += pas * pas;
        ASSERT_LE (std::abs (pas), 2.0) << i;
    }
    EXPECT_GT (bruit / n, 0.2);                    // noise, not silence
    EXPECT_LT (bruit / n, 1.0);                    // about half a step RMS
    EXPECT_NEAR (2.0 * correlation / n, 0.4, 0.1); // the tone's amplitude, recovered
}

// Without --link the renderer opens no connection, even with an analyser listening on
// its first port; with --link it greets it as the plug-in does in a host.
TEST_F (Rendu, LienSeulementSurDemande)
{
    const int port = portsLibres();
    ASSERT_NE (port, 0);
    juce::StreamingSocket ecoute;
    ASSERT_TRUE (ecoute.createListener (port, "127.0.0.1"));
    ::setenv ("ORVANEL_PORT_ESSAI", std::to_string (port).c_str(), 1);

    auto r = lancer ({ "-q", "-o", "sans.wav" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (ecoute.waitUntilReady (true, 0), 0) << "connexion ouverte sans --link";

    // A listener that never answers: the render waits for it, bounded, and says so.
    r = lancer ({ "-q", "-o", "avec.wav", "--link" });
    ::unsetenv ("ORVANEL_PORT_ESSAI");
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.erreurs.find ("--link : aucun analyseur n'a répondu en 2,5 s"), std::string::npos) << r.erreurs;
    ASSERT_EQ (ecoute.waitUntilReady (true, 1000), 1) << "aucune connexion avec --link";
    std::unique_ptr<juce::StreamingSocket> client (ecoute.waitForNextConnection());
    ASSERT_NE (client, nullptr);
    std::string recu (4096, '\0');
    const int n = client->read (recu.data(), (int) recu.size(), false);
    ASSERT_GT (n, 8);
    EXPECT_NE (recu.find ("bonjour"), std::string::npos) << recu;
}

// --link with an analyser started after the render: the render waits until the analyser
// has answered (it is found at the link's next scan), so that it shows there; the
// summary says it was linked.
TEST_F (Rendu, LienAttendLAnalyseur)
{
    const int port = portsLibres();
    ASSERT_NE (port, 0);
    ::setenv ("ORVANEL_PORT_ESSAI", std::to_string (port).c_str(), 1);
    const auto sortie = captures.getChildFile ("stdout");
    const int fd = ::open (sortie.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    const auto enfant = demarrer ({ "-o", "lie.wav", "--link" }, std::nullopt, fd);
    ::close (fd);
    ::unsetenv ("ORVANEL_PORT_ESSAI");

    // The render's first scan finds nobody; the analyser opens a moment later.
    ::usleep (300 * 1000);
    orvanel::moniteur::Moniteur analyseur ({});
    ASSERT_EQ (analyseur.ecouter (port), port);
    const int statut = attendre (enfant.pid, 20.0);
    ASSERT_TRUE (WIFEXITED (statut) && WEXITSTATUS (statut) == 0)
        << statut << " " << captures.getChildFile ("stderr").loadFileAsString();
    bool bonjour = false;
    for (const auto& m : analyseur.recus())
        bonjour = bonjour || m.message["type"] == "bonjour";
    EXPECT_TRUE (bonjour) << "le rendu a fini sans se montrer à l'analyseur";
    EXPECT_NE (sortie.loadFileAsString().indexOf ("  --link : " + juce::String::fromUTF8 ("relié à l'analyseur\n")), -1)
        << sortie.loadFileAsString();
    EXPECT_NE (captures.getChildFile ("stderr").loadFileAsString().indexOf (
                   juce::String::fromUTF8 ("--link : en attente de l'analyseur (2,5 s au plus)")),
               -1);
}

// The hostile audio files, each rendered with memory limited as on a small machine:
// rendered (with its warnings) or refused in one line, never a crash, never more
// than the file holds, never a non-finite sample written.
TEST_F (Rendu, FichiersHostilesSousMemoireLimitee)
{
    for (const auto& f : durcir::hostiles::tous())
    {
        SCOPED_TRACE (f.nom);
        // Written byte for byte under its own name, so the extension and the content reach the
        // renderer as the hostile set defines them.
        dossier.getChildFile (juce::String (f.nom)).replaceWithData (f.octets.data(), f.octets.size());
        // ulimit -v counts KiB, so this is a little under 3 GB of address space. A header claiming
        // 2^40 frames cannot be given a buffer of that size, so memory has to follow what the file
        // really holds.
        const auto r = lancer ({ f.nom, "-o", "sortie.wav", "--force", "-q" }, "ulimit -v 3000000");
        // 0 is a render and 1 a clean refusal; a process stopped by a signal comes back as -1 and
        // fails here.
        ASSERT_TRUE (r.code == 0 || r.code == 1) << "code " << r.code << " : " << r.erreurs;
        EXPECT_EQ (r.sortie, "");
        const auto sortie = dossier.getChildFile ("sortie.wav");
        if (! f.lisible)
        {
            EXPECT_EQ (r.code, 1);
            EXPECT_EQ (r.erreurs.rfind ("nimbra-render: ", 0), 0u) << r.erreurs;
            EXPECT_EQ (r.erreurs.find ('\n'), r.erreurs.size() - 1) << r.erreurs;
            // Meaningful because each successful pass deletes sortie.wav at its end; otherwise
            // this could find the previous file's output.
            EXPECT_FALSE (sortie.exists());
            continue;
        }
        ASSERT_EQ (r.code, 0) << r.erreurs;
        auto l = ouvrir ("sortie.wav");
        ASSERT_NE (l, nullptr);
        // The file's frames and the default tail (Plate, 1.8 s, 20 ms), nothing more.
        EXPECT_EQ (l->lengthInSamples, tramesAvecQueue (f.trames, l->sampleRate, 1.8, 0.8, 20.0));
        EXPECT_TRUE (toutFini (lireTout (*l)));
        // Clears the way for the next file's check that a refusal leaves no output.
        sortie.deleteFile();
    }
}

// The factory presets by name: listed, applied before --set, an unknown name refused.
TEST_F (Rendu, PrereglagesDUsine)
{
    auto r = lancer ({ "--list-presets", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto liste = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    ASSERT_EQ (liste.size(), 12);
    EXPECT_EQ (liste[0]["nom"].toString(), juce::String::fromUTF8 ("Petite pièce batterie"));

    r = lancer ({ "--preset", "voix RAP", "--set", "mix=50", "--list-params", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto params = juce::JSON::parse (juce::String (r.sortie))["parametres"];
    std::map<juce::String, double> valeurs;
    for (int i = 0; i < params.size(); ++i)
        valeurs[params[i]["id"].toString()] = (double) params[i]["valeur"];
    EXPECT_EQ (valeurs["type"], 3.0);
    EXPECT_EQ (valeurs["synchro"], 4.0);
    EXPECT_NEAR (valeurs["duree"], 0.9, 1e-5);
    EXPECT_EQ (valeurs["ducking"], 40.0);
    EXPECT_EQ (valeurs["mix"], 50.0) << "--set comes after the preset";

    // The summary names the preset picked (and what was typed after a forgiving match)
    // and every source of the settings, in the order they were applied.
    juce::WavAudioFormat wav;
    ecrire (wav, "voix.wav", signal (1, 4800), 48000.0, 16);
    struct Confirme
    {
        std::vector<std::string> args;
        std::string ligne;
        juce::var prereglage;
    };
    const Confirme confirmes[] = {
        { {}, "  réglages par défaut\n", {} },
        { { "--preset", "Voix rap" }, "  réglages : préréglage « Voix rap »\n", "Voix rap" },
        { { "--preset", "piano", "--set", "mix=40" },
          "  réglages : préréglage « Piano de concert » (pour « piano »), puis --set\n",
          "Piano de concert" },
        { { "--preset", "retour d'effet", "--auto" },
          "  réglages : préréglage « Retour d'effet » (pour « retour d'effet »), puis Auto\n",
          "Retour d'effet" },
        { { "--preset", "PIANO", "--auto", "--dry-run", "--set", "taille=20" },
          "  réglages : préréglage « Piano de concert » (pour « PIANO »), puis Auto, puis --set\n",
          "Piano de concert" },
    };
    for (const auto& c : confirmes)
    {
        auto args = c.args;
        args.insert (args.begin(), { "voix.wav", "--force", "--no-tail" });
        r = lancer (args);
        ASSERT_EQ (r.code, 0) << r.erreurs;
        EXPECT_NE (r.sortie.find (c.ligne), std::string::npos) << r.sortie;
        args.push_back ("--json");
        const auto j = juce::JSON::parse (juce::String::fromUTF8 (lancer (args).sortie.c_str()));
        EXPECT_EQ (j["prereglage"], c.prereglage) << r.sortie;
        EXPECT_EQ (j["source_reglages"].toString(), juce::String::fromUTF8 (c.ligne.c_str()).trim());
    }

    r = lancer ({ "--preset", "Cathédrale", "--list-params" });
    EXPECT_EQ (r.code, 1);
    EXPECT_NE (r.erreurs.find ("préréglage inconnu"), std::string::npos) << r.erreurs;
    EXPECT_NE (r.erreurs.find ("--list-presets"), std::string::npos) << r.erreurs;
}

// User presets: --save-preset writes the settings (after --preset and --set) as a file
// of the user folder, refuses bad names and factory names, replaces only with --force;
// --list-presets marks factory and user presets and names a file it cannot read;
// --preset finds a user preset as people type it; "Retour d'effet" switches 100 % Wet
// on, a user's preset leaves it as it is (even one saved with it on).
TEST_F (Rendu, PrereglagesPersonnels)
{
    auto r = lancer ({ "--preset", "Retour d'effet", "--set", "mix=40", "--save-preset", "Mon bus" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto fichier = donnees.getChildFile ("Nimbra/Mon bus.xml");
    ASSERT_TRUE (fichier.existsAsFile()) << r.erreurs;
    EXPECT_TRUE (fichier.loadFileAsString().contains ("<PARAM id=\"mix\" value=\"40")) << fichier.loadFileAsString();
    EXPECT_TRUE (fichier.loadFileAsString().contains ("<PARAM id=\"toutwet\" value=\"1"))
        << "the bus preset switched Wet on";
    EXPECT_TRUE (dossier.findChildFiles (juce::File::findFiles, false).isEmpty()) << "nothing rendered";

    struct Cas
    {
        std::vector<std::string> args;
        const char* erreur;
    };
    const Cas refus[] = {
        { { "--save-preset", "Mon bus" }, "--force" },
        { { "--save-preset", "a/b" }, "« / »" },
        { { "--save-preset", "../dehors" }, "« / »" },
        { { "--save-preset", "x..y" }, "« .. »" },
        { { "--save-preset", "voix RAP" }, "préréglage d'usine" },
        { { "--save-preset", "" }, "nom vide" },
        { { "a.wav", "b.wav", "--save-preset", "X" }, "un seul fichier" },
    };
    for (const auto& c : refus)
    {
        r = lancer (c.args);
        EXPECT_NE (r.code, 0) << c.erreur;
        EXPECT_NE (r.erreurs.find (c.erreur), std::string::npos) << r.erreurs;
    }
    EXPECT_FALSE (donnees.getChildFile ("dehors.xml").exists());
    r = lancer ({ "--set", "mix=55", "--save-preset", "Mon bus", "--force", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (r.erreurs, "");
    EXPECT_TRUE (fichier.loadFileAsString().contains ("<PARAM id=\"mix\" value=\"55")) << "replaced";

    donnees.getChildFile ("Nimbra/Casse.xml").replaceWithText ("<NIMBRA><PARAM");
    r = lancer ({ "--list-presets" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (r.sortie.rfind ("usine  Petite pièce batterie — ", 0), 0u) << r.sortie;
    EXPECT_NE (r.sortie.find ("\nperso  Mon bus — "), std::string::npos) << r.sortie;
    EXPECT_NE (r.erreurs.find ("« Casse.xml »"), std::string::npos) << r.erreurs;
    r = lancer ({ "--list-presets", "--json" });
    const auto liste = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    ASSERT_EQ (liste.size(), 13);
    EXPECT_EQ (liste[0]["origine"].toString(), "usine");
    EXPECT_EQ (liste[12]["origine"].toString(), "perso");
    EXPECT_EQ (liste[12]["nom"].toString(), "Mon bus");

    // Loaded by a name typed loosely; --set comes after it.
    r = lancer ({ "--set", "toutwet=on", "--preset", "MON-BUS", "--list-params", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto params = juce::JSON::parse (juce::String (r.sortie))["parametres"];
    std::map<juce::String, double> valeurs;
    for (int i = 0; i < params.size(); ++i)
        valeurs[params[i]["id"].toString()] = (double) params[i]["valeur"];
    EXPECT_EQ (valeurs["mix"], 55.0);
    EXPECT_EQ (valeurs["toutwet"], 1.0);
    // The summary names it as the user's.
    r = lancer ({ "--preset", "MON-BUS", "--no-tail", "-o", "bus.wav" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("  réglages : préréglage personnel « Mon bus » (pour « MON-BUS »)\n"), std::string::npos)
        << r.sortie;
    const auto toutwet = [&] (std::vector<std::string> args)
    {
        args.insert (args.end(), { "--list-params", "--json" });
        r = lancer (args);
        EXPECT_EQ (r.code, 0) << r.erreurs;
        const auto p = juce::JSON::parse (juce::String (r.sortie))["parametres"][10];
        EXPECT_EQ (p["id"].toString(), "toutwet");
        return (double) p["valeur"];
    };
    EXPECT_EQ (toutwet ({ "--preset", "MON-BUS" }), 0.0) << "saved on, the user's preset still leaves it";
    EXPECT_EQ (toutwet ({ "--preset", "Retour d'effet" }), 1.0) << "the bus preset switches 100 % Wet on";
    EXPECT_EQ (toutwet ({ "--preset", "Voix rap" }), 0.0);
}

// Preset file names made by hand cannot garble or imitate the listing: a name with a
// line break or that is not UTF-8 is left out and named, escaped, on stderr; every line
// is one preset; JSON paths are the files'. Saving never follows or replaces a link
// without --force, refuses a name that is not UTF-8 as such, and of two saves of one
// name started together exactly one succeeds.
TEST_F (Rendu, PrereglagesNomsPiegesLiensEtConcurrence)
{
    auto r = lancer ({ "--save-preset", "Bon", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto nimbra = donnees.getChildFile ("Nimbra");
    const auto bon = nimbra.getChildFile ("Bon.xml").getFullPathName().toStdString();
    const auto dans = [&] (const std::string& nom) { return nimbra.getFullPathName().toStdString() + "/" + nom; };
    for (const std::string nom :
         { "nl\nusine  Piano de concert \xE2\x80\x94 faux.xml", "Caf\xE9.xml", "r\xE2\x80\xAEusine.xml" })
        ASSERT_EQ (std::system (("cp " + guillemets (bon) + " " + guillemets (dans (nom))).c_str()), 0);

    r = lancer ({ "--list-presets" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto lignes = juce::StringArray::fromLines (juce::String::fromUTF8 (r.sortie.c_str()).trimEnd());
    EXPECT_EQ (lignes.size(), 13) << r.sortie;
    for (const auto& l : lignes)
        EXPECT_TRUE (l.startsWith ("usine  ") || l.startsWith ("perso  ")) << l;
    EXPECT_EQ (lignes[12], juce::String::fromUTF8 ("perso  Bon \xE2\x80\x94 ") + juce::String (bon));
    for (const char* attendu :
         { "\u00ab nl\\nusine  Piano de concert \u2014 faux.xml \u00bb : son nom contient",
           "\u00ab Caf\\xE9.xml \u00bb : son nom n'est pas de l'UTF-8 valide", "\u00ab r\\u{202E}usine.xml \u00bb" })
        EXPECT_NE (r.erreurs.find (juce::CharPointer_UTF8 (attendu)), std::string::npos) << attendu << "\n"
                                                                                         << r.erreurs;
    r = lancer ({ "--list-presets", "--json" });
    const auto liste = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    ASSERT_EQ (liste.size(), 13) << r.sortie;
    EXPECT_EQ (liste[12]["fichier"].toString(), juce::String (bon));

    r = lancer ({ "--save-preset", "Caf\xE9" });
    EXPECT_EQ (r.code, 1);
    EXPECT_NE (r.erreurs.find ("Caf\\xE9 \xC2\xBB n'est pas de l'UTF-8 valide"), std::string::npos) << r.erreurs;

    // Links: a loop, one to nowhere, one to a file of someone else's.
    const auto victime = dossier.getParentDirectory().getChildFile ("victime");
    ASSERT_TRUE (victime.replaceWithText ("intact"));
    ASSERT_EQ (::symlink ("boucle.xml", dans ("boucle.xml").c_str()), 0);
    ASSERT_EQ (::symlink (dans ("nulle-part").c_str(), dans ("pendant.xml").c_str()), 0);
    ASSERT_EQ (::symlink (victime.getFullPathName().toRawUTF8(), dans ("lien.xml").c_str()), 0);
    for (const char* nom : { "boucle", "pendant", "lien" })
    {
        r = lancer ({ "--save-preset", nom });
        EXPECT_EQ (r.code, 1) << nom;
        EXPECT_NE (r.erreurs.find ("existe d\xC3\xA9j\xC3\xA0"), std::string::npos) << nom << ": " << r.erreurs;
        EXPECT_TRUE (juce::File (dans (std::string (nom) + ".xml")).isSymbolicLink()) << nom;
    }
    EXPECT_FALSE (juce::File (dans ("nulle-part")).exists());
    r = lancer ({ "--save-preset", "lien", "--force", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (victime.loadFileAsString(), "intact") << "the link is replaced, not followed";
    EXPECT_FALSE (juce::File (dans ("lien.xml")).isSymbolicLink());

    // Two saves of one name at once, without --force.
    const auto ici = guillemets (dossier.getFullPathName().toStdString());
    const auto programme = guillemets (NIMBRA_RENDER);
    for (int essai = 0; essai < 10; ++essai)
    {
        std::string commande = "cd " + ici + " && for i in 1 2; do (" + programme
                               + " --save-preset Duo > /dev/null 2> e$i; echo $? > c$i) & done; wait";
        ASSERT_EQ (std::system (commande.c_str()), 0);
        const auto code = [&] (int i)
        { return dossier.getChildFile ("c" + juce::String (i)).loadFileAsString().trim(); };
        const auto erreurs =
            dossier.getChildFile ("e1").loadFileAsString() + dossier.getChildFile ("e2").loadFileAsString();
        EXPECT_EQ (code (1) + code (2), code (1) == "0" ? "01" : "10") << essai << ": " << erreurs;
        EXPECT_TRUE (erreurs.contains (juce::CharPointer_UTF8 ("\u00bb existe d\u00e9j\u00e0")))
            << essai << ": " << erreurs;
        ASSERT_TRUE (juce::File (dans ("Duo.xml")).deleteFile());
    }
    EXPECT_TRUE (nimbra.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no temporary file left";
}

// Every file written is checked against every input and every other output, whatever
// the spelling (another path, a symbolic or hard link, a file not yet there), before
// any audio is processed; only regular files are replaced, and folders that cannot take
// a new file are found up front.
TEST_F (Rendu, SortiesNiEcraseesNiEcrasantes)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "stereo.wav", signal (2, 4800), 48000.0, 24);
    ecrire (wav, "autre.wav", signal (1, 4800), 48000.0, 16);
    ASSERT_EQ (lancer ({ "--list-params", "--state-out", "etat.wav" }).code, 0); // a real state, named like audio
    ASSERT_TRUE (dossier.getChildFile ("etat.wav").copyFileTo (dossier.getChildFile ("autre-nimbra.wav")));
    ASSERT_TRUE (dossier.getChildFile ("sous").createDirectory());
    const auto ici = dossier.getFullPathName().toStdString() + "/";
    ASSERT_EQ (::link ((ici + "etat.wav").c_str(), (ici + "dur.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("etat.wav", (ici + "lien-etat").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/null", (ici + "nul.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("boucle.wav", (ici + "boucle.wav").c_str()), 0);
    ASSERT_EQ (::mkfifo ((ici + "tube.wav").c_str(), 0644), 0);

    refuser ({
        { { "stereo.wav", "-o", "x.wav", "--ir", "x.wav" },
          "la sortie et la réponse impulsionnelle sont le même fichier" },
        { { "stereo.wav", "-o", "x.wav", "--ir", "sous/../x.wav" },
          "la sortie et la réponse impulsionnelle sont le même fichier" },
        { { "stereo.wav", "--ir", "p.wav", "--state-out", "p.wav" },
          "le fichier d'état et la réponse impulsionnelle sont le même fichier" },
        { { "stereo.wav", "--plot", "q.png", "--state-out", "q.png" },
          "le fichier d'état et le graphique sont le même fichier" },
        { { "stereo.wav", "-o", "etat.wav", "--force", "--state-in", "etat.wav" },
          "la sortie remplacerait le fichier d'état lu (--state-in)" },
        { { "stereo.wav", "-o", "dur.wav", "--force", "--state-in", "etat.wav" },
          "la sortie remplacerait le fichier d'état lu (--state-in)" },
        { { "stereo.wav", "--state-out", "lien-etat", "--force", "--state-in", "etat.wav" },
          "le fichier d'état remplacerait le fichier d'état lu" },
        { { "stereo.wav", "autre.wav", "-d", ".", "--state-in", "autre-nimbra.wav" },
          "la sortie remplacerait le fichier d'état lu" },
        { { "stereo.wav", "-o", "tube.wav", "--force" }, "la sortie est un tube nommé, pas un fichier ordinaire" },
        { { "stereo.wav", "-o", "nul.wav", "--force" }, "la sortie est un périphérique, pas un fichier ordinaire" },
        { { "stereo.wav", "--state-out", "sous", "--force" }, "le fichier d'état est un dossier" },
        { { "stereo.wav", "-o", "boucle.wav", "--force" },
          "écriture impossible pour la sortie (boucle de liens symboliques)" },
        { { "stereo.wav", "--ir", "/proc/ir.wav" }, "écriture impossible pour la réponse impulsionnelle dans /proc" },
        { { "stereo.wav", "--plot", "/proc/c.png" }, "écriture impossible pour le graphique dans /proc" },
        { { "stereo.wav", "-o", "absent/" }, "dossier introuvable pour la sortie" },
    });
}

// -o naming a folder (ending in "/", or an existing one) writes the default name in it.
TEST_F (Rendu, SortieDansUnDossier)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "stereo.wav", signal (2, 4800), 48000.0, 24);
    ASSERT_TRUE (dossier.getChildFile ("sous").createDirectory());

    // The final slash marks a folder, and the output takes the default name inside it.
    auto r = lancer ({ "stereo.wav", "-o", "sous/", "--no-tail", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (ouvrir ("sous/stereo-nimbra.wav"), nullptr);
    // Here there is no slash: the folder is recognised because it exists. The extension of the
    // default name follows --format.
    r = lancer ({ "stereo.wav", "-o", "sous", "--format", "flac", "--no-tail", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (ouvrir ("sous/stereo-nimbra.flac"), nullptr);
    // Looks through subfolders too, so a temporary file left in "sous" would be found.
    EXPECT_EQ (temporaires(), juce::StringArray());
}

// Under a file size limit (ulimit -f, in KiB) a write fails instead of killing the
// process: the file that does not fit is reported, its temporary file removed, and
// the rest of the batch is rendered.
TEST_F (Rendu, LimiteDeTailleAtteinte)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "petit1.wav", signal (1, 4800), 48000.0, 16);
    ecrire (wav, "grand.wav", signal (2, 96000), 48000.0, 16); // 750 KiB once rendered
    ecrire (wav, "petit2.wav", signal (1, 4800), 48000.0, 16);

    auto r = lancer ({ "petit1.wav", "grand.wav", "petit2.wav", "-d", "rendus", "--no-tail", "--jobs", "1" },
                     "ulimit -f 200");
    EXPECT_EQ (r.code, 1);
    EXPECT_NE (r.erreurs.find ("nimbra-render: grand.wav : écriture interrompue pour la sortie : disque/limite de "
                               "taille atteinte (fichier trop grand) : "),
               std::string::npos)
        << r.erreurs;
    EXPECT_NE (ouvrir ("rendus/petit1-nimbra.wav"), nullptr);
    EXPECT_NE (ouvrir ("rendus/petit2-nimbra.wav"), nullptr);
    EXPECT_FALSE (dossier.getChildFile ("rendus/grand-nimbra.wav").exists());
    EXPECT_NE (r.sortie.find ("lot : 3 fichiers, 2 rendus, 1 en échec"), std::string::npos) << r.sortie;

    // The impulse response (about 850 KiB) does not fit either.
    r = lancer ({ "petit1.wav", "--no-tail", "--ir", "ir.wav", "-q" }, "ulimit -f 200");
    EXPECT_EQ (r.code, 1);
    EXPECT_NE (
        r.erreurs.find ("écriture interrompue pour la réponse impulsionnelle : disque/limite de taille atteinte"),
        std::string::npos)
        << r.erreurs;
    EXPECT_FALSE (dossier.getChildFile ("ir.wav").exists());
    EXPECT_EQ (temporaires(), juce::StringArray());
}

// A standard output whose reader has gone (a pipe closed before the first summary, or
// `| head -1`) stops no render: every file of the batch is written, no temporary file
// is left, and the end says that the summaries were lost.
TEST_F (Rendu, SortieStandardFermee)
{
    juce::WavAudioFormat wav;
    std::vector<std::string> args;
    for (int i = 0; i < 8; ++i)
    {
        const auto nom = "f" + std::to_string (i) + ".wav";
        ecrire (wav, nom, signal (1, 4800), 48000.0, 16);
        args.push_back (nom);
    }
    for (const char* option : { "-d", "rendus", "--no-tail", "--jobs", "2" })
        args.push_back (option);

    int tube[2];
    ASSERT_EQ (::pipe (tube), 0);
    ::close (tube[0]); // nobody will ever read
    const auto erreurs = captures.getChildFile ("stderr").getFullPathName().toStdString();
    const pid_t enfant = ::fork();
    ASSERT_GE (enfant, 0);
    if (enfant == 0)
    {
        std::vector<const char*> argv { NIMBRA_RENDER };
        for (const auto& a : args)
            argv.push_back (a.c_str());
        argv.push_back (nullptr);
        const int err = ::open (erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir (dossier.getFullPathName().toRawUTF8()) != 0 || err < 0 || ::dup2 (tube[1], 1) < 0
            || ::dup2 (err, 2) < 0)
            ::_exit (127);
        ::execv (NIMBRA_RENDER, const_cast<char* const*> (argv.data()));
        ::_exit (127);
    }
    ::close (tube[1]);
    int statut = 0;
    ASSERT_EQ (::waitpid (enfant, &statut, 0), enfant);
    ASSERT_TRUE (WIFEXITED (statut)) << "signal " << (WIFSIGNALED (statut) ? WTERMSIG (statut) : 0);
    EXPECT_EQ (WEXITSTATUS (statut), 1);
    const auto texte = captures.getChildFile ("stderr").loadFileAsString().toStdString();
    EXPECT_EQ (texte, "nimbra-render: sortie standard : sortie fermée\n");
    for (int i = 0; i < 8; ++i)
        EXPECT_NE (ouvrir ("rendus/f" + juce::String (i) + "-nimbra.wav"), nullptr) << i;
    EXPECT_EQ (temporaires(), juce::StringArray());

    std::string commande =
        "cd " + guillemets (dossier.getFullPathName().toStdString()) + " && " + guillemets (NIMBRA_RENDER);
    for (const auto& a : args)
        commande += " " + guillemets (a);
    commande += " --force 2>/dev/null | head -1 > /dev/null";
    ASSERT_TRUE (dossier.getChildFile ("rendus").deleteRecursively());
    ASSERT_EQ (std::system (commande.c_str()), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE (ouvrir ("rendus/f" + juce::String (i) + "-nimbra.wav"), nullptr) << i;
    EXPECT_EQ (temporaires(), juce::StringArray());
}

// Names keep their bytes (a Latin-1 name is rendered, its output named after it);
// messages quote at most about 80 characters of what they were given; a loop of
// symbolic links is said to be one.
TEST_F (Rendu, NomsOctetsMessagesCourtsBouclesDeLiens)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "cafe.wav", signal (2, 4800), 48000.0, 24);
    ecrire (wav, "autre.wav", signal (1, 4800), 48000.0, 16);
    const auto ici = dossier.getFullPathName().toStdString() + "/";
    // The byte E9 alone is "é" in Latin-1 but not valid UTF-8. The file is created under a plain
    // name and renamed through the system call, which takes bytes as they are.
    ASSERT_EQ (::rename ((ici + "cafe.wav").c_str(), (ici + "caf\xe9.wav").c_str()), 0);

    auto r = lancer ({ "caf\xe9.wav", "autre.wav", "--no-tail", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    // Checked with access(), since a juce::String would not carry the lone byte unchanged.
    EXPECT_EQ (::access ((ici + "caf\xe9-nimbra.wav").c_str(), F_OK), 0);
    const auto j = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    ASSERT_EQ (j.size(), 2) << r.sortie;
    // JSON must be valid text, so the byte is shown as the four characters \xE9 while the file on
    // disk keeps the byte itself.
    EXPECT_EQ (j[0]["sortie"].toString(), juce::String (ici + "caf\\xE9-nimbra.wav"));

    // A state file whose name is not UTF-8 is read under its own bytes.
    r = lancer ({ "autre.wav", "--force", "--no-tail", "--set", "mix=70", "--state-out", "r\xe9glages.etat" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    r = lancer ({ "--state-in", "r\xe9glages.etat", "--list-params" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    // Any value other than the default would do here: 70 shows that the state just written was the
    // one read.
    EXPECT_NE (r.sortie.find ("valeur 70 %"), std::string::npos) << r.sortie;

    // Long enough to flood a message, yet under Linux's limit of 131072 bytes for one argument.
    // system() passes the whole command line as a single argument, so the folder paths have to fit
    // in as well.
    const std::string long_ (120000, 'a');
    for (const auto& args : std::vector<std::vector<std::string>> {
             { "autre.wav", "--force", "--set", "mix=" + long_ },
             { "autre.wav", "--force", "--set", long_ + "=3" },
             { "autre.wav", "--force", "--preset", long_ },
             { "--" + long_ },
             { long_ + ".wav" },
             { "autre.wav", "-o", long_ + ".wav" },
         })
    {
        r = lancer (args);
        EXPECT_NE (r.code, 0);
        // The limit is in bytes and covers the entire message. The "…" checked next shows that the
        // text was shortened and not simply dropped.
        EXPECT_LT (r.erreurs.size(), 400u) << r.erreurs.substr (0, 400);
        EXPECT_NE (r.erreurs.find ("…"), std::string::npos) << r.erreurs;
    }

    ASSERT_EQ (::symlink ("boucle.wav", (ici + "boucle.wav").c_str()), 0);
    // The loop is reported for inputs too, in words that separate it from a missing file.
    refuser ({
        { { "boucle.wav" }, "lecture impossible (boucle de liens symboliques) : " },
        { { "autre.wav", "--state-in", "boucle.wav" }, "fichier d'état illisible (boucle de liens symboliques) : " },
    });
}

// An integer output that clips says so (how many samples, the peak, what to do) in the
// summary, on standard error and in the JSON warnings; a float output keeps everything.
TEST_F (Rendu, EcretageEntierSignale)
{
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> boucle (2, 96000); // a 200 Hz loop at -0.1 dBFS
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < boucle.getNumSamples(); ++i)
            boucle.setSample (c, i, 0.989f * std::sin (2.0f * 3.14159265f * 200.0f * (float) i / 48000.0f));
    ecrire (wav, "fort.wav", boucle, 48000.0, 24);
    // A steady loud tone, fully wet with an 8 s decay, lets the reverb build up above full scale.
    // The runs below change just the depth, the output name and the form of the report.
    const std::vector<std::string> fort { "fort.wav", "--set", "mix=100", "--set", "duree=8", "--force" };

    auto args = fort;
    args.insert (args.end(), { "--bits", "16", "-o", "f16.wav", "--json" });
    auto r = lancer (args);
    ASSERT_EQ (r.code, 0) << r.erreurs;
    auto j = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    EXPECT_GT ((juce::int64) j["echantillons_ecretes"], 0);
    // The clipped samples are summed up in one warning.
    ASSERT_EQ (j["avertissements"].size(), 1) << r.sortie;
    EXPECT_TRUE (j["avertissements"][0].toString().contains (juce::String::fromUTF8 ("écrêtés en 16 bits (crête ")));
    // The advice goes to stderr even with --json, so someone who sends the JSON to a file still
    // sees it.
    EXPECT_NE (r.erreurs.find ("--bits 32"), std::string::npos) << r.erreurs;

    args = fort;
    args.insert (args.end(), { "--bits", "24", "-o", "f24.wav" });
    r = lancer (args);
    // In text mode the warning is part of the summary on stdout.
    EXPECT_NE (r.sortie.find ("avertissement : "), std::string::npos) << r.sortie;

    args = fort;
    args.insert (args.end(), { "--bits", "32", "-o", "f32.wav", "--json" });
    r = lancer (args);
    j = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    // Float samples can go above 1.0, so the same loud signal loses nothing: the count is zero and
    // no warning is given.
    EXPECT_EQ ((juce::int64) j["echantillons_ecretes"], 0);
    EXPECT_EQ (j["avertissements"].size(), 0) << r.sortie;
}

// A mono input stays mono, or goes through the stereo layout with --stereo, where
// Width then acts: a wide field at 100 %, the same signal on both sides at 0 %.
TEST_F (Rendu, MonoEnStereo)
{
    juce::WavAudioFormat wav;
    ecrire (wav, "voix.wav", signal (1, 24000), 48000.0, 24);
    struct Cas
    {
        std::vector<std::string> args;
        int canaux;
        bool cotesDifferents;
    };
    const Cas cas[] = {
        { { "-o", "mono.wav" }, 1, false },
        { { "--stereo", "-o", "large.wav" }, 2, true },
        { { "--stereo", "--set", "largeur=0", "-o", "etroit.wav" }, 2, false },
    };
    for (const auto& c : cas)
    {
        auto args = c.args;
        args.insert (args.begin(), { "voix.wav", "--set", "mix=100", "--json" });
        const auto r = lancer (args);
        ASSERT_EQ (r.code, 0) << r.erreurs;
        EXPECT_EQ ((bool) juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()))["mono_en_stereo"],
                   c.canaux == 2);
        args.erase (std::find (args.begin(), args.end(), "--json"));
        args.push_back ("--force");
        const auto texte = lancer (args).sortie;
        EXPECT_EQ (texte.find ("Hz, mono rendu en stéréo, WAV") != std::string::npos, c.canaux == 2) << texte;
        const auto lecteur = rendu::audio::Lecteur::ouvrir (
            dossier.getChildFile (juce::String (c.args.back())).getFullPathName().toStdString());
        ASSERT_EQ (lecteur->canaux(), c.canaux) << c.args.back();
        if (c.canaux == 1)
            continue;
        const int n = (int) lecteur->trames();
        std::vector<float> g ((size_t) n), d ((size_t) n);
        float* canaux[] = { g.data(), d.data() };
        ASSERT_TRUE (lecteur->lire (canaux, 0, n));
        double ecart = 0.0, energie = 0.0;
        for (int i = 0; i < n; ++i)
        {
            ecart += (g[(size_t) i] - d[(size_t) i]) * (g[(size_t) i] - d[(size_t) i]);
            energie += g[(size_t) i] * g[(size_t) i];
        }
        ASSERT_GT (energie, 0.0);
        EXPECT_EQ (ecart / energie > 0.1, c.cotesDifferents) << c.args.back() << " : " << ecart / energie;
    }
}

// Pipes: "-" reads standard input, "-o -" writes a WAV stream to standard output and
// every message goes to standard error. The input's sample format is kept (16 bits).
TEST_F (Rendu, EntreeEtSortieStandard)
{
    juce::FlacAudioFormat flac;
    ecrire (flac, "voix.flac", signal (1, 22050), 44100.0, 16);
    const auto ici = guillemets (dossier.getFullPathName().toStdString());
    // A temporary folder of the test's own, so that what the child leaves there is its own.
    const auto tmp = dossier.getParentDirectory().getChildFile ("tmp");
    ASSERT_TRUE (tmp.createDirectory());
    const auto commande = "cd " + ici + " && cat voix.flac | TMPDIR=" + guillemets (tmp.getFullPathName().toStdString())
                          + " " + guillemets (NIMBRA_RENDER) + " - -o - --stereo --json > flux.wav 2> messages.txt";
    ASSERT_EQ (std::system (commande.c_str()), 0) << dossier.getChildFile ("messages.txt").loadFileAsString();

    const auto flux = dossier.getChildFile ("flux.wav");
    juce::MemoryBlock debut;
    flux.loadFileAsData (debut);
    ASSERT_GT (debut.getSize(), 44u);
    EXPECT_EQ (std::string (static_cast<const char*> (debut.getData()), 4), "RIFF");
    const auto lecteur = rendu::audio::Lecteur::ouvrir (flux.getFullPathName().toStdString());
    EXPECT_NE (lecteur->format().find ("Signed 16 bit PCM"), std::string::npos) << lecteur->format();
    EXPECT_EQ (lecteur->canaux(), 2);
    const auto j = juce::JSON::parse (dossier.getChildFile ("messages.txt").loadFileAsString());
    EXPECT_EQ (j["sortie"].toString(), "-");
    EXPECT_EQ ((juce::int64) j["trames"], lecteur->trames());
    EXPECT_EQ (j["avertissements"].size(), 0); // a stream's header gives no length: not a fault
    const auto reste = tmp.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    EXPECT_TRUE (reste.isEmpty()) << reste[0].getFullPathName();
}

// "-o -" goes through no name another process could guess or plant: a link set up in
// the temporary folder under any name this process might use (its pid) is never
// followed, even with --force; and SIGINT or SIGTERM while the audio is being copied to
// a reader that has stalled leaves nothing behind.
TEST_F (Rendu, SortieStandardSansNomNiReste)
{
    const auto victime = dossier.getParentDirectory().getChildFile ("victime");
    ASSERT_TRUE (victime.replaceWithText ("intact"));
    const auto sortie = captures.getChildFile ("flux.wav");
    const int fd = ::open (sortie.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    const auto tmp = dossier.getParentDirectory().getChildFile ("tmp").getFullPathName().toStdString();
    const auto e =
        demarrer ({ "-o", "-", "--force", "-q" }, std::nullopt, fd,
                  [&] (pid_t pid)
                  {
                      for (const char* ext : { "wav", "flac" })
                          (void) ! ::symlink (victime.getFullPathName().toRawUTF8(),
                                              (tmp + "/nimbra-render-" + std::to_string (pid) + "." + ext).c_str());
                  });
    ::close (fd);
    const int statut = attendre (e.pid, 120.0);
    ASSERT_TRUE (WIFEXITED (statut) && WEXITSTATUS (statut) == 0)
        << statut << " " << captures.getChildFile ("stderr").loadFileAsString();
    EXPECT_EQ (victime.loadFileAsString(), "intact");
    EXPECT_TRUE (sortie.loadFileAsString().startsWith ("RIFF"));
    EXPECT_EQ (e.tmp.findChildFiles (juce::File::findFiles, true, ".*").size(), 0);
    EXPECT_EQ (e.tmp.findChildFiles (juce::File::findFiles, true, "*").size(), 2) << "the two planted links only";
    ASSERT_TRUE (e.tmp.deleteRecursively());

    for (const int signal : { SIGINT, SIGTERM })
    {
        int tube[2];
        ASSERT_EQ (::pipe2 (tube, O_CLOEXEC), 0);
        auto enfant = demarrer ({ "-o", "-", "-q" }, std::nullopt, tube[1]);
        ::close (tube[1]);
        // Audio in the pipe: the copy has begun, and stalls once the pipe is full.
        pollfd attente { tube[0], POLLIN, 0 };
        EXPECT_EQ (::poll (&attente, 1, 120000), 1) << "nothing came through the pipe";
        ::kill (enfant.pid, signal);
        const int s = attendre (enfant.pid, 30.0);
        ::close (tube[0]);
        EXPECT_TRUE (WIFSIGNALED (s) && WTERMSIG (s) == signal) << signal << " " << s;
        const auto reste = enfant.tmp.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        EXPECT_TRUE (reste.isEmpty()) << signal << " " << reste[0].getFullPathName();
        ASSERT_TRUE (enfant.tmp.deleteRecursively());
    }
}

// A standard stream closed when the program starts (`<&-`, `>&-`) is said at once:
// the closed descriptor is never mistaken for one the program opened later.
TEST_F (Rendu, FluxStandardsFermesAuDepart)
{
    struct Cas
    {
        std::vector<std::string> args;
        bool entreeFermee;
        const char* message;
        int code = 1;
    };
    const Cas cas[] = {
        { { "-", "-o", "x.wav" }, true, "nimbra-render: entrée standard fermée : rien à lire pour « - »\n" },
        { { "-o", "-" }, false, "nimbra-render: sortie standard : sortie fermée\n" },
        // The summary lost is said; with nothing to print, nothing is lost.
        { { "--no-tail", "-o", "y.wav" }, false, "nimbra-render: sortie standard : sortie fermée\n" },
        { { "--no-tail", "-o", "z.wav", "-q" }, false, "", 0 },
    };
    for (const auto& c : cas)
    {
        const auto e = demarrer (c.args, c.entreeFermee ? std::optional (-1) : std::nullopt,
                                 c.entreeFermee ? std::nullopt : std::optional (-1));
        const int statut = attendre (e.pid, 20.0);
        ASSERT_NE (statut, -1) << c.message << ": still running after 20 s";
        EXPECT_TRUE (WIFEXITED (statut) && WEXITSTATUS (statut) == c.code) << statut;
        EXPECT_EQ (captures.getChildFile ("stderr").loadFileAsString().toStdString(), c.message);
        EXPECT_FALSE (dossier.getChildFile ("x.wav").exists());
        ASSERT_TRUE (e.tmp.deleteRecursively());
    }
}

// A piped input is decoded as it comes: a 128 MiB WAV stream (its header giving no
// length, as a program writing into a pipe makes it) renders with its every frame in
// well under its size of memory. The peak resident size is the kernel's count for the
// child, not a timing.
TEST_F (Rendu, EntreeStandardEnMemoireBornee)
{
    constexpr size_t TAILLE = (size_t) 128 << 20, MORCEAU = 1 << 16;
    int tube[2];
    ASSERT_EQ (::pipe2 (tube, O_CLOEXEC), 0);
    const auto resume = captures.getChildFile ("resume.json");
    const int fd = ::open (resume.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0);
    const auto e = demarrer ({ "-", "-o", "flux.wav", "--bypass", "--no-tail", "--bits", "16", "--json" }, tube[0], fd);
    ::close (tube[0]);
    ::close (fd);
    std::thread ecrivain (
        [&]
        {
            uint8_t entete[44] = { 'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',  'V',  'E',  'f',  'm', 't',
                                   ' ', 16,  0,   0,   0,    1,    0,    2,    0,   0x80, 0xBB, 0,    0,    0,   0xEE,
                                   2,   0,   4,   0,   16,   0,    'd',  'a',  't', 'a',  0xFF, 0xFF, 0xFF, 0xFF };
            std::vector<uint8_t> bloc (MORCEAU);
            for (size_t i = 0; i < bloc.size(); ++i)
                bloc[i] = (uint8_t) (i * 7919u >> 3);
            bool ouvert = ::write (tube[1], entete, sizeof (entete)) == (ssize_t) sizeof (entete);
            for (size_t fait = 0; ouvert && fait < TAILLE; fait += MORCEAU)
                ouvert = ::write (tube[1], bloc.data(), MORCEAU) == (ssize_t) MORCEAU;
            ::close (tube[1]);
        });
    struct rusage usage
    {
    };
    const int statut = attendre (e.pid, 300.0, &usage);
    ecrivain.join();
    ASSERT_TRUE (WIFEXITED (statut) && WEXITSTATUS (statut) == 0)
        << statut << " " << captures.getChildFile ("stderr").loadFileAsString();
    const auto j = juce::JSON::parse (resume.loadFileAsString());
    EXPECT_EQ ((juce::int64) j["trames_entree"], (juce::int64) (TAILLE / 4));
    EXPECT_EQ ((juce::int64) j["trames"], (juce::int64) (TAILLE / 4));
    EXPECT_LT (usage.ru_maxrss, 64 * 1024) << "peak resident size in KiB, for a stream of " << (TAILLE >> 20) << " MiB";
    ASSERT_TRUE (e.tmp.deleteRecursively());
}

// Auto on a stream listens to the part of it kept in memory: a short stream, kept whole
// and looped, is set exactly as the same file; of a stream longer than what may be kept
// (64 MB: under 25 s at 768 kHz), Auto hears the first part and the summary says so.
TEST_F (Rendu, AutoSurUnFlux)
{
    juce::FlacAudioFormat flac;
    ecrire (flac, "voix.flac", signal (2, 3 * 44100), 44100.0, 16);
    const auto ici = guillemets (dossier.getFullPathName().toStdString());
    const auto programme = guillemets (NIMBRA_RENDER);
    ASSERT_EQ (std::system (("cd " + ici + " && cat voix.flac | " + programme + " - --auto -o flux.wav -q 2> e1 && "
                             + programme + " voix.flac --auto -o fichier.wav -q 2> e2")
                                .c_str()),
               0)
        << dossier.getChildFile ("e1").loadFileAsString() << dossier.getChildFile ("e2").loadFileAsString();
    EXPECT_TRUE (dossier.getChildFile ("flux.wav").hasIdenticalContentTo (dossier.getChildFile ("fichier.wav")));

    // 23 s of bursts, mono 16 bits at 768 kHz: more than 64 MB as floats.
    constexpr int FS = 768000, SECONDES = 23;
    juce::MemoryOutputStream wav;
    const auto octets = (juce::uint32) (FS * SECONDES * 2);
    wav.write ("RIFF", 4);
    wav.writeInt ((int) (36 + octets));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (1);
    wav.writeInt (FS);
    wav.writeInt (FS * 2);
    wav.writeShort (2);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt ((int) octets);
    juce::Random hasard (3);
    for (int i = 0; i < FS * SECONDES; ++i)
        wav.writeShort ((short) ((i / (FS / 2)) % 2 == 0 ? hasard.nextInt (12000) - 6000 : 0));
    ASSERT_TRUE (dossier.getChildFile ("haut.wav").replaceWithData (wav.getData(), wav.getDataSize()));
    const auto note = juce::String::fromUTF8 ("Auto n'a écouté que les 21,8 premières secondes de l'entrée standard");
    ASSERT_EQ (
        std::system (("cd " + ici + " && cat haut.wav | " + programme + " - --auto --dry-run --json > j1 2> e1 && "
                      + programme + " haut.wav --auto --dry-run --json > j2 2> e2")
                         .c_str()),
        0)
        << dossier.getChildFile ("e1").loadFileAsString() << dossier.getChildFile ("e2").loadFileAsString();
    const auto flux = juce::JSON::parse (dossier.getChildFile ("j1").loadFileAsString());
    const auto fichier = juce::JSON::parse (dossier.getChildFile ("j2").loadFileAsString());
    ASSERT_GT (flux["notes"].size(), 0) << "no note on what Auto heard";
    EXPECT_TRUE (flux["notes"][0].toString().startsWith (note)) << juce::JSON::toString (flux["notes"]);
    EXPECT_EQ (fichier["notes"].size(), 0) << juce::JSON::toString (fichier["notes"]);
}

// An input whose format cannot be made again (Ogg Vorbis, lossy) gives a float WAV, and
// the summary says why.
TEST_F (Rendu, FormatDeLEntreeGardeOuExplique)
{
    juce::OggVorbisAudioFormat ogg;
    ecrire (ogg, "a.ogg", signal (2, 22050), 44100.0, 16);
    const auto r = lancer ({ "a.ogg", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto j = juce::JSON::parse (juce::String::fromUTF8 (r.sortie.c_str()));
    // The extension changes with the format: a.ogg gives a-nimbra.wav and not a file still named
    // .ogg.
    EXPECT_TRUE (j["sortie"].toString().endsWith ("a-nimbra.wav"));
    EXPECT_EQ ((int) j["bits"], 32);
    // The reason goes under "notes" and not under "avertissements": the change of format is a
    // choice to explain.
    EXPECT_TRUE (j["notes"][0].toString().contains ("(avec pertes) : sortie WAV 32 bits flottants")) << r.sortie;
}
