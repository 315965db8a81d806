// The Auto button on a real processor and its real Auto controller, walked through
// every state: texts, looks, progress and what a click does in each.

#include "controles_outils.h"

#include "editeur/BoutonAuto.h"

using namespace controles;
using orvanel::autoreglage::Auto;

namespace
{
// Holds the analysis at a gate, so a test decides when computing ends. State changes that come
// from audio or from the analysis reach the button when the test calls majEtat; after a click the
// tests read the label directly.
struct BoutonAutoEssai : Controles
{
    void SetUp() override
    {
        Controles::SetUp();
        // The analysis waits for the test's go, so the computing state can be seen.
        processeur->autoReglage().fonctionCalcul = [this] (const juce::AudioBuffer<float>&, double)
        {
            // Gives up after five seconds even without a signal, so a failed test cannot block the
            // analysis forever.
            feuVert.wait (5000);
            orvanel::autoreglage::Resultat r;
            r.valeurs = { { "mix", 40.0f }, { "type", 2.0f } };
            r.message = "Voix : une plaque courte.";
            return r;
        };
        bouton = std::make_unique<ReverbeEditor::BoutonAuto> (*processeur);
        bouton->setBounds (0, 0, 196, 32);
        bouton->surClic = [this] { ++clics; };
        bouton->majEtat();
    }

    void TearDown() override
    {
        // Signal first: an analysis still held at the gate is released at once instead of sitting
        // out its five seconds.
        feuVert.signal();
        bouton.reset();
    }

    // `secondes` of a loud sine through the processor, as the host would play it.
    void jouer (double secondes)
    {
        // 480 samples at 48 kHz make 10 ms, so jouer (2.0) sends 200 blocks.
        const int bloc = 480;
        juce::AudioBuffer<float> tampon (2, bloc);
        juce::MidiBuffer midi;
        for (int n = 0; n < juce::roundToInt (secondes * 48000.0 / bloc); ++n)
        {
            // The buffer is refilled for each block because processBlock works in place. Counting
            // samples as n * bloc + i keeps the sine's phase continuous from one block to the
            // next.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < bloc; ++i)
                    tampon.setSample (c, i, 0.5f * std::sin (0.05f * (float) (n * bloc + i)));
            processeur->processBlock (tampon, midi);
        }
    }

    void cliquer (juce::Point<float> ou = { 98, 16 })
    {
        const auto gauche = juce::ModifierKeys::leftButtonModifier;
        // The press point stays at the centre whatever `ou` is, so passing a point outside the
        // bounds plays a press inside released elsewhere.
        bouton->mouseUp (souris (*bouton, ou, gauche, 1, juce::Point<float> (98, 16)));
    }

    juce::Image image() { return peindre (*bouton, fond); }
    // The accents and the ellipsis are written as UTF-8 bytes, which a plain juce::String (const
    // char*) would not decode.
    static juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    const juce::Colour fond { 0xff101826 };
    // Resets itself: one signal lets one wait through, and a signal sent early is kept for the
    // next wait.
    juce::WaitableEvent feuVert;
    std::unique_ptr<ReverbeEditor::BoutonAuto> bouton;
    int clics = 0;
};
} // namespace

// prepareToPlay is deliberately not called here, so the first click goes straight from rest to
// failure.
TEST_F (BoutonAutoEssai, DuReposALEchecSiLeProcesseurNEstPasPret)
{
    EXPECT_EQ (bouton->libelle, "AUTO");
    auto im = image();
    EXPECT_LE (ecart (pixel (im, 18, 15), CLAIR.pastilleEteinte), 3);
    EXPECT_LE (ecart (pixel (im, 185, 5), CLAIR.fondControle), 3);
    bouton->mouseEnter (souris (*bouton, { 98, 16 }));
    EXPECT_LE (ecart (pixel (image(), 185, 5), CLAIR.bordure), 3);
    bouton->mouseExit (souris (*bouton, { 98, 40 }));

    cliquer();
    EXPECT_EQ (processeur->autoReglage().etatActuel(), Auto::echec);
    EXPECT_EQ (processeur->autoReglage().messageActuel(),
               utf8 ("Auto : le plugin n'est pas encore pr\xc3\xaat : relance la lecture."));
    EXPECT_EQ (bouton->libelle, "AUTO");
    EXPECT_EQ (clics, 1);
    // The outline turns to the alert colour.
    im = image();
    const auto bordHaut = pixel (im, 98, 0);
    // Compares red with blue by a margin rather than matching an exact colour.
    EXPECT_GT ((int) bordHaut.getRed(), (int) bordHaut.getBlue() + 60) << bordHaut.toString();
}

TEST_F (BoutonAutoEssai, EcouteCalculAppliqueEtAnnule)
{
    processeur->prepareToPlay (48000.0, 480);
    // Kept to check at the end that undoing restores the value from before the run.
    const float mixAvant = valeur ("mix");

    cliquer();
    EXPECT_EQ (processeur->autoReglage().etatActuel(), Auto::ecoute);
    EXPECT_EQ (bouton->libelle, utf8 ("LANCE LA LECTURE\xe2\x80\xa6"));
    auto im = image();
    EXPECT_LE (ecart (pixel (im, 36, 26), CLAIR.bordure), 3) << "empty progress bar";

    jouer (2.0); // a third of the capture
    bouton->majEtat();
    EXPECT_EQ (bouton->libelle, utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 4 s"));
    // Two of six seconds: progress 2 / 6, and 6 - 2 = 4 s left in the label. The fill must
    // therefore end between x = 80 and x = 90.
    EXPECT_NEAR (bouton->progressionVue, 1.0f / 3.0f, 0.01f);
    im = image();
    EXPECT_LE (ecart (pixel (im, 40, 26), CLAIR.accent), 3);
    EXPECT_LE (ecart (pixel (im, 80, 26), CLAIR.accent), 3);
    EXPECT_LE (ecart (pixel (im, 90, 26), CLAIR.bordure), 3);

    jouer (4.0); // full
    bouton->majEtat();
    EXPECT_EQ (bouton->libelle, utf8 ("CALCUL\xe2\x80\xa6"));

    // A zero wait returns at once, still computing, because the gate is closed.
    EXPECT_EQ (processeur->autoReglage().conclure (0.0), Auto::calcul);
    bouton->majEtat();
    EXPECT_EQ (bouton->libelle, utf8 ("CALCUL\xe2\x80\xa6"));
    EXPECT_LE (ecart (pixel (image(), 90, 26), CLAIR.fondControle), 3) << "no bar while computing";
    cliquer(); // ignored by the controller, still refreshed and reported
    EXPECT_EQ (processeur->autoReglage().etatActuel(), Auto::calcul);
    EXPECT_EQ (clics, 2);

    feuVert.signal();
    // With the gate open, this waits up to five seconds for the result, whose mix of 40 is then
    // found in the parameter.
    EXPECT_EQ (processeur->autoReglage().conclure (5000.0), Auto::applique);
    bouton->majEtat();
    EXPECT_EQ (bouton->libelle, "ANNULER L'AUTO");
    EXPECT_FLOAT_EQ (valeur ("mix"), 40.0f);
    im = image();
    EXPECT_LE (ecart (pixel (im, 18, 15), CLAIR.texteSurChoix), 3);
    // Position of pixel (185, 5) projected on the diagonal from (0, 0) to (195, 31): 36230 /
    // 38986, about 0.93, so the expected colour is close to choixBas.
    const float t = (185.0f * 195.0f + 5.0f * 31.0f) / (195.0f * 195.0f + 31.0f * 31.0f);
    EXPECT_LE (ecart (pixel (im, 185, 5), CLAIR.choixHaut.interpolatedWith (CLAIR.choixBas, t)), 8);

    cliquer ({ 98, 40 }); // released below the button: nothing
    EXPECT_EQ (processeur->autoReglage().etatActuel(), Auto::applique);
    EXPECT_EQ (clics, 2);

    cliquer();
    EXPECT_EQ (processeur->autoReglage().etatActuel(), Auto::repos);
    EXPECT_EQ (bouton->libelle, "AUTO");
    EXPECT_FLOAT_EQ (valeur ("mix"), mixAvant);
    EXPECT_EQ (processeur->autoReglage().messageActuel(), utf8 ("R\xc3\xa9glages d'avant l'Auto remis."));
}

TEST_F (BoutonAutoEssai, UnClicPendantLEcouteArrete)
{
    processeur->prepareToPlay (48000.0, 480);
    cliquer();
    jouer (1.0);
    bouton->majEtat();
    // One second heard out of six leaves five.
    EXPECT_EQ (bouton->libelle, utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 5 s"));
    cliquer();
    EXPECT_EQ (processeur->autoReglage().etatActuel(), Auto::repos);
    EXPECT_EQ (processeur->autoReglage().messageActuel(), utf8 ("Auto arr\xc3\xaat\xc3\xa9."));
    EXPECT_EQ (bouton->libelle, "AUTO");
}
