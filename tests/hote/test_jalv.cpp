// The LV2 bundle as built, run by jalv on a JACK server with the dummy backend: a
// metronome's beeps pass through the plug-in and are recorded together with the
// plug-in's output; a state directory restored with "jalv -l" brings its parameters
// back (heard as the dry beeps leaving the output); the analyser link's requests,
// which jalv cannot be told of, are refused. Skipped when jackd2 or jalv is not
// installed.

#include "processeur/PluginProcessor.h"
#include "tests/reseau/Commun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// A child process in its own process group, its stdin an open pipe (jalv reads commands
// there and stops at end of file), its output in a log file.
class Processus
{
public:
    Processus (const std::vector<std::string>& args, const juce::File& journal)
    {
        int tube[2];
        if (::pipe (tube) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::setpgid (0, 0);
            ::dup2 (tube[0], STDIN_FILENO);
            const int log = ::open (journal.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2 (log, STDOUT_FILENO);
            ::dup2 (log, STDERR_FILENO);
            ::close (tube[0]);
            ::close (tube[1]);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            ::execvp (argv[0], argv.data());
            ::_exit (127);
        }
        ::close (tube[0]);
        entree = tube[1];
    }

    ~Processus() { arreter(); }

    // Exit code once the process has ended within the delay, else -1.
    int attendre (std::chrono::milliseconds delai)
    {
        const auto fin = std::chrono::steady_clock::now() + delai;
        while (pid > 0)
        {
            int statut = 0;
            if (::waitpid (pid, &statut, WNOHANG) == pid)
            {
                pid = -1;
                code = WIFEXITED (statut) ? WEXITSTATUS (statut) : 128 + WTERMSIG (statut);
                break;
            }
            if (std::chrono::steady_clock::now() > fin)
                return -1;
            std::this_thread::sleep_for (20ms);
        }
        return code;
    }

    void arreter()
    {
        if (entree >= 0)
            ::close (entree);
        entree = -1;
        if (pid <= 0)
            return;
        ::kill (-pid, SIGTERM);
        if (attendre (3000ms) < 0 && pid > 0)
        {
            ::kill (-pid, SIGKILL);
            attendre (3000ms);
        }
    }

private:
    pid_t pid = -1;
    int entree = -1;
    int code = -1;
};

bool commandeExiste (const char* nom)
{
    for (auto& dossier : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (juce::File (dossier).getChildFile (nom).existsAsFile())
            return true;
    return false;
}

struct Jalv : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File dossier;
    std::unique_ptr<Processus> jackd, metronome;
    const juce::String uri { JucePlugin_LV2URI };
    int numero = 0;
    const juce::String metro = "metro-" + juce::String (::getpid());
    juce::String dernierJournal;

    void SetUp() override
    {
        for (auto* outil : { "jackd", "jalv", "jack_metro", "jack_rec", "jack_connect", "jack_lsp" })
            if (! commandeExiste (outil))
                GTEST_SKIP() << outil << " absent : installer les paquets jackd2 et jalv pour ce test";

        // Names of this test's own: its folder, and its JACK server, which the tests run
        // at the same time (this program's other test, another build's) never share.
        // The server's name is the same from one run to the next: a registration left by
        // a server that died is reclaimed by the next server of the same name, where JACK
        // keeps only a few server slots.
        const juce::String test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto serveur = "nimbra-jalv-" + test.substring (0, 12).toLowerCase() + "-"
                             + juce::String::toHexString (juce::String (NIMBRA_LV2_BUNDLE).hashCode());
        dossier = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("nimbra-jalv-" + juce::String (::getpid()) + "-" + test);
        ASSERT_TRUE (! dossier.exists() && dossier.getChildFile ("lv2").createDirectory()) << dossier.getFullPathName();
        ASSERT_TRUE (juce::File (NIMBRA_LV2_BUNDLE).createSymbolicLink (dossier.getChildFile ("lv2/Nimbra.lv2"), false));

        // jalv (lilv) honours LV2_PATH; a server of our own, never one started on demand.
        ::setenv ("LV2_PATH", dossier.getChildFile ("lv2").getFullPathName().toRawUTF8(), 1);
        ::setenv ("JACK_DEFAULT_SERVER", serveur.toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);

        jackd = std::make_unique<Processus> (std::vector<std::string> { "jackd", "-r", "-d", "dummy", "-r", "48000", "-p", "256" },
                                             journal ("jackd"));
        ASSERT_TRUE (attendrePort ("system:playback_1")) << journal ("jackd").loadFileAsString();

        metronome = std::make_unique<Processus> (
            std::vector<std::string> { "jack_metro", "-n", metro.toStdString(), "-b", "240", "-f", "880", "-D", "20", "-A", "0.5" },
            journal ("metro"));
        ASSERT_TRUE (attendrePort (metro + ":240_bpm")) << "jack_metro n'a pas de port : " << journal ("metro").loadFileAsString();
    }

    void TearDown() override
    {
        metronome.reset();
        jackd.reset();
        if (dossier != juce::File())
            dossier.deleteRecursively();
    }

    juce::File journal (const juce::String& nom) { return dossier.getChildFile (nom + ".log"); }

    // Runs a short-lived JACK tool; its exit code (-1 if it did not end in time).
    int outil (const std::vector<std::string>& args, const juce::File& sortie, std::chrono::milliseconds delai = 10000ms)
    {
        Processus p (args, sortie);
        return p.attendre (delai);
    }

    bool attendrePort (const juce::String& port)
    {
        const auto liste = journal ("jack_lsp");
        for (int essai = 0; essai < 100; ++essai)
        {
            liste.deleteFile();
            if (outil ({ "jack_lsp" }, liste) == 0 && juce::StringArray::fromLines (liste.loadFileAsString()).contains (port))
                return true;
            std::this_thread::sleep_for (100ms);
        }
        return false;
    }

    // Writes an LV2 state directory holding the processor's own state block, as the
    // plug-in's LV2 wrapper stores it: base64 under "<URI>:StateString".
    juce::File ecrireEtat (const std::map<const char*, float>& reglages)
    {
        ReverbeProcessor p;
        for (auto& [id, valeur] : reglages)
        {
            auto* param = p.parametres().getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (valeur));
        }
        juce::MemoryBlock etat;
        p.getStateInformation (etat);
        return ecrireEtat (etat.toBase64Encoding());
    }

    // The same directory around any state string.
    juce::File ecrireEtat (const juce::String& chaine)
    {
        const auto d = dossier.getChildFile ("etat");
        d.createDirectory();
        const juce::String entete = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
        d.getChildFile ("manifest.ttl")
            .replaceWithText (entete + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri
                              + "> ;\n\trdfs:seeAlso <state.ttl> .\n");
        d.getChildFile ("state.ttl")
            .replaceWithText (entete + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\tstate:state [\n\t\t<"
                              + uri + ":StateString> \"" + chaine + "\"\n\t] .\n");
        return d;
    }

    // Two seconds of the metronome (channel 0) and of the plug-in's output (1 and 2),
    // recorded in the same JACK cycles.
    // avant: run once the plug-in is connected, before the recording starts.
    juce::AudioBuffer<float> enregistrer (const juce::File& etat, const std::vector<std::string>& reglages = {},
                                          const std::function<void()>& avant = {})
    {
        const std::string client = "nimbra" + std::to_string (++numero) + "-" + std::to_string (::getpid());
        std::vector<std::string> args { "jalv", "-n", client };
        for (const auto& r : reglages)
            args.insert (args.end(), { "-c", r });
        if (etat != juce::File())
            args.insert (args.end(), { "-l", etat.getFullPathName().toStdString() });
        args.push_back (uri.toStdString());
        const auto journalJalv = journal (client);
        Processus jalv (args, journalJalv);

        if (! attendrePort (client + ":sortie_d"))
        {
            ADD_FAILURE() << "jalv n'a pas démarré : " << journalJalv.loadFileAsString();
            return {};
        }
        for (auto* entree : { ":entree_g", ":entree_d" })
            EXPECT_EQ (outil ({ "jack_connect", (metro + ":240_bpm").toStdString(), client + entree }, journal ("connect")), 0);
        if (avant)
            avant();

        const auto wav = dossier.getChildFile (client + ".wav");
        EXPECT_EQ (outil ({ "jack_rec", "-f", wav.getFullPathName().toStdString(), "-d", "2", "-b", "24",
                            (metro + ":240_bpm").toStdString(), client + ":sortie_g", client + ":sortie_d" },
                          journal ("jack_rec"), 20000ms),
                   0);
        jalv.arreter();
        dernierJournal = journalJalv.loadFileAsString();

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> lecteur (formats.createReaderFor (wav));
        if (lecteur == nullptr || lecteur->numChannels != 3)
        {
            ADD_FAILURE() << "enregistrement illisible : " << wav.getFullPathName();
            return {};
        }
        juce::AudioBuffer<float> b (3, (int) lecteur->lengthInSamples);
        lecteur->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }
};

struct Analyse
{
    double entree = 0.0;  // RMS of the beeps
    double sortie = 0.0;  // RMS of the output
    double gainSec = 0.0; // part of the beeps found unchanged in the output
};

Analyse analyser (const juce::AudioBuffer<float>& b)
{
    Analyse a;
    double ee = 0.0, ss = 0.0, es = 0.0;
    const int n = b.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        const double e = b.getSample (0, i);
        const double s = 0.5 * (b.getSample (1, i) + b.getSample (2, i));
        ee += e * e;
        ss += s * s;
        es += e * s;
    }
    a.entree = std::sqrt (ee / juce::jmax (1, n));
    a.sortie = std::sqrt (ss / juce::jmax (1, n));
    a.gainSec = ee > 0.0 ? es / ee : 0.0;
    return a;
}
} // namespace

TEST_F (Jalv, LeSonPasseEtLEtatRestaureRevient)
{
    // Default settings: Mix 25 %, so the beeps come out at cos(25 % of a quarter turn) = 0.92.
    const auto defaut = analyser (enregistrer ({}));
    EXPECT_GT (defaut.entree, 0.01) << "le métronome n'a rien produit";
    EXPECT_GT (defaut.sortie, 0.01) << "rien n'est sorti du plug-in";
    EXPECT_NEAR (defaut.gainSec, 0.92, 0.15);

    // Restored: 100 % Wet behind a 150 ms pre-delay. The dry beeps are gone from the
    // output and only the delayed reverb remains.
    const auto etat = ecrireEtat ({ { "type", 2.0f }, { "duree", 3.0f }, { "predelai", 150.0f }, { "mix", 100.0f },
                                    { "toutwet", 1.0f } });
    const auto restaure = analyser (enregistrer (etat));
    EXPECT_GT (restaure.entree, 0.01);
    EXPECT_LT (std::abs (restaure.gainSec), 0.2) << "le son sec est resté : l'état n'a pas été restauré";
    EXPECT_GT (restaure.sortie, 0.001) << "la réverbération n'est pas sortie";

    // A control set on jalv's command line by its symbol: Mix 40 % lets the beeps
    // through at cos(40 % of a quarter turn) = 0.81.
    const auto mix = analyser (enregistrer ({}, { "mix=40" }));
    EXPECT_FALSE (dernierJournal.contains ("Ignoring")) << dernierJournal;
    EXPECT_NEAR (mix.gainSec, 0.81, 0.06);
    EXPECT_LT (mix.gainSec, defaut.gainSec - 0.05);
}

// States that JUCE's readers alone could not survive: a base64 string announcing a
// negative size (its reader then asks for 2^64 - 5 bytes and throws inside jalv's
// restore call) and a state nested 30,000 levels deep (its XML parser recurses once a
// level). jalv runs on, and the plug-in keeps its defaults.
TEST_F (Jalv, EtatsHostilesSansTuerLHote)
{
    const auto profond = "<NIMBRA>" + juce::String::repeatedString ("<a>", 30000) + "</NIMBRA>";
    juce::MemoryOutputStream bloc;
    bloc.writeInt (0x21324356);
    bloc.writeInt ((int) profond.getNumBytesAsUTF8());
    bloc << profond;

    for (const auto& chaine : { juce::String ("-5.AAAAAAAA"), bloc.getMemoryBlock().toBase64Encoding() })
    {
        const auto a = analyser (enregistrer (ecrireEtat (chaine)));
        EXPECT_GT (a.sortie, 0.01) << chaine.substring (0, 20);
        EXPECT_NEAR (a.gainSec, 0.92, 0.15) << chaine.substring (0, 20) << " : réglages par défaut attendus";
    }
}

// jalv shows no UI here and offers no way to be told of a change its ports did not
// make: the plug-in tells the analyser so in its hello, answers "regler" with "refus",
// and what plays stays what jalv's ports hold (Mix 25 %: the beeps pass at 0.92, where
// the refused Mix 100 % would have removed them).
TEST_F (Jalv, LeLienNeJouePasCeQueJalvNeMontrePas)
{
    orvanel::moniteur::Moniteur analyseur { [] (const juce::String&) {} };
    ASSERT_EQ (analyseur.ecouter (essai::PORT), essai::PORT);
    juce::var bonjour;
    bool refuse = false;
    const auto a = analyser (enregistrer ({}, {}, [&]
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + 15000;
        while (essai::duType (analyseur, "bonjour").empty() && juce::Time::getMillisecondCounterHiRes() < fin)
            std::this_thread::sleep_for (10ms);
        const auto b = essai::duType (analyseur, "bonjour");
        if (b.empty())
            return;
        bonjour = b[0].message;
        // Once the plug-in runs (its levels arrive): its first run applies every port.
        while (essai::duType (analyseur, "mesures").empty() && juce::Time::getMillisecondCounterHiRes() < fin)
            std::this_thread::sleep_for (10ms);
        analyseur.regler ("mix", 100.0);
        while (! (refuse = ! essai::duType (analyseur, "refus").empty()) && juce::Time::getMillisecondCounterHiRes() < fin)
            std::this_thread::sleep_for (10ms);
    }));
    ASSERT_TRUE (bonjour.isObject()) << "le plug-in n'a pas rejoint l'analyseur";
    EXPECT_FALSE ((bool) bonjour["suivi"]);
    EXPECT_TRUE (bonjour["raisonSuivi"].toString().isNotEmpty());
    EXPECT_NEAR (a.gainSec, 0.92, 0.15) << "le plug-in joue un Mix que jalv ne montre pas";
    ASSERT_TRUE (refuse) << "le réglage n'a pas été refusé";
    EXPECT_EQ (essai::duType (analyseur, "refus")[0].message["parametre"].toString(), "mix");
}
