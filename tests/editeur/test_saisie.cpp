// Typing a value on a knob and moving it with the keys: what reaches the parameter,
// as how many host gestures, and what a refused entry says.

#include "controles_outils.h"

#include "editeur/Apparence.h"
#include "editeur/Bouton.h"
#include "reverbe/Textes.h"

using namespace controles;

namespace
{
struct Saisie : Controles
{
    ReverbeEditor::Bouton& bouton (const char* id, const char* nom = "KNOB")
    {
        auto b = std::make_unique<ReverbeEditor::Bouton> (
            processeur->parametres(), id, nom, false,
            [id] (double v) { return juce::String::fromUTF8 (reverbe::texteFr (affichage (id), v).c_str()); }, "MIN",
            "MAX", nullptr);
        b->setBounds (0, 0, 160, 128);
        b->setVisible (true);
        boutons.push_back (std::move (b));
        return *boutons.back();
    }

    static reverbe::Affichage affichage (const char* id)
    {
        return reverbe::PARAMETRES[reverbe::indiceDe (id)].affichage;
    }

    static juce::Slider& curseur (ReverbeEditor::Bouton& b)
    {
        return *dynamic_cast<juce::Slider*> (b.getChildComponent (0));
    }

    // A click on the value, as the mouse gives it.
    static void cliquerValeur (ReverbeEditor::Bouton& b) { b.mouseDown (souris (b, { 80.0f, 104.0f })); }

    // Types `texte` key by key, as the keyboard gives it to the field.
    static void taper (ReverbeEditor::Bouton& b, const juce::String& texte)
    {
        for (auto c : texte)
            b.champSaisie().keyPressed (juce::KeyPress ((int) c, {}, c));
        vider();
    }

    // Runs every pending message (the field tells its changes through the loop).
    static void vider()
    {
        while (bouclejuce::traiterUnMessage (true))
        {
        }
    }

    // Return or Escape in the field; the field answers through the message loop.
    static void touche (ReverbeEditor::Bouton& b, int code, bool fermeAttendue)
    {
        b.champSaisie().keyPressed (juce::KeyPress (code));
        if (fermeAttendue)
        {
            EXPECT_TRUE (attendre ([&] { return ! b.saisieOuverte(); }));
        }
        else
            vider(); // nothing may close it
    }

    std::vector<std::unique_ptr<ReverbeEditor::Bouton>> boutons;
};
} // namespace

TEST_F (Saisie, EntreeAppliqueCeQueLeRenduAccepteEnUnGeste)
{
    struct Cas
    {
        const char* id;
        const char* ouvert; // the field's text when it opens
        const char* texte;
        float attendu;
    };
    const Cas cas[] = {
        { "duree", "1,8 s", "2,5 s", 2.5f },      { "duree", "1,8 s", "250 ms", 0.25f },
        { "predelai", "20 ms", "0,1 s", 100.0f }, { "aigus", "9,0 kHz", "4,5k", 4500.0f },
        { "graves", "200 Hz", "150", 150.0f },    { "mix", "25 %", "40 %", 40.0f },
        { "duree", "1,8 s", "3.333", 3.33f }, // the parameter's step rounds the rest
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (std::string (c.id) + " " + c.texte);
        boutons.clear();
        processeur = std::make_unique<ReverbeProcessor>();
        auto& b = bouton (c.id);
        Gestes gestes (parametre (c.id));

        cliquerValeur (b);
        ASSERT_TRUE (b.saisieOuverte());
        EXPECT_EQ (b.champSaisie().getText(), juce::String::fromUTF8 (c.ouvert));
        EXPECT_EQ (b.champSaisie().getHighlightedText(), b.champSaisie().getText()) << "typing replaces it";
        taper (b, juce::String::fromUTF8 (c.texte));
        EXPECT_EQ (b.champSaisie().getText(), juce::String::fromUTF8 (c.texte));
        EXPECT_TRUE (gestes.valeurs.empty()) << "nothing applied before Return";

        touche (b, juce::KeyPress::returnKey, true);
        EXPECT_NEAR (valeur (c.id), c.attendu, 1e-4f * c.attendu);
        EXPECT_EQ (gestes.debuts, 1);
        EXPECT_EQ (gestes.fins, 1);
        EXPECT_EQ (gestes.valeurs.size(), 1u);
        EXPECT_TRUE (b.refusSaisie().isEmpty());
        EXPECT_FLOAT_EQ ((float) curseur (b).getValue(), valeur (c.id)) << "the knob follows";
    }
}

TEST_F (Saisie, EchapEtEntreeRefuseeNeChangentRien)
{
    auto& b = bouton ("duree");
    Gestes gestes (parametre ("duree"));

    cliquerValeur (b);
    taper (b, "5 s");
    touche (b, juce::KeyPress::escapeKey, true);
    EXPECT_FLOAT_EQ (valeur ("duree"), 1.8f);

    struct Cas
    {
        const char* texte;
        const char* message;
    };
    const Cas refus[] = {
        { "25 s", "« 25 s » est hors plage : tape une valeur de 0,2 à 10 s." },
        { "0,1", "« 0,1 » est hors plage : tape une valeur de 0,2 à 10 s." },
        { "deux", "Je ne lis pas « deux » : tape une valeur de 0,2 à 10 s, par exemple « 2,5 s » ou « 250 ms »." },
        { "2 Hz", "Je ne lis pas « 2 Hz » : tape une valeur de 0,2 à 10 s, par exemple « 2,5 s » ou « 250 ms »." },
        { " ", "Tape une valeur de 0,2 à 10 s, par exemple « 2,5 s » ou « 250 ms »." },
    };
    const auto sansRefus = peindre (b, CLAIR.panneauHaut);
    for (const auto& c : refus)
    {
        SCOPED_TRACE (c.texte);
        cliquerValeur (b);
        taper (b, c.texte);
        touche (b, juce::KeyPress::returnKey, false);
        ASSERT_TRUE (b.saisieOuverte()) << "the field stays for a correction";
        EXPECT_EQ (b.refusSaisie(), juce::String::fromUTF8 (c.message));
        EXPECT_EQ (b.champSaisie().getHighlightedText(), b.champSaisie().getText());
        EXPECT_FLOAT_EQ (valeur ("duree"), 1.8f);

        // The reason is drawn over the knob, framed in the alert colour.
        auto alerte = [] (const juce::Image& image)
        {
            int n = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    n += ecart (image.getPixelAt (x, y), CLAIR.alerte) <= 30 ? 1 : 0;
            return n;
        };
        EXPECT_GT (alerte (peindre (b, CLAIR.panneauHaut)), 200);
        EXPECT_EQ (alerte (sansRefus), 0);

        // Typing again takes the reason away; Escape closes.
        taper (b, "3");
        EXPECT_TRUE (b.refusSaisie().isEmpty());
        touche (b, juce::KeyPress::escapeKey, true);
    }
    EXPECT_EQ (gestes.debuts, 0);
    EXPECT_TRUE (gestes.valeurs.empty());

    // After all that, a good entry still goes through.
    cliquerValeur (b);
    taper (b, "4");
    touche (b, juce::KeyPress::returnKey, true);
    EXPECT_FLOAT_EQ (valeur ("duree"), 4.0f);
    EXPECT_EQ (gestes.debuts, 1);
}

TEST_F (Saisie, FlechesEtShiftPasFinUnGesteParTouche)
{
    auto& mix = bouton ("mix");
    auto& duree = bouton ("duree");
    EXPECT_TRUE (curseur (mix).getWantsKeyboardFocus());
    const juce::KeyPress haut (juce::KeyPress::upKey), bas (juce::KeyPress::downKey);
    const juce::KeyPress hautFin (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress droite (juce::KeyPress::rightKey),
        gaucheFin (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0);

    // Mix: 2 % of the travel is two steps; the fine step is one step.
    {
        Gestes gestes (parametre ("mix"));
        hote ("mix", 50.0f);
        gestes.valeurs.clear();
        ASSERT_TRUE (curseur (mix).keyPressed (haut));
        EXPECT_FLOAT_EQ (valeur ("mix"), 52.0f);
        ASSERT_TRUE (curseur (mix).keyPressed (hautFin));
        EXPECT_FLOAT_EQ (valeur ("mix"), 53.0f);
        ASSERT_TRUE (curseur (mix).keyPressed (bas));
        EXPECT_FLOAT_EQ (valeur ("mix"), 51.0f);
        ASSERT_TRUE (curseur (mix).keyPressed (gaucheFin));
        EXPECT_FLOAT_EQ (valeur ("mix"), 50.0f);
        EXPECT_EQ (gestes.debuts, 4);
        EXPECT_EQ (gestes.fins, 4);
        EXPECT_EQ (gestes.valeurs.size(), 4u);

        hote ("mix", 100.0f);
        curseur (mix).keyPressed (haut);
        EXPECT_FLOAT_EQ (valeur ("mix"), 100.0f) << "stops at the end";
    }

    // Decay, on its skewed travel: Shift moves by less, but by at least its step.
    {
        const float depart = valeur ("duree");
        curseur (duree).keyPressed (droite);
        const float grand = valeur ("duree") - depart;
        curseur (duree).keyPressed (hautFin);
        const float fin = valeur ("duree") - depart - grand;
        EXPECT_GT (grand, 0.05f);
        EXPECT_LT (grand, 0.2f);
        EXPECT_GE (fin, 0.0099f);
        EXPECT_LT (fin, grand / 2.0f);
    }

    // Shortcuts with Ctrl or Alt are the host's; Return opens the field.
    EXPECT_FALSE (
        curseur (mix).keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (curseur (mix).keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_FALSE (mix.saisieOuverte());
    EXPECT_TRUE (curseur (mix).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (mix.saisieOuverte());
    EXPECT_EQ (mix.champSaisie().getText(), "100 %");
}
