/*
 * Tests the Auto controller of ReverbeProcessor: a click starts listening, sound is captured, an
 * analysis runs on another thread and its values are written to the plugin's parameters, which a
 * further click puts back. The tests stand in for the timer, the clock and the host: they feed
 * blocks through ecouter or processBlock, shift the start time, and call the timer callback by
 * hand. The usual order is clic, jouer, tic to start the analysis, then terminerCalcul to wait for
 * it and apply its result. Most cases replace the analysis by a function with a known answer; one
 * runs the installed analysis for real.
 */
#include "autoreglage/Auto.h"
#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace orvanel::autoreglage
{
// Drives the controller without a message loop or real 25-second waits.
struct AutoEssai
{
    // One timer step, run on the calling thread, so a test decides exactly when the controller
    // looks at its capture or collects a result.
    static void tic (Auto& a) { a.timerCallback(); }
    // Moves the start of listening into the past: with 25000 the next tic sees 25 seconds gone by
    // without any real wait.
    static void vieillir (Auto& a, double ms) { a.debutMs -= ms; }
    static bool minuterie (Auto& a) { return a.isTimerRunning(); }
    // Waits for the worker's flag without applying anything; the result takes effect only at the
    // next tic.
    static bool attendreResultat (Auto& a)
    {
        // At most 5000 sleeps of a millisecond or more, so an analysis that hangs fails the test
        // after some seconds instead of blocking the run.
        for (int i = 0; i < 5000 && ! a.fini.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Read again after the loop, so that running out of tries gives false.
        return a.fini.load();
    }
};
} // namespace orvanel::autoreglage

using orvanel::autoreglage::Auto;
using orvanel::autoreglage::AutoEssai;
using orvanel::autoreglage::Resultat;

namespace
{
// The expected texts hold accented letters, which must be decoded as UTF-8 to compare equal.
juce::String u (const char* s) { return juce::String::fromUTF8 (s); }

const juce::String RIEN = u ("Auto : je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, "
                             "puis clique sur Auto.");

// The message thread of these tests is the main thread.
class Environnement : public testing::Environment
{
public:
    // Created when the tests start rather than during static initialisation, and on the thread
    // that runs them, which JUCE then takes as its message thread.
    void SetUp() override { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    // Shuts JUCE down before static objects are destroyed.
    void TearDown() override { juce_.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};
// Registered during static initialisation, hence before the tests run. GoogleTest owns the object
// from here on and deletes it.
const auto* const environnement = testing::AddGlobalTestEnvironment (new Environnement);

// Counts the host gestures the controller makes.
struct Gestes : juce::AudioProcessorListener
{
    // Compared with each other as well as with the number of changes: every gesture begun must
    // also be ended.
    int debuts = 0, fins = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++debuts; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++fins; }
};

struct Controleur : testing::Test
{
    static constexpr double FS = 48000.0;

    ReverbeProcessor processeur;
    // Bound to the processor's own controller, so it must stay declared after processeur, since
    // members are initialised in order of declaration.
    Auto& a = processeur.autoReglage();
    int appels = 0;
    // -1 cannot be a real length, so it shows that the analysis was never called.
    int longueurRecue = -1;
    int canauxRecus = -1;
    double frequenceRecue = 0.0;
    // Read by the installed function when it runs, so a test may alter it after SetUp as long as
    // it does so before the analysis starts.
    Resultat reponse;

    void SetUp() override
    {
        reponse.valeurs = { { "duree", 3.0f }, { "mix", 40.0f } };
        reponse.message = "fini";
        // Replaces the processor's analysis and notes what it was given. It runs on the worker, so
        // tests read these fields once attendreResultat has returned.
        a.fonctionCalcul = [this] (const juce::AudioBuffer<float>& b, double f)
        {
            ++appels;
            longueurRecue = b.getNumSamples();
            canauxRecus = b.getNumChannels();
            frequenceRecue = f;
            return reponse;
        };
        a.preparer (FS, 2);
    }

    float plain (const char* id)
    {
        // getValue is normalised to 0..1; this converts it back to the parameter's own units, as
        // the analysis results are expressed.
        auto* p = processeur.parametres().getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    // Feeds `secondes` of 512-sample blocks at `niveau` (0 = silence).
    void jouer (double secondes, float niveau, int canaux = 2)
    {
        juce::AudioBuffer<float> bloc (canaux, 512);
        // The sign alternates at each sample and channel c is c + 1 times louder: at 0.5 the left
        // peaks at 0.5 and the right at 1.0.
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < 512; ++i)
                bloc.setSample (c, i, niveau * (i % 2 ? 1.0f : -1.0f) * (c + 1));
        // Rounded up to whole blocks: 1.5 s is 72000 samples, or 140.6 blocks, so 141 blocks and
        // 72192 samples are sent.
        for (int n = (int) std::ceil (secondes * FS / 512); n > 0; --n)
            a.ecouter (bloc);
    }

    void terminerCalcul()
    {
        // In a helper a failed ASSERT returns from the helper only; the calling test carries on
        // with its own checks.
        ASSERT_EQ (a.etatActuel(), Auto::calcul);
        ASSERT_TRUE (AutoEssai::attendreResultat (a));
        // The worker has only left its result; this tic, on the test's thread, applies it or
        // reports the failure.
        AutoEssai::tic (a);
    }
};
} // namespace

TEST_F (Controleur, pasPretAvantLaPreparation)
{
    ReverbeProcessor neuf;
    neuf.autoReglage().clic (neuf.parametres());
    EXPECT_EQ (neuf.autoReglage().etatActuel(), Auto::echec);
    EXPECT_EQ (neuf.autoReglage().messageActuel(), u ("Auto : le plugin n'est pas encore prêt : relance la lecture."));

    // Prepared but with no analysis installed, or at a rate that is no rate: the same answer.
    Auto seul;
    // A bare controller, outside any processor, has no fonctionCalcul unless someone sets it.
    seul.preparer (FS, 2);
    seul.clic (processeur.parametres());
    EXPECT_EQ (seul.etatActuel(), Auto::echec);
    // SetUp had prepared this controller at 48 kHz; the invalid rate must also drop that capture,
    // hence the length of 0.
    a.preparer (std::nan (""), 2);
    EXPECT_EQ (a.longueurCapture(), 0);
    a.clic (processeur.parametres());
    EXPECT_EQ (a.etatActuel(), Auto::echec);
}

TEST_F (Controleur, rienEntenduOuTropPeuApres25Secondes)
{
    // The last case sends 187 blocks, 95744 samples, just short of the 96000 that make two
    // seconds.
    for (double secondes : { 0.0, 1.0, 1.99 })
    {
        // From the second round on, this click starts from echec and must begin a new listening
        // with the old message cleared.
        a.clic (processeur.parametres());
        ASSERT_EQ (a.etatActuel(), Auto::ecoute);
        EXPECT_TRUE (a.messageActuel().isEmpty());
        jouer (secondes, 0.5f);
        jouer (2.0, 0.0f); // silence is not recorded
        // Too little sound is no failure yet: before the 25 seconds are up, a tic leaves the
        // controller listening.
        AutoEssai::tic (a);
        EXPECT_EQ (a.etatActuel(), Auto::ecoute) << secondes;
        AutoEssai::vieillir (a, 25000.0);
        AutoEssai::tic (a);
        EXPECT_EQ (a.etatActuel(), Auto::echec) << secondes;
        EXPECT_EQ (a.messageActuel(), RIEN) << secondes;
        EXPECT_FALSE (AutoEssai::minuterie (a));
    }
    EXPECT_EQ (appels, 0);
    // 1.8 is the value duree starts with, so a failure has written nothing.
    EXPECT_EQ (plain ("duree"), 1.8f);
}

// An application that silences its input (the Standalone's muted input) says why: a
// click fails at once with that reason, and listening that ends with nothing heard
// gives that reason instead of "rien entendu"; without a reason, nothing changes.
TEST_F (Controleur, empechementDitPourquoi)
{
    bool coupee = true;
    // Asked anew each time, and an empty string means nothing is in the way. The controller adds
    // the prefix and the final full stop.
    a.empechement = [&coupee] { return coupee ? u ("l'entrée est coupée") : juce::String(); };
    a.clic (processeur.parametres());
    EXPECT_EQ (a.etatActuel(), Auto::echec);
    EXPECT_EQ (a.messageActuel(), u ("Auto : l'entrée est coupée."));

    coupee = false;
    a.clic (processeur.parametres());
    ASSERT_EQ (a.etatActuel(), Auto::ecoute);
    coupee = true; // muted while listening
    AutoEssai::vieillir (a, 25000.0);
    AutoEssai::tic (a);
    EXPECT_EQ (a.etatActuel(), Auto::echec);
    EXPECT_EQ (a.messageActuel(), u ("Auto : l'entrée est coupée."));

    coupee = false;
    a.clic (processeur.parametres());
    AutoEssai::vieillir (a, 25000.0);
    AutoEssai::tic (a);
    EXPECT_EQ (a.messageActuel(), RIEN);
    EXPECT_EQ (appels, 0);
}

TEST_F (Controleur, troisSecondesPuisSilenceAnalyseesApres25Secondes)
{
    a.clic (processeur.parametres());
    jouer (1.5, 0.5f);
    jouer (1.0, 0.0004f); // peak 0.0008, below the threshold: skipped
    jouer (1.5, 0.5f);
    AutoEssai::tic (a);
    EXPECT_EQ (a.etatActuel(), Auto::ecoute);
    const int enregistre = a.positionActuelle();
    // The two loud parts are joined without the quiet second between them: 2 x 141 x 512 = 144384
    // samples.
    EXPECT_EQ (enregistre, 2 * (int) std::ceil (1.5 * FS / 512) * 512);

    // Unlike the cases that end in failure, enough has been captured here, so the same delay leads
    // to the analysis.
    AutoEssai::vieillir (a, 25000.0);
    AutoEssai::tic (a);
    terminerCalcul();
    EXPECT_EQ (appels, 1);
    // The analysis gets only the recorded part, not the whole 288000-sample capture.
    EXPECT_EQ (longueurRecue, enregistre);
    EXPECT_EQ (canauxRecus, 2);
    EXPECT_EQ (frequenceRecue, FS);
    EXPECT_EQ (a.etatActuel(), Auto::applique);
    EXPECT_EQ (a.messageActuel(), "fini");
    EXPECT_FALSE (AutoEssai::minuterie (a));
}

TEST_F (Controleur, sixSecondesLanceLAnalyseAuTicSuivant)
{
    a.clic (processeur.parametres());
    // 657 blocks offer 336384 samples for 288000 places. The capture fills in the middle of a
    // block (288000 / 512 = 562.5), so the last one is cut short.
    jouer (7.0, 0.5f, 1); // a mono block fills both channels
    EXPECT_EQ (a.positionActuelle(), a.longueurCapture());
    EXPECT_EQ (a.longueurCapture(), 288000);
    // No ageing needed: a full capture ends the listening by itself.
    AutoEssai::tic (a);
    terminerCalcul();
    EXPECT_EQ (longueurRecue, 288000);
    EXPECT_EQ (canauxRecus, 2);
    EXPECT_EQ (a.etatActuel(), Auto::applique);
}

TEST_F (Controleur, arretPendantLEcoute)
{
    a.clic (processeur.parametres());
    jouer (3.0, 0.5f);
    // The same button stops a listening in progress, and what was captured is not analysed.
    a.clic (processeur.parametres());
    EXPECT_EQ (a.etatActuel(), Auto::repos);
    EXPECT_EQ (a.messageActuel(), u ("Auto arrêté."));
    EXPECT_FALSE (AutoEssai::minuterie (a));
    const int avant = a.positionActuelle();
    jouer (1.0, 0.5f);
    EXPECT_EQ (a.positionActuelle(), avant); // no longer recording
    AutoEssai::tic (a);
    EXPECT_EQ (appels, 0);
    EXPECT_EQ (plain ("duree"), 1.8f);
    EXPECT_EQ (plain ("mix"), 25.0f);
}

TEST_F (Controleur, clicsIgnoresPendantLeCalcul)
{
    // Holds the analysis open so that the clicks below surely fall within it; it must be set to
    // true before the test waits for the result.
    std::atomic<bool> relacher { false };
    a.fonctionCalcul = [&] (const juce::AudioBuffer<float>&, double)
    {
        while (! relacher)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return reponse;
    };
    a.clic (processeur.parametres());
    jouer (6.0, 0.5f);
    AutoEssai::tic (a);
    ASSERT_EQ (a.etatActuel(), Auto::calcul);
    // Neither click may cancel the analysis or start another listening.
    a.clic (processeur.parametres());
    a.clic (processeur.parametres());
    AutoEssai::tic (a);
    EXPECT_EQ (a.etatActuel(), Auto::calcul);
    relacher = true;
    terminerCalcul();
    EXPECT_EQ (a.etatActuel(), Auto::applique);
    EXPECT_EQ (plain ("duree"), 3.0f);
}

TEST_F (Controleur, echecsDuCalcul)
{
    struct Cas { const char* nom; std::function<Resultat (const juce::AudioBuffer<float>&, double)> f; juce::String message; };
    Resultat erreur;
    erreur.erreur = "je n'ai rien entendu";
    erreur.valeurs = { { "mix", 90.0f } }; // ignored with an error
    // The second case throws an int, which a handler for std::exception alone would let escape
    // from the worker.
    const Cas cas[] = {
        { "exception", [] (const juce::AudioBuffer<float>&, double) -> Resultat { throw std::runtime_error ("x"); },
          u ("Auto : le calcul a échoué.") },
        { "not an exception class", [] (const juce::AudioBuffer<float>&, double) -> Resultat { throw 3; },
          u ("Auto : le calcul a échoué.") },
        { "error text", [erreur] (const juce::AudioBuffer<float>&, double) { return erreur; },
          u ("Auto : je n'ai rien entendu.") },
    };
    for (const auto& c : cas)
    {
        a.fonctionCalcul = c.f;
        a.clic (processeur.parametres()); // from echec too, after the first case
        ASSERT_EQ (a.etatActuel(), Auto::ecoute) << c.nom;
        jouer (6.0, 0.5f);
        AutoEssai::tic (a);
        // The wait succeeds here too: the end flag must be raised even when the analysis throws.
        terminerCalcul();
        EXPECT_EQ (a.etatActuel(), Auto::echec) << c.nom;
        EXPECT_EQ (a.messageActuel(), c.message) << c.nom;
        EXPECT_EQ (plain ("mix"), 25.0f) << c.nom;
    }
}

TEST_F (Controleur, annulerRemetExactementCeQueLeResultatAChange)
{
    Gestes gestes;
    processeur.addListener (&gestes);

    // Moved away from its starting value of 1.8, so that undoing must restore 2.5 and cannot pass
    // by resetting to defaults.
    processeur.parametres().getParameter ("duree")->setValueNotifyingHost (
        processeur.parametres().getParameter ("duree")->convertTo0to1 (2.5f));
    // Mixes a normal value with ones above and below their range, an identifier that no parameter
    // has, and a switch set to 0.
    reponse.valeurs = { { "duree", 3.0f }, { "mix", 150.0f }, { "predelai", -5.0f }, { "inconnu", 1.0f },
                        { "synchro", 9.0f }, { "toutwet", 0.0f } };
    reponse.message = u ("Kick (nom de la piste) — test");

    a.clic (processeur.parametres());
    jouer (6.0, 0.5f);
    AutoEssai::tic (a);
    const int debutsAvant = gestes.debuts;
    terminerCalcul();

    EXPECT_EQ (a.etatActuel(), Auto::applique);
    EXPECT_EQ (a.messageActuel(), reponse.message);
    EXPECT_NEAR (plain ("duree"), 3.0f, 1e-3);
    EXPECT_EQ (plain ("mix"), 100.0f);    // limited to the range
    EXPECT_EQ (plain ("predelai"), 0.0f);
    EXPECT_EQ (plain ("synchro"), 5.0f);
    // Six values are given; "inconnu" is skipped without spoiling the others, which leaves five.
    EXPECT_EQ (gestes.debuts - debutsAvant, 5); // one gesture per known parameter
    EXPECT_EQ (gestes.debuts, gestes.fins);

    // Meanwhile the user moves a parameter the result did not touch, and one it did.
    auto* taille = processeur.parametres().getParameter ("taille");
    taille->setValueNotifyingHost (taille->convertTo0to1 (80.0f));

    // From applique a click undoes instead of listening, and touches only the parameters the
    // result had written.
    a.clic (processeur.parametres());
    EXPECT_EQ (a.etatActuel(), Auto::repos);
    EXPECT_EQ (a.messageActuel(), u ("Réglages d'avant l'Auto remis."));
    EXPECT_NEAR (plain ("duree"), 2.5f, 1e-3);
    EXPECT_EQ (plain ("mix"), 25.0f);
    EXPECT_NEAR (plain ("predelai"), 20.0f, 1e-3);
    EXPECT_EQ (plain ("synchro"), 0.0f);
    EXPECT_EQ (plain ("toutwet"), 0.0f);
    EXPECT_EQ (plain ("taille"), 80.0f); // kept

    // A further click starts listening again rather than restoring twice.
    a.clic (processeur.parametres());
    EXPECT_EQ (a.etatActuel(), Auto::ecoute);
    // gestes is local and dies before the fixture's processor, which must not keep a pointer to
    // it.
    processeur.removeListener (&gestes);
}

TEST_F (Controleur, nouvellePreparationPendantLEcoute)
{
    a.clic (processeur.parametres());
    jouer (3.0, 0.5f);
    a.preparer (FS, 2); // same rate and layout: nothing changes
    EXPECT_GT (a.positionActuelle(), 0);
    a.preparer (44100.0, 1);
    // A new rate or channel count makes the old samples unusable: the capture is emptied and
    // resized to 6 x 44100 = 264600.
    EXPECT_EQ (a.positionActuelle(), 0);
    EXPECT_EQ (a.longueurCapture(), 264600);
    jouer (1.0, 0.5f);
    EXPECT_EQ (a.positionActuelle(), 0); // recording stopped
    AutoEssai::tic (a);
    // Recording has stopped but the state has not changed; the listening runs out its 25 seconds
    // and then reports that nothing was heard.
    EXPECT_EQ (a.etatActuel(), Auto::ecoute);
    AutoEssai::vieillir (a, 25000.0);
    AutoEssai::tic (a);
    EXPECT_EQ (a.messageActuel(), RIEN);
}

TEST (ControleurDansLeProcesseur, captureMemeContourneEtCalculReel)
{
    ReverbeProcessor p;
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.autoReglage().longueurCapture(), 264600);
    p.poserTempoHote (92.0);
    p.parametres().getParameter ("toutwet")->setValueNotifyingHost (1.0f);
    p.autoReglage().clic (p.parametres());

    juce::AudioBuffer<float> bloc (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // 600 blocks make 307200 samples, of which each route carries 153600. Neither alone could fill
    // the 264600 places, so both must record.
    for (int n = 0; n < 600; ++n)
    {
        // The block is refilled each time because processing overwrites it, while phase runs on so
        // that the tone has no break between blocks.
        for (int i = 0; i < 512; ++i, phase += 2 * juce::MathConstants<double>::pi * 220.0 / 44100.0)
            for (int c = 0; c < 2; ++c)
                bloc.setSample (c, i, 0.3f * (float) std::sin (phase));
        if (n % 2)
            p.processBlockBypassed (bloc, midi);
        else
            p.processBlock (bloc, midi);
    }
    EXPECT_EQ (p.autoReglage().positionActuelle(), 264600);

    // The installed analysis runs for real and its result is applied.
    AutoEssai::tic (p.autoReglage());
    ASSERT_EQ (p.autoReglage().etatActuel(), Auto::calcul);
    ASSERT_TRUE (AutoEssai::attendreResultat (p.autoReglage()));
    AutoEssai::tic (p.autoReglage());
    EXPECT_EQ (p.autoReglage().etatActuel(), Auto::applique) << p.autoReglage().messageActuel();
    // The installed function passes the host tempo and the 100 % Wet switch.
    const auto message = p.autoReglage().messageActuel();
    // 92 is the tempo set above, so it shows that the host's value reached the analysis.
    EXPECT_TRUE (message.contains (u ("(reconnu au son) à 92 BPM : "))) << message;
    EXPECT_TRUE (message.contains (u ("Mix inchangé (100 % Wet)"))) << message;
}

TEST (ControleurDansLeProcesseur, detruitPendantLeCalcul)
{
    // The processor is destroyed once the analysis has begun, which then takes 200 ms
    // more: its destructor must wait for it to end.
    std::atomic<bool> commence { false }, termine { false };
    auto p = std::make_unique<ReverbeProcessor>();
    p->prepareToPlay (48000.0, 512);
    // Captures the two flags by reference; they are declared before p and so outlive its worker.
    p->autoReglage().fonctionCalcul = [&] (const juce::AudioBuffer<float>&, double)
    {
        commence = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        termine = true;
        return Resultat();
    };
    p->autoReglage().clic (p->parametres());
    juce::AudioBuffer<float> bloc (2, 4800);
    juce::MidiBuffer midi;
    // 60 x 4800 = 288000 samples, the full six seconds at 48 kHz, so one tic is enough to start
    // the analysis.
    for (int n = 0; n < 60; ++n)
    {
        bloc.clear();
        // A single sample of 0.5 makes the whole block count as sound.
        bloc.setSample (0, 10, 0.5f);
        p->processBlock (bloc, midi);
    }
    AutoEssai::tic (p->autoReglage());
    ASSERT_EQ (p->autoReglage().etatActuel(), Auto::calcul);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! commence && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Without this, the processor could be destroyed before the analysis had begun and the wait
    // would go untested.
    ASSERT_TRUE (commence) << "l'analyse n'a pas commencé en 10 s";
    p.reset(); // joins the worker
    EXPECT_TRUE (termine);
}

TEST (ControleurHorsLigne, conclureSansBoucleDeMessages)
{
    ReverbeProcessor p;
    p.autoReglage().fonctionCalcul = [] (const juce::AudioBuffer<float>& b, double)
    {
        Resultat r;
        // Puts the captured length into a parameter, so the final check also shows how much was
        // analysed: 3 x 48000 / 1000 = 144.
        r.valeurs = { { "taille", (float) b.getNumSamples() / 1000.0f } };
        r.message = "ok";
        return r;
    };
    p.autoReglage().preparer (48000.0, 2);
    p.autoReglage().clic (p.parametres());
    juce::AudioBuffer<float> bloc (2, 48000);
    bloc.clear();
    for (int i = 0; i < 48000; ++i)
        bloc.setSample (0, i, 0.2f);
    for (int n = 0; n < 3; ++n)
        p.autoReglage().ecouter (bloc);
    // One call goes from listening to the applied result, with no tic, no ageing and a capture
    // only half full.
    EXPECT_EQ (p.autoReglage().conclure (5000.0), Auto::applique);
    auto* t = p.parametres().getParameter ("taille");
    EXPECT_EQ (t->convertFrom0to1 (t->getValue()), 100.0f); // 144 limited to 100
}
