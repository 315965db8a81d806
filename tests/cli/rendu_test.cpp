// nimbra-render run as a child process on real audio files written with JUCE's own
// WAV and FLAC writers; its outputs are read back with JUCE's readers.

#include "fuzz/cibles/Hostiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace
{
struct Resultat
{
    // Stays apart from the exit statuses 0..255: lancer gives -1 when the process did not exit
    // normally.
    int code = -1;
    std::string sortie;  // stdout
    std::string erreurs; // stderr
};

// Makes one shell word of any text by single-quoting it; an inner quote is written as '\'' , which
// closes, escapes and reopens. Both the paths and the arguments with spaces or accents go through
// here.
std::string guillemets (const std::string& s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return r + "'";
}

// Copies the whole file into a buffer with the file's own channel count. The buffer does not
// depend on the reader afterwards, so a temporary reader may be passed. The length is narrowed to
// int, which suits the short files of these tests.
juce::AudioBuffer<float> lireTout (juce::AudioFormatReader& lecteur)
{
    juce::AudioBuffer<float> b ((int) lecteur.numChannels, (int) lecteur.lengthInSamples);
    lecteur.read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Rejects NaN as well as both infinities. An empty buffer counts as finite, so the callers check
// the length separately.
bool toutFini (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Each test gets two sibling folders: "travail", where the program runs and which inventaire()
// lists, and "captures" for its stdout and stderr. Keeping them apart means that capturing a run
// never changes the inventory.
class Rendu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without registered formats, ouvrir() would find no reader for any file and return null.
        formats.registerBasicFormats();
        const auto racine = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("nimbra-rendu-test", "");
        dossier = racine.getChildFile ("travail");
        captures = racine.getChildFile ("captures");
        ASSERT_TRUE (dossier.createDirectory());
        ASSERT_TRUE (captures.createDirectory());
    }

    // The parent of dossier is the root made in SetUp, so this removes the captures too.
    void TearDown() override { dossier.getParentDirectory().deleteRecursively(); }

    // Runs nimbra-render in the work folder with these arguments, after a shell
    // command when one is given (a ulimit).
    Resultat lancer (const std::vector<std::string>& args, const std::string& avant = {})
    {
        // exec replaces the shell with the program, so a death by signal reaches std::system as
        // such and gives code -1 instead of the shell's 128 + n. `avant` runs in that same shell,
        // so a limit it sets applies to the program; if it fails, && keeps the program from
        // starting.
        std::string commande = "cd " + guillemets (dossier.getFullPathName().toStdString()) + " && "
                               + (avant.empty() ? std::string() : avant + " && ") + "exec " + guillemets (NIMBRA_RENDER);
        for (const auto& a : args)
            commande += " " + guillemets (a);
        // Full paths are used because the command has changed directory by the time the
        // redirections are opened. Each run overwrites the captures of the one before.
        const auto out = captures.getChildFile ("stdout"), err = captures.getChildFile ("stderr");
        commande += " > " + guillemets (out.getFullPathName().toStdString()) + " 2> "
                    + guillemets (err.getFullPathName().toStdString()) + " < /dev/null";
        Resultat r;
        // Blocks until the program has ended, so its files are complete when they are read. The
        // child inherits this process's environment, which the --link test relies on.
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
        // The fixed seed gives the same noise on each run. The noise stays within ±0.4, so `crete`
        // is the peak only if it is at least 0.4, as the default 0.5 is.
        juce::Random hasard (42);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < longueur / 4; ++i)
                b.setSample (c, i, (hasard.nextFloat() * 2.0f - 1.0f) * 0.4f);
        // Only channel 0 gets the peak, at frame 10, so the signal must be longer than 10 frames.
        b.setSample (0, 10, crete);
        return b;
    }

    juce::File ecrire (juce::AudioFormat& format, const juce::String& nom, const juce::AudioBuffer<float>& b,
                       double frequence, int bits)
    {
        // The checks below are EXPECT and not ASSERT because ASSERT needs a void function. That is
        // also why a null writer has its own early return.
        const auto f = dossier.getChildFile (nom);
        auto flux = std::make_unique<juce::FileOutputStream> (f);
        EXPECT_TRUE (flux->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (flux.get(), frequence, (unsigned int) b.getNumChannels(), bits, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return f;
        // From here the writer owns the stream and deletes it; before this point flux still frees
        // it if no writer was made. The writer's destruction on return completes the file.
        flux.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    // Returns null when the file is absent or in no registered format, so callers that expect a
    // file assert on the result. The caller owns the reader, which keeps the file open while it
    // lives.
    std::unique_ptr<juce::AudioFormatReader> ouvrir (const juce::String& nom)
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (dossier.getChildFile (nom)));
    }

    // Everything in the work folder, hidden files included, with sizes and dates.
    juce::StringArray inventaire()
    {
        juce::StringArray l;
        // Name, size and time together reveal a new file, a removed one and a rewrite of the same
        // length. The search goes into subfolders and includes folders, so a stray directory shows
        // as well.
        for (const auto& f : dossier.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            l.add (f.getRelativePathFrom (dossier) + " " + juce::String (f.getSize()) + " "
                   + juce::String (f.getLastModificationTime().toMilliseconds()));
        l.sort (false);
        return l;
    }

    juce::AudioFormatManager formats;
    juce::File dossier, captures;
};

// Expected frame count of a render with the tail, as the processor computes its tail.
juce::int64 tramesAvecQueue (juce::int64 entree, double frequence, double duree, double rapportGraves, double predelaiMs)
{
    // A bass ratio below 1 does not shorten the tail. With 1.8 s, ratio 0.8 and 20 ms: 1.8 x 1 x
    // 1.2 + 0.02 = 2.18 s, or 96138 frames at 44100 Hz. With 3.5 s, ratio 1.3 and 250 ms: 5.46 +
    // 0.25 = 5.71 s.
    const double queue = duree * std::max (1.0, rapportGraves) * 72.0 / 60.0 + predelaiMs / 1000.0;
    // A fraction of a frame counts as a whole one.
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
    // lien.wav points to stereo.wav, so writing to it would overwrite the input under another
    // name. The case that uses it needs the program to compare the real files and not just their
    // names.
    ASSERT_TRUE (dossier.getChildFile ("stereo.wav").createSymbolicLink (dossier.getChildFile ("lien.wav"), false));
    {
        // The right envelope around another plug-in's tree.
        juce::MemoryBlock etranger;
        // copyXmlToBinary adds the same header as a real state, so the refusal has to come from
        // the root tag, AUTRE instead of NIMBRA.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("AUTRE"), etranger);
        dossier.getChildFile ("etranger.etat").replaceWithData (etranger.getData(), etranger.getSize());

        // Our tree, its text cut inside a multi-byte character.
        const std::string xml = "<NIMBRA><PARAM id=\"mix\" value=\"60\"/></NIMBRA>\xe2\x82";
        juce::MemoryOutputStream tronque;
        // Written in little-endian order, this number gives the bytes "VC2!" that open a JUCE XML
        // state, followed by the text's length. The length includes the two stray bytes at the
        // end, which begin a three-byte UTF-8 character, so the header is consistent and only the
        // text is wrong.
        tronque.writeInt (0x21324356);
        tronque.writeInt ((int) xml.size());
        tronque.write (xml.data(), xml.size());
        dossier.getChildFile ("tronque.etat").replaceWithData (tronque.getData(), tronque.getDataSize());
    }

    struct Cas
    {
        std::vector<std::string> args;
        // A fragment that the error must contain; the program's prefix and the single line are
        // checked for all cases in the loop.
        std::string attendu;
    };
    // Several refusals come with --force on purpose: it permits replacing an existing output, but
    // not the input, not even through a link, nor one file used for both the render and the state.
    const std::vector<Cas> cas = {
        { { "absent.wav" }, "fichier introuvable : " },
        { { "bruit.wav" }, "format audio non reconnu" },
        { { "trois.wav" }, "3 canaux dans " },
        { { "stereo.wav", "--set", "longueur=3" },
          "paramètre inconnu « longueur » ; paramètres valides : type, duree, predelai, synchro, taille, aigus, "
          "graves, largeur, ducking, mix, toutwet" },
        { { "stereo.wav", "--set", "duree=12" }, "valeur hors plage « 12 » pour duree : de 0.2 à 10 s" },
        { { "stereo.wav", "--set", "aigus=douze" }, "valeur invalide « douze » pour aigus : un nombre de 1000 à 20000 Hz" },
        { { "stereo.wav", "--set", "type=Cathedrale" }, "pour type : Room, Plate, Hall, Vocal, ou un indice de 0 à 3" },
        { { "stereo.wav", "--set", "type=4" }, "pour type : Room, Plate, Hall, Vocal" },
        { { "stereo.wav", "--set", "synchro=1/4" }, "pour synchro : Off, 1/128, 1/64, 1/32, 1/16, 1/8" },
        { { "stereo.wav", "--set", "toutwet=oui" }, "valeur invalide « oui » pour toutwet : 0, 1, on ou off" },
        { { "stereo.wav", "--tempo", "1000" }, "tempo invalide « 1000 »" },
        { { "stereo.wav", "--block", "0" }, "taille de bloc invalide « 0 »" },
        { { "stereo.wav", "-o", "/proc/nimbra-rendu.wav" }, "écriture impossible pour la sortie" },
        { { "stereo.wav", "-o", "absent/sortie.wav" }, "dossier introuvable pour la sortie" },
        { { "stereo.wav", "-o", "fichier/sortie.wav" }, "dossier introuvable pour la sortie" },
        { { "stereo.wav", "-o", "sortie.flac" }, "son nom doit finir par .wav" },
        { { "stereo.wav", "--state-in", "bruit.wav" }, "pas un état Nimbra valide" },
        { { "stereo.wav", "--state-in", "etranger.etat" }, "pas un état Nimbra valide" },
        { { "stereo.wav", "--state-in", "tronque.etat" }, "pas un état Nimbra valide" },
        { { "stereo.wav", "--state-in", "absent.etat" }, "fichier d'état introuvable" },
        { { "stereo.wav", "-o", "stereo.wav", "--force" }, "la sortie remplacerait le fichier d'entrée" },
        { { "stereo.wav", "-o", "lien.wav", "--force" }, "la sortie remplacerait le fichier d'entrée" },
        { { "stereo.wav", "-o", "existant.wav" }, "la sortie existe déjà (--force pour le remplacer)" },
        { { "stereo.wav", "--state-out", "existant.etat" }, "le fichier d'état existe déjà" },
        { { "stereo.wav", "--state-out", "stereo.wav", "--force" }, "le fichier d'état remplacerait le fichier d'entrée" },
        { { "stereo.wav", "-o", "x.wav", "--state-out", "x.wav", "--force" }, "sont le même fichier" },
        { { "--frob" }, "option inconnue « --frob »" },
    };

    // Taken once, before the first case. Whatever one run leaves behind therefore also fails the
    // cases after it, so the first failure is the one to look at.
    const auto avant = inventaire();
    for (const auto& c : cas)
    {
        std::string ligne;
        for (const auto& a : c.args)
            ligne += a + " ";
        const auto r = lancer (c.args);
        EXPECT_NE (r.code, 0) << ligne;
        EXPECT_EQ (r.sortie, "") << ligne;
        // rfind with position 0 can match only at the start, which makes this a "starts with"
        // test.
        EXPECT_EQ (r.erreurs.rfind ("nimbra-render: ", 0), 0u) << ligne << "-> " << r.erreurs;
        EXPECT_NE (r.erreurs.find (c.attendu), std::string::npos) << ligne << "-> " << r.erreurs;
        // One line only.
        EXPECT_EQ (r.erreurs.find ('\n'), r.erreurs.size() - 1) << ligne << "-> " << r.erreurs;
        // Nothing written, nothing left behind, nothing replaced.
        EXPECT_EQ (inventaire(), avant) << ligne;
    }
}

TEST_F (Rendu, WavStereoAvecEtSansQueue)
{
    juce::WavAudioFormat wav;
    // Half a second at 44100 Hz. The noise fills the first quarter, so the input is silent well
    // before frame n.
    const int n = 22050;
    ecrire (wav, "stereo.wav", signal (2, n), 44100.0, 24);

    auto r = lancer ({ "stereo.wav", "-q" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_EQ (r.sortie, "");
    EXPECT_EQ (r.erreurs, "");
    {
        auto l = ouvrir ("stereo-nimbra.wav");
        ASSERT_NE (l, nullptr);
        EXPECT_EQ (l->getFormatName(), "WAV file");
        // The input had 24 bits; the output is expected as 32-bit float whatever the input's
        // depth.
        EXPECT_TRUE (l->usesFloatingPointData);
        EXPECT_EQ (l->bitsPerSample, 32u);
        EXPECT_EQ (l->numChannels, 2u);
        EXPECT_EQ (l->sampleRate, 44100.0);
        // Defaults: Plate, 1.8 s, 20 ms.
        EXPECT_EQ (l->lengthInSamples, tramesAvecQueue (n, 44100.0, 1.8, 0.8, 20.0));
        const auto b = lireTout (*l);
        EXPECT_TRUE (toutFini (b));
        // The input ends in silence: what the tail keeps is the reverb, dying away.
        const int dixieme = 4410;
        // The first window starts where the input ends and the second covers the last tenth of a
        // second. The end must be under 1 % of the start, a fall of more than 40 dB, while the
        // start must be loud enough to prove that there is reverb at all.
        const float debutQueue = b.getRMSLevel (0, n, dixieme);
        const float finQueue = b.getRMSLevel (0, b.getNumSamples() - dixieme, dixieme);
        EXPECT_GT (debutQueue, 1e-4f);
        EXPECT_LT (finQueue, debutQueue * 0.01f);
    }

    // 22050 frames are five blocks of 4096 and 1570 more, so the exact length checked below also
    // shows that the last, partial block is not padded to full size.
    r = lancer ({ "stereo.wav", "--no-tail", "-o", "court.wav", "--block", "4096" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    // Without -q the summary names the output file.
    EXPECT_NE (r.sortie.find ("court.wav"), std::string::npos) << r.sortie;
    auto l = ouvrir ("court.wav");
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->lengthInSamples, n);
}

TEST_F (Rendu, FlacMonoResteMono)
{
    juce::FlacAudioFormat flac;
    ecrire (flac, "mono.flac", signal (1, 11025), 22050.0, 16);

    const auto r = lancer ({ "mono.flac", "--json", "--set", "type=Room" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    auto l = ouvrir ("mono-nimbra.wav");
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->numChannels, 1u);
    EXPECT_EQ (l->sampleRate, 22050.0);
    // Room's ratio is 1.0, so the tail is the same 2.18 s as with Plate: 48069 frames at 22050 Hz
    // after the 11025 of the input.
    EXPECT_EQ (l->lengthInSamples, tramesAvecQueue (11025, 22050.0, 1.8, 1.0, 20.0));
    EXPECT_TRUE (toutFini (lireTout (*l)));
    const auto j = juce::JSON::parse (juce::String (r.sortie));
    EXPECT_EQ ((int) j["canaux"], 1);
}

TEST_F (Rendu, JsonDecritLeRenduEtLesReglages)
{
    juce::WavAudioFormat wav;
    const int n = 8820;
    const auto source = ecrire (wav, "stereo.wav", signal (2, n, 0.5f), 44100.0, 24);

    // 1/16 at 60 BPM is 250 ms, beyond the free pre-delay's 200 ms range.
    const auto r = lancer ({ "stereo.wav", "--json", "--set", "type=Hall", "--set", "duree=3.5", "--set",
                             "synchro=1/16", "--tempo", "60", "--set", "toutwet=on", "--set", "mix=40" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    // Exactly one line break, at the very end, so a script can read the result as one line.
    EXPECT_EQ (r.sortie.find ('\n'), r.sortie.size() - 1) << "one line of JSON";
    const auto j = juce::JSON::parse (juce::String (r.sortie));
    ASSERT_TRUE (j.isObject()) << r.sortie;

    // The command line gave a relative name, but the report holds full paths for both input and
    // output.
    EXPECT_EQ (j["entree"].toString(), source.getFullPathName());
    EXPECT_EQ (j["sortie"].toString(), dossier.getChildFile ("stereo-nimbra.wav").getFullPathName());
    EXPECT_EQ ((double) j["frequence"], 44100.0);
    EXPECT_EQ ((int) j["canaux"], 2);
    EXPECT_EQ ((juce::int64) j["trames_entree"], n);
    // 5.71 s of tail is 251811 frames; with the 8820 of the input that makes 260631. A pre-delay
    // capped at 200 ms would come out 2205 frames short.
    EXPECT_EQ ((juce::int64) j["trames"], tramesAvecQueue (n, 44100.0, 3.5, 1.3, 250.0));
    EXPECT_EQ ((double) j["tempo"], 60.0);
    // No --block was given, so this is the default size.
    EXPECT_EQ ((int) j["bloc"], 512);

    const auto reglages = j["reglages"];
    EXPECT_EQ ((int) reglages["type"], 2);
    EXPECT_EQ (reglages["type_nom"].toString(), "Hall");
    EXPECT_EQ ((double) reglages["duree"], 3.5);
    // This is the delay in effect, derived from the tempo, and not the value of the free pre-delay
    // parameter.
    EXPECT_EQ ((double) reglages["predelai"], 250.0);
    EXPECT_EQ ((double) reglages["mix"], 40.0);
    EXPECT_TRUE ((bool) reglages["toutwet"]);

    // 0.5 is the peak that signal() plants; the tolerance leaves room for its passage through the
    // file and the JSON text.
    EXPECT_NEAR ((double) j["crete_entree"], 0.5, 1e-6);
    EXPECT_GT ((double) j["rms_entree"], 0.0);
    EXPECT_TRUE (j.hasProperty ("crete_sortie") && j.hasProperty ("rms_sortie"));
    // Timings depend on the machine, so only their sign is checked.
    EXPECT_GT ((double) j["temps_calcul_s"], 0.0);
    EXPECT_GT ((double) j["facteur_temps_reel"], 0.0);
}

TEST_F (Rendu, EtatEnregistrePuisRestaure)
{
    // No input file is named, so the built-in demo is what gets rendered; --no-tail keeps it
    // short. Only the state file matters to this test.
    auto r = lancer ({ "--no-tail", "-q", "--set", "type=Vocal", "--set", "mix=60", "--set", "synchro=1/8",
                       "--set", "predelai=35.5", "--state-out", "reglages.etat" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    juce::MemoryBlock etat;
    ASSERT_TRUE (dossier.getChildFile ("reglages.etat").loadFileAsData (etat));
    // The magic and the length take 8 bytes, so anything useful has to make the block larger than
    // that.
    ASSERT_GT (etat.getSize(), 8u);
    EXPECT_EQ (std::memcmp (etat.getData(), "VC2!", 4), 0);

    // A new process that gets nothing but the state file, so the values set in the first run can
    // only come from there.
    r = lancer ({ "--state-in", "reglages.etat", "--list-params", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto liste = juce::JSON::parse (juce::String (r.sortie))["parametres"];
    ASSERT_EQ (liste.size(), 11);
    // Indexed by id, so that the checks on values do not depend on the order of the list.
    std::map<juce::String, double> valeurs;
    for (int i = 0; i < liste.size(); ++i)
        valeurs[liste[i]["id"].toString()] = (double) liste[i]["valeur"];
    EXPECT_EQ (valeurs["type"], 3.0);
    EXPECT_EQ (valeurs["mix"], 60.0);
    EXPECT_EQ (valeurs["synchro"], 5.0);
    // The free pre-delay is stored even though synchro is on. It is compared with a small
    // tolerance, as 35.5 may shift slightly when converted to the parameter's range and back.
    EXPECT_NEAR (valeurs["predelai"], 35.5, 1e-4);
    // Never set on the first command line, so it must come back at its default.
    EXPECT_EQ (valeurs["duree"], 1.8);
    EXPECT_EQ (liste[0]["texte"].toString(), "Vocal");

    // --set after --state-in wins; the text listing shows the value texts.
    r = lancer ({ "--state-in", "reglages.etat", "--set", "mix=10", "--list-params" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    EXPECT_NE (r.sortie.find ("valeur 10 %"), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("valeur Vocal"), std::string::npos) << r.sortie;
    EXPECT_NE (r.sortie.find ("valeur 1/8"), std::string::npos) << r.sortie;
}

TEST_F (Rendu, DemoStereo48kDansLeDossierCourant)
{
    const auto r = lancer ({ "--quiet" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    // Joined so that one check covers both streams: a quiet success prints nothing at all.
    EXPECT_EQ (r.sortie + r.erreurs, "");
    auto l = ouvrir ("nimbra-demo.wav");
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->numChannels, 2u);
    EXPECT_EQ (l->sampleRate, 48000.0);
    EXPECT_GT (l->lengthInSamples, 3 * 48000);
    const auto b = lireTout (*l);
    EXPECT_TRUE (toutFini (b));
    // Excludes a render that is finite and of the right length but practically silent.
    EXPECT_GT (b.getMagnitude (0, b.getNumSamples()), 0.1f);

    // A second run refuses to replace it, and --force does.
    EXPECT_NE (lancer ({}).code, 0);
    EXPECT_EQ (lancer ({ "--force", "-q" }).code, 0);
}

TEST_F (Rendu, TailleDeBlocSansEffetEtContournementTransparent)
{
    juce::WavAudioFormat wav;
    const int n = 6000;
    const auto entree = signal (2, n);
    // At 32 bits JUCE writes floats, so the file holds the samples of `entree` unrounded and the
    // bypass can be compared for exact equality.
    ecrire (wav, "stereo.wav", entree, 48000.0, 32);

    // The two extremes: one frame at a time, and blocks that hold most of the input at once. Exact
    // equality below means that no stage of the processing may depend on where a block ends.
    ASSERT_EQ (lancer ({ "stereo.wav", "-q", "--block", "1", "-o", "b1.wav", "--set", "type=Hall" }).code, 0);
    ASSERT_EQ (lancer ({ "stereo.wav", "-q", "--block", "4096", "-o", "b4096.wav", "--set", "type=Hall" }).code, 0);
    const auto a = lireTout (*ouvrir ("b1.wav"));
    const auto b = lireTout (*ouvrir ("b4096.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // ASSERT stops at the first differing sample, which gives its position without thousands of
    // failures after it.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " frame " << i;

    // Bypassed from the start, the processor leaves the signal untouched.
    ASSERT_EQ (lancer ({ "stereo.wav", "-q", "--bypass", "-o", "contourne.wav" }).code, 0);
    const auto s = lireTout (*ouvrir ("contourne.wav"));
    // Must hold before the loops below: they read n frames and then take the length minus n.
    ASSERT_GE (s.getNumSamples(), n);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (s.getSample (c, i), entree.getSample (c, i)) << "channel " << c << " frame " << i;
        // The frames after the input must be exact zeros, so no reverb may leak into the tail
        // while bypassed.
        EXPECT_EQ (s.getMagnitude (c, n, s.getNumSamples() - n), 0.0f);
    }
}

// Without --link the renderer opens no connection, even with an analyser listening on
// its first port; with --link it greets it as the plug-in does in a host.
TEST_F (Rendu, LienSeulementSurDemande)
{
    juce::StreamingSocket ecoute;
    int port = 0;
    // A port may already be in use, so random ones from 20000 to 39999 are tried until a listener
    // opens. port stays 0 if none of the 200 tries succeeds.
    for (int essai = 0; essai < 200 && port == 0; ++essai)
    {
        const int p = 20000 + juce::Random::getSystemRandom().nextInt (20000);
        if (ecoute.createListener (p, "127.0.0.1"))
            port = p;
    }
    ASSERT_NE (port, 0);
    ::setenv ("ORVANEL_PORT_ESSAI", std::to_string (port).c_str(), 1);

    // The child inherits ORVANEL_PORT_ESSAI, set just above, so both runs know the listening port
    // and only --link makes the difference.
    auto r = lancer ({ "-q", "-o", "sans.wav" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    // A listening socket is ready to read once a connection is waiting. The program has already
    // ended, so a connection it opened would be queued by now and a zero timeout is enough.
    EXPECT_EQ (ecoute.waitUntilReady (true, 0), 0) << "connexion ouverte sans --link";

    r = lancer ({ "-q", "-o", "avec.wav", "--link" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    ::unsetenv ("ORVANEL_PORT_ESSAI");
    ASSERT_EQ (ecoute.waitUntilReady (true, 1000), 1) << "aucune connexion avec --link";
    // The program is gone, but the system keeps the connection and the bytes it sent until they
    // are accepted and read.
    std::unique_ptr<juce::StreamingSocket> client (ecoute.waitForNextConnection());
    ASSERT_NE (client, nullptr);
    std::string recu (4096, '\0');
    // A non-blocking read returns what has arrived instead of waiting for all 4096 bytes to fill.
    const int n = client->read (recu.data(), (int) recu.size(), false);
    ASSERT_GT (n, 8);
    EXPECT_NE (recu.find ("bonjour"), std::string::npos) << recu;
}

// The hostile audio files, each rendered with memory limited as on a small machine:
// rendered (with its warnings) or refused in one line, never a crash, never more
// than the file holds, never a non-finite sample written.
TEST_F (Rendu, FichiersHostilesSousMemoireLimitee)
{
    for (const auto& f : durcir::hostiles::tous())
    {
        // Adds the file's name to each failure in this pass, since the assertions are the same for
        // all files.
        SCOPED_TRACE (f.nom);
        dossier.getChildFile (juce::String (f.nom)).replaceWithData (f.octets.data(), f.octets.size());
        // ulimit -v counts in KiB, so the address space is limited to about 2.9 GiB. An allocation
        // sized from a false header fails beyond that instead of using up the machine's memory.
        const auto r = lancer ({ f.nom, "-o", "sortie.wav", "--force", "-q" }, "ulimit -v 3000000");
        // Only success or an orderly refusal is accepted. A crash gives -1, as lancer's exec lets
        // the signal through.
        ASSERT_TRUE (r.code == 0 || r.code == 1) << "code " << r.code << " : " << r.erreurs;
        EXPECT_EQ (r.sortie, "");
        const auto sortie = dossier.getChildFile ("sortie.wav");
        // `lisible` tells which outcome is expected: an unreadable file must be refused with one
        // line and leave no output, not even a partial one.
        if (! f.lisible)
        {
            EXPECT_EQ (r.code, 1);
            EXPECT_EQ (r.erreurs.rfind ("nimbra-render: ", 0), 0u) << r.erreurs;
            EXPECT_EQ (r.erreurs.find ('\n'), r.erreurs.size() - 1) << r.erreurs;
            EXPECT_FALSE (sortie.exists());
            continue;
        }
        ASSERT_EQ (r.code, 0) << r.erreurs;
        auto l = ouvrir ("sortie.wav");
        ASSERT_NE (l, nullptr);
        // The file's frames and the default tail (Plate, 1.8 s, 20 ms), nothing more.
        EXPECT_EQ (l->lengthInSamples, tramesAvecQueue (f.trames, l->sampleRate, 1.8, 0.8, 20.0));
        EXPECT_TRUE (toutFini (lireTout (*l)));
        // Removed so that the next unreadable file can be checked for leaving no output.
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

    // The preset gives all the values checked below except mix, which --set replaces.
    r = lancer ({ "--preset", "voix RAP", "--set", "mix=50", "--list-params", "--json" });
    ASSERT_EQ (r.code, 0) << r.erreurs;
    const auto params = juce::JSON::parse (juce::String (r.sortie))["parametres"];
    std::map<juce::String, double> valeurs;
    for (int i = 0; i < params.size(); ++i)
        valeurs[params[i]["id"].toString()] = (double) params[i]["valeur"];
    EXPECT_EQ (valeurs["type"], 3.0);
    // Index 4 in the list that starts with Off at 0 is 1/16.
    EXPECT_EQ (valeurs["synchro"], 4.0);
    EXPECT_NEAR (valeurs["duree"], 0.9, 1e-5);
    EXPECT_EQ (valeurs["ducking"], 40.0);
    EXPECT_EQ (valeurs["mix"], 50.0) << "--set comes after the preset";

    // The name must be refused even though only a listing is asked for, and the error has to point
    // to the option that shows the valid names.
    r = lancer ({ "--preset", "Cathédrale", "--list-params" });
    EXPECT_EQ (r.code, 1);
    EXPECT_NE (r.erreurs.find ("préréglage inconnu"), std::string::npos) << r.erreurs;
    EXPECT_NE (r.erreurs.find ("--list-presets"), std::string::npos) << r.erreurs;
}
