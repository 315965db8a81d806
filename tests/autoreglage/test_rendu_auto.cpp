// nimbra-render --auto: the real binary on WAV files written with JUCE's writer.

#include "Arguments.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::String u (const char* s) { return juce::String::fromUTF8 (s); }

// Quotes one argument for the shell that std::system starts. Nothing is special between single
// quotes except the quote itself, so each one closes the string, adds an escaped quote and opens
// it again: l'a becomes 'l'\''a'.
std::string guillemets (const std::string& s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return r + "'";
}

struct Sortie
{
    // Stays at -1 unless the shell exited normally; a real exit status lies between 0 and 255, so
    // the two can't be confused.
    int code = -1;
    juce::String texte, erreurs;
};

class RenduAuto : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id, and the search for a name not yet taken, keep test processes running
        // side by side out of each other's folders.
        dossier = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("nimbra-auto-" + juce::String (::getpid()), "");
        ASSERT_TRUE (dossier.createDirectory());
    }
    void TearDown() override { dossier.deleteRecursively(); }

    // Runs the binary to its end from inside `dossier`, so tests pass bare file names and anything
    // written under a relative path lands where fichiers() will see it.
    Sortie lancer (const std::vector<std::string>& args)
    {
        std::string commande = "cd " + guillemets (dossier.getFullPathName().toStdString()) + " && " + guillemets (NIMBRA_RENDER);
        for (const auto& a : args)
            commande += " " + guillemets (a);
        // Standard input is /dev/null, so the program can't wait for a terminal. Both outputs go
        // to files in the same folder, which are read back and then deleted; left there, they
        // would show up in the lists that fichiers() returns.
        commande += " > .out 2> .err < /dev/null";
        Sortie s;
        const int statut = std::system (commande.c_str());
        s.code = WIFEXITED (statut) ? WEXITSTATUS (statut) : -1;
        s.texte = dossier.getChildFile (".out").loadFileAsString();
        s.erreurs = dossier.getChildFile (".err").loadFileAsString();
        dossier.getChildFile (".out").deleteFile();
        dossier.getChildFile (".err").deleteFile();
        return s;
    }

    // `audible` seconds of a chord (or silence when `niveau` is 0), then `silence` seconds of silence.
    void ecrire (const char* nom, double audible, float niveau, double silence = 4.0)
    {
        const double fs = 48000.0;
        // The length covers both parts: 8 s audible plus the default 4 s of silence gives 576000
        // frames. Only the first part is filled below, the rest stays cleared.
        juce::AudioBuffer<float> b (2, (int) ((audible + silence) * fs));
        b.clear();
        for (int i = 0; i < (int) (audible * fs); ++i)
        {
            const double t = i / fs;
            // Two sines add up to at most twice `niveau`, so 0.3 peaks below 0.6 and the 24-bit
            // file doesn't clip.
            const float v = niveau * (float) (std::sin (2 * juce::MathConstants<double>::pi * 261.63 * t)
                                              + std::sin (2 * juce::MathConstants<double>::pi * 392.0 * t));
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        auto flux = std::make_unique<juce::FileOutputStream> (dossier.getChildFile (nom));
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (flux.get(), fs, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        // The writer owns the stream once it has been created, so `flux` lets go only after the
        // null check; before that point it still has to free the stream itself. The writer's
        // destructor completes the file at the end of this method, before any test calls lancer().
        flux.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    juce::StringArray fichiers()
    {
        juce::StringArray l;
        for (const auto& f : dossier.findChildFiles (juce::File::findFiles, false, "*"))
            l.add (f.getFileName());
        // The order in which a folder is listed is not guaranteed, so the names are sorted before
        // being compared with a fixed list.
        l.sort (false);
        return l;
    }

    juce::File dossier;
};
} // namespace

TEST_F (RenduAuto, simulationAfficheLeMessageSansRienEcrire)
{
    ecrire ("voix.wav", 8.0, 0.3f);
    // The expected 82 ms follows from the tempo: a quarter note at 92 BPM lasts 60000 / 92 = 652.2
    // ms, and 1/32 is an eighth of that, 81.5 ms, shown rounded.
    const auto s = lancer ({ "voix.wav", "--auto", "--dry-run", "--track", "Lead Vox Rap", "--tempo", "92",
                             "--set", "toutwet=on" });
    ASSERT_EQ (s.code, 0) << s.erreurs;
    EXPECT_EQ (s.texte, u ("Voix rap (nom de la piste) à 92 BPM : Vocal, Decay 1,6 s, Pre-Delay 1/32 (82 ms), "
                           "Ducking 40 %, Mix inchangé (100 % Wet) — la diction reste nette\n"
                           "  réglages : Auto, puis --set\n"));
    EXPECT_EQ (fichiers(), juce::StringArray ("voix.wav"));

    // Without --track or --tempo the message must credit the sound and call the tempo unknown,
    // even though the file itself is named voix.wav.
    const auto j = juce::JSON::parse (lancer ({ "voix.wav", "--auto", "--dry-run", "--json" }).texte);
    EXPECT_TRUE (j["auto"]["message"].toString().startsWith (u ("Nappes / accords (reconnu au son), tempo inconnu")));
    EXPECT_EQ (fichiers(), juce::StringArray ("voix.wav"));
}

TEST_F (RenduAuto, rendAvecLesReglagesChoisis)
{
    ecrire ("pad.wav", 3.0, 0.3f); // 3 s audible: enough, and shorter than the capture
    const auto s = lancer ({ "pad.wav", "--auto", "--json", "--track", "Strings", "--tempo", "120" });
    ASSERT_EQ (s.code, 0) << s.erreurs;
    const auto j = juce::JSON::parse (s.texte);
    // The whole of standard output is parsed, so with --json a stray line of text around the
    // object would fail here.
    ASSERT_TRUE (j.isObject()) << s.texte;
    const auto valeurs = j["auto"]["valeurs"];
    EXPECT_TRUE (j["auto"]["message"].toString().startsWith (u ("Nappes / accords (nom de la piste) à 120 BPM : Hall, Decay 4,0 s")));
    EXPECT_EQ ((int) valeurs["type"], 2);
    EXPECT_EQ ((double) valeurs["duree"], 4.0);
    EXPECT_EQ ((int) valeurs["synchro"], 2);
    EXPECT_EQ ((int) valeurs["toutwet"], 0);
    // The mix depends on the sound, so it is only bounded here; the exact value is then required
    // again in the settings of the render.
    const int mix = (int) valeurs["mix"];
    EXPECT_GE (mix, 3);
    EXPECT_LE (mix, 45);

    // The render used those settings.
    const auto r = j["reglages"];
    EXPECT_EQ (r["type_nom"].toString(), "Hall");
    EXPECT_EQ ((double) r["duree"], 4.0);
    // A quarter note at 120 BPM lasts 500 ms and 1/64 is a sixteenth of it: 31.25 ms, exact in
    // binary, hence the plain equality.
    EXPECT_EQ ((double) r["predelai"], 31.25); // 1/64 at 120 BPM
    EXPECT_EQ ((int) (double) r["mix"], mix);
    EXPECT_TRUE (dossier.getChildFile ("pad-nimbra.wav").existsAsFile());

    // Without --json the message comes first, on its own line.
    const auto texte = lancer ({ "pad.wav", "--auto", "--force", "--track", "Strings", "--tempo", "120" }).texte;
    EXPECT_TRUE (texte.startsWith (u ("Nappes / accords (nom de la piste) à 120 BPM : Hall"))) << texte;
}

TEST_F (RenduAuto, echecSansSortie)
{
    ecrire ("silence.wav", 6.0, 0.0f);
    // The file lasts 25.5 s, longer than the 25 s listened to, so its audible part is not heard a
    // second time as it would be in a short loop.
    ecrire ("court.wav", 1.5, 0.3f, 24.0); // 1.5 s audible in the 25 s that Auto listens to
    const std::pair<const char*, const char*> cas[] = {
        { "silence.wav", "nimbra-render: Auto : rien d'audible dans ce fichier (tout est sous -60 dBFS) ; il en faut 2.\n" },
        { "court.wav", "nimbra-render: Auto : à peine 1,5 s audible dans ce fichier ; il en faut 2.\n" },
    };
    for (const auto& [f, message] : cas)
    {
        const auto s = lancer ({ f, "--auto", "--state-out", "etat.bin" });
        EXPECT_NE (s.code, 0) << f;
        // The whole of standard error is compared, final newline included, so one line and nothing
        // more may be printed.
        EXPECT_EQ (s.erreurs, u (message)) << f;
        EXPECT_TRUE (s.texte.isEmpty());
    }
    // Neither a render nor etat.bin may remain after a failure, although --state-out asked for the
    // latter.
    EXPECT_EQ (fichiers(), juce::StringArray ({ "court.wav", "silence.wav" }));
}

TEST_F (RenduAuto, boucleCourteLueCommeUneSelection)
{
    // One second audible in a two-second loop: played again and again, it fills the capture.
    ecrire ("boucle.wav", 1.0, 0.3f, 1.0);
    const auto s = lancer ({ "boucle.wav", "--auto", "--dry-run", "--json" });
    ASSERT_EQ (s.code, 0) << s.erreurs;
    const auto j = juce::JSON::parse (s.texte);
    // Each pass adds one audible second, so 6 s takes six passes; a single pass would stay under
    // the 2 s minimum.
    EXPECT_NEAR ((double) j["auto"]["entendu_s"], 6.0, 0.011);
    EXPECT_TRUE (j["auto"]["message"].toString().isNotEmpty());
}

TEST_F (RenduAuto, setPasseParDessusAuto)
{
    ecrire ("pad.wav", 3.0, 0.3f);
    // Type=vocal also checks that the name is accepted with a capital and the value by its label:
    // it comes back as id "type" with index 3.
    const auto s = lancer ({ "pad.wav", "--auto", "--json", "--track", "Strings", "--set", "mix=80", "--set", "Type=vocal",
                             "--set", "largeur=100" });
    ASSERT_EQ (s.code, 0) << s.erreurs;
    const auto j = juce::JSON::parse (s.texte);
    EXPECT_EQ ((double) j["reglages"]["mix"], 80.0);
    EXPECT_EQ ((int) j["reglages"]["type"], 3);
    EXPECT_EQ ((double) j["reglages"]["duree"], (double) j["auto"]["valeurs"]["duree"]); // Auto's, not overridden
    // Only what --set changed is reported; largeur=100 is what Auto chose too.
    const auto remplacees = j["auto"]["remplacees"];
    ASSERT_EQ (remplacees.size(), 2) << s.texte;
    EXPECT_EQ (remplacees[0]["id"].toString(), "mix");
    EXPECT_EQ ((double) remplacees[0]["demande"], 80.0);
    EXPECT_EQ (remplacees[1]["id"].toString(), "type");
    EXPECT_EQ ((double) remplacees[1]["auto"], 2.0);

    const auto texte = lancer ({ "pad.wav", "--auto", "--force", "--track", "Strings", "--set", "mix=80" }).texte;
    // The text is checked in pieces because Auto's own mix, printed between them, depends on the
    // sound.
    EXPECT_TRUE (texte.contains (u ("  Auto : mix "))) << texte;
    EXPECT_TRUE (texte.contains (u (" remplacé par 80 % (--set mix=80)\n"))) << texte;
    EXPECT_TRUE (texte.contains (u ("mix 80 %\n"))) << texte;
}

TEST (RenduAutoArguments, optionsAuto)
{
    // Puts the program name first, as in a real argv. The list is taken by value, so the caller's
    // case is unchanged, and the pointers it holds are to string literals, which outlive the call.
    auto analyser = [] (std::vector<const char*> args)
    {
        args.insert (args.begin(), "nimbra-render");
        return rendu::analyserArguments ((int) args.size(), args.data());
    };
    const auto a = analyser ({ "in.wav", "--auto", "--track", "Lead Vox", "--dry-run" });
    ASSERT_TRUE (a.reussie()) << a.erreur;
    EXPECT_TRUE (a.options->autoReglage);
    EXPECT_EQ (a.options->piste, "Lead Vox");
    EXPECT_TRUE (a.options->simulation);
    EXPECT_EQ (analyser ({ "--auto", "--track=" }).options->piste, ""); // an empty name is a name

    struct Cas { std::vector<const char*> args; const char* erreur; };
    const Cas cas[] = {
        { { "--track", "Kick" }, "l'option --track va avec --auto" },
        { { "--dry-run" }, "l'option --dry-run va avec --auto" },
        { { "--auto", "--track" }, "--track attend une valeur" },
        { { "--auto", "--track", "a", "--track", "b" }, "--track est donnée deux fois" },
        { { "--auto=1" }, "--auto ne prend pas de valeur" },
    };
    for (const auto& c : cas)
    {
        const auto r = analyser (c.args);
        EXPECT_FALSE (r.reussie()) << c.erreur;
        // `erreur` is only searched for within the message, so the wording around it may change
        // freely.
        EXPECT_NE (r.erreur.find (c.erreur), std::string::npos) << r.erreur;
    }
}
