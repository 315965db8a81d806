// Writes a picture of every control in its main states (NIMBRA_GALERIE), at twice the
// editor's scale, to be looked at after a change of their drawing.

#include "controles_outils.h"

#include "editeur/Apparence.h"
#include "editeur/BoutonAuto.h"
#include "editeur/Bouton.h"
#include "editeur/Interrupteur.h"
#include "editeur/SelecteurSynchro.h"
#include "editeur/Types.h"

using namespace controles;

namespace
{
constexpr int echelle = 2;

struct Planche
{
    Planche() : image (juce::Image::ARGB, 1000 * echelle, 870 * echelle, true), g (image)
    {
        // From here on coordinates are in editor units: (16, 18) lands on pixel (32, 36).
        g.addTransform (juce::AffineTransform::scale ((float) echelle));
        g.fillAll (juce::Colour (0xff0e1622)); // stands for the dark background picture
    }

    // The position comes from x and y alone; setBounds on the control only matters for its size.
    // The saved state restores origin and clip afterwards, so calls do not add up. The clip
    // follows setOrigin because the local bounds are relative to the new origin.
    void poser (juce::Component& c, int x, int y)
    {
        juce::Graphics::ScopedSaveState etat (g);
        g.setOrigin (x, y);
        g.reduceClipRegion (c.getLocalBounds());
        c.paintEntireComponent (g, false);
    }

    void panneau (juce::Rectangle<float> r)
    {
        g.setGradientFill (juce::ColourGradient (CLAIR.panneauHaut, 0, r.getY(), CLAIR.panneauBas, 0, r.getBottom(), false));
        g.fillRoundedRectangle (r, 10.0f);
        g.setColour (CLAIR.cadre);
        // Inset by half the line's width, so the outline stays within the filled shape.
        g.drawRoundedRectangle (r.reduced (0.5f), 10.0f, 1.0f);
    }

    void titre (const char* utf8, int x, int y)
    {
        g.setColour (SOMBRE.texteDiscret);
        g.setFont (police (11.0f, false));
        g.drawText (juce::String (juce::CharPointer_UTF8 (utf8)), x, y, 900, 14, juce::Justification::centredLeft, false);
    }

    // Declared before g, which draws into it: members are initialised in declaration order.
    juce::Image image;
    juce::Graphics g;
};

struct Knob
{
    const char* id;
    const char* nom;
    std::function<juce::String (double)> format;
    const char* min;
    const char* max;
    int x, y;
};

juce::String pourcent (double v) { return juce::String (juce::roundToInt (v)) + " %"; }
} // namespace

TEST_F (Controles, Galerie)
{
    Planche p;
    auto& proc = *processeur;

    // Type row: Plate selected (default), Hall hovered.
    p.titre ("Types : PLATE choisi, HALL survol\xc3\xa9", 16, 2);
    ReverbeEditor::Types types (parametre ("type"));
    types.setBounds (0, 0, 968, 60);
    // x is 589: two steps of 244.5, then 100 into the third type.
    types.mouseMove (souris (types, { 2 * 244.5f + 100, 30 }));
    p.poser (types, 16, 18);

    // The editor's controls panel with its knobs; Sync on 1/16 dims Pre-Delay.
    p.titre ("Panneau : Sync 1/16 (Pre-Delay impos\xc3\xa9), Size au minimum, Ducking 0, Mix 25", 16, 88);
    p.panneau ({ 16, 104, 968, 300 });
    const int X = 16, Y = 104;
    hote ("synchro", 4.0f);
    hote ("taille", 0.0f);
    ReverbeEditor::Bouton decay (proc.parametres(), "duree", "DECAY", true, secondes, "0,2 s", "10 s",
                                 "le temps que met la queue \xc3\xa0 s'\xc3\xa9teindre");
    decay.setBounds (0, 0, 226, 236);
    p.poser (decay, X + 24, Y + 28);

    // Declared before boutons, so it outlives the pre-delay knob whose callbacks refer to it.
    ReverbeEditor::Synchro synchro (parametre ("synchro"));
    synchro.setBounds (0, 0, 116, 20);

    const Knob petits[] = {
        { "predelai", "PRE-DELAY", millisecondes, "0", "200", X + 300, Y + 12 },
        { "taille", "SIZE", pourcent, "PETIT", "GRAND", X + 460, Y + 12 },
        { "aigus", "HIGH CUT", hertz, "1k", "20k", X + 620, Y + 12 },
        { "graves", "LOW CUT", hertz, "20", "1k", X + 780, Y + 12 },
        { "largeur", "WIDTH", pourcent, "MONO", "LARGE", X + 300, Y + 166 },
        { "ducking", "DUCKING", pourcent, "0", "100", X + 460, Y + 166 },
        { "mix", "MIX", pourcent, "DRY", "WET", X + 620, Y + 166 },
    };
    // Kept after the loop because the second panel pastes these knobs again by index (0, 2, 3 and
    // 4); reordering petits changes which ones appear there.
    std::vector<std::unique_ptr<ReverbeEditor::Bouton>> boutons;
    for (const auto& k : petits)
    {
        auto b = std::make_unique<ReverbeEditor::Bouton> (proc.parametres(), k.id, k.nom, false, k.format, k.min, k.max, nullptr);
        b->setBounds (0, 0, 160, 128);
        if (juce::String (k.id) == "predelai")
        {
            // Both callbacks read choix when called, so this same knob is dimmed here and active
            // again once synchro is back at 0. The imposed 125 ms is a fixed text for the picture,
            // not computed from a tempo.
            b->inactif = [&synchro] { return synchro.choix > 0; };
            b->texteImpose = [&synchro] { return synchro.choix > 0 ? millisecondes (125.0) : juce::String(); };
        }
        p.poser (*b, k.x, k.y);
        boutons.push_back (std::move (b));
    }
    p.poser (synchro, X + 322, Y + 138);

    ReverbeEditor::Interrupteur wet (parametre ("toutwet"));
    wet.setBounds (0, 0, 144, 72);
    p.poser (wet, X + 788, Y + 196);

    // Second panel: the other states of the small controls.
    p.titre ("Autres \xc3\xa9tats : 100 % Wet en service (Mix impos\xc3\xa9), survols, extr\xc3\xaames", 16, 414);
    p.panneau ({ 16, 430, 968, 300 });
    const int Y2 = 430;
    hote ("toutwet", 1.0f);
    hote ("synchro", 0.0f);
    hote ("aigus", 20000.0f);
    hote ("graves", 20.0f);
    hote ("duree", 0.2f);
    hote ("predelai", 4.3f);
    ReverbeEditor::Bouton mix (proc.parametres(), "mix", "MIX", false, pourcent, "DRY", "WET", nullptr);
    mix.setBounds (0, 0, 160, 128);
    mix.inactif = [&wet] { return wet.actif; };
    mix.texteImpose = [&wet] { return wet.actif ? juce::String ("100 %") : juce::String(); };
    p.poser (mix, X + 300, Y2 + 12);
    p.poser (*boutons[0], X + 460, Y2 + 12);  // pre-delay back in ms
    p.poser (*boutons[2], X + 620, Y2 + 12);  // 20 kHz
    p.poser (*boutons[3], X + 620, Y2 + 166); // 20 Hz
    p.poser (decay, X + 24, Y2 + 28);         // 0,20 s: at the minimum
    p.poser (synchro, X + 322, Y2 + 138);     // OFF
    synchro.mouseEnter (souris (synchro, { 5, 5 }));
    p.poser (synchro, X + 482, Y2 + 190);     // OFF, hovered
    p.poser (wet, X + 788, Y2 + 150);         // on
    // Also releases Mix, whose callbacks read wet.actif, before it is pasted at its maximum.
    hote ("toutwet", 0.0f);
    wet.mouseEnter (souris (wet, { 70, 30 }));
    p.poser (wet, X + 788, Y2 + 226);         // off, hovered
    hote ("mix", 100.0f);
    p.poser (mix, X + 780, Y2 + 12);          // at the maximum, active
    hote ("largeur", 0.0f);
    p.poser (*boutons[4], X + 300, Y2 + 166); // width 0
    hote ("synchro", 1.0f);
    p.poser (synchro, X + 482, Y2 + 220);     // 1/128

    // The Auto button through the controller's states.
    p.titre ("Auto : repos, survol, \xc3\xa9" "chec, attente du son, \xc3\xa9" "coute, calcul, appliqu\xc3\xa9", 16, 740);
    juce::WaitableEvent feuVert;
    proc.autoReglage().fonctionCalcul = [&feuVert] (const juce::AudioBuffer<float>&, double)
    {
        // Holds the computation until the signal, or 5 s at most, so that the computing state
        // lasts long enough to be painted.
        feuVert.wait (5000);
        orvanel::autoreglage::Resultat r;
        r.valeurs = { { "mix", 30.0f } };
        r.message = "ok";
        return r;
    };
    ReverbeEditor::BoutonAuto bauto (proc);
    bauto.setBounds (0, 0, 196, 32);
    auto clic = [&] { bauto.mouseUp (souris (bauto, { 98, 16 }, juce::ModifierKeys::leftButtonModifier)); };
    int n = 0;
    // Fills rows of four: the sixth picture (n = 5) goes to x = 256, y = 808.
    auto suivant = [&] { p.poser (bauto, 16 + (n % 4) * 240, 760 + (n / 4) * 48); ++n; };
    bauto.majEtat();
    suivant();
    bauto.mouseEnter (souris (bauto, { 5, 5 }));
    suivant();
    bauto.mouseExit (souris (bauto, { 5, 50 }));
    clic(); // not prepared: failure
    suivant();
    // Has to stay after the failed click, which relies on the processor not being prepared.
    proc.prepareToPlay (48000.0, 480);
    clic();
    suivant(); // waiting for sound
    juce::AudioBuffer<float> bloc (2, 480);
    juce::MidiBuffer midi;
    // 200 blocks of 480 samples make 96000, or 2 s at 48 kHz. The block is refilled each time
    // because processBlock works in place, and i * 480 + j keeps the sine continuous from one
    // block to the next.
    for (int i = 0; i < 200; ++i)
    {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 480; ++j)
                bloc.setSample (c, j, 0.3f * std::sin (0.03f * (float) (i * 480 + j)));
        proc.processBlock (bloc, midi);
    }
    // The state moved through the processor rather than the button, so the button is refreshed
    // before being painted; the same goes after each conclure.
    bauto.majEtat();
    suivant(); // listening, 2 s of 6
    // Ends the listening early, with 2 s heard, while the computation is still held by feuVert.
    proc.autoReglage().conclure (0.0);
    bauto.majEtat();
    suivant(); // computing
    // Comes before the second conclure, as the result cannot be ready while the computation is
    // waiting.
    feuVert.signal();
    proc.autoReglage().conclure (5000.0);
    bauto.majEtat();
    suivant(); // applied
    bauto.mouseEnter (souris (bauto, { 5, 5 }));
    suivant(); // applied, hovered
    EXPECT_EQ (bauto.libelle, "ANNULER L'AUTO");

    const juce::File fichier (NIMBRA_GALERIE);
    // FileOutputStream writes at the end of an existing file, so an older picture has to go first.
    fichier.deleteFile();
    juce::FileOutputStream sortie (fichier);
    ASSERT_TRUE (sortie.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (p.image, sortie));
}
