// The editor frame and its display, rendered offscreen the way a host would paint
// them: layout of the children, background cache, status bar, tail view, live view
// and the timer's change detection. Every render is also written as a PNG into
// cadre-rendus/ of the working directory, to be looked at.

#include "editeur/Bouton.h"
#include "editeur/BoutonAuto.h"
#include "editeur/Ecran.h"
#include "editeur/Fond.h"
#include "editeur/Interrupteur.h"
#include "editeur/Logo.h"
#include "editeur/Palette.h"
#include "editeur/PluginEditor.h"
#include "editeur/SelecteurSynchro.h"
#include "editeur/Types.h"
#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "processeur/BoucleJuce.h"

// Reaches the editor's and the display's private parts.
struct CadreEssai
{
    static ReverbeEditor::Ecran& ecran (ReverbeEditor& e) { return *e.ecran; }
    static double etendue (ReverbeEditor& e) { return e.ecran->etendue; }
    static juce::Rectangle<float> zoneQueue (ReverbeEditor& e) { return e.ecran->zoneQueue; }
    static juce::Rectangle<float> zoneDirect (ReverbeEditor& e) { return e.ecran->zoneDirect; }
    static juce::Rectangle<float> zoneDucking (ReverbeEditor& e) { return e.ecran->zoneDucking; }
    static juce::Rectangle<int> zoneStatut (ReverbeEditor& e) { return e.zoneStatut; }
    static orvanel::decor::Fond& fond (ReverbeEditor& e) { return *e.fond; }
    static juce::TooltipWindow& infobulles (ReverbeEditor& e) { return e.infobulles; }
    static orvanel::theme::Suivi& suivi (ReverbeEditor& e) { return e.suivi; }
    static ReverbeEditor::Bouton& boutonPreDelai (ReverbeEditor& e) { return *e.boutonPreDelai; }
    static ReverbeEditor::Bouton& boutonMix (ReverbeEditor& e) { return *e.boutonMix; }
    static ReverbeEditor::Bouton& boutonDuree (ReverbeEditor& e) { return *e.boutonDuree; }

    // (component, bounds) of every child of the layout, in the editor's order.
    static std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> enfants (ReverbeEditor& e)
    {
        return { { e.boutonAuto.get(), { 788, 14, 196, 32 } },   { e.types.get(), { 16, 56, 968, 60 } },
                 { e.ecran.get(), { 16, 124, 968, 208 } },       { e.boutonDuree.get(), { 40, 370, 226, 236 } },
                 { e.boutonPreDelai.get(), { 316, 354, 160, 128 } }, { e.selecteurSynchro.get(), { 338, 480, 116, 20 } },
                 { e.boutonTaille.get(), { 476, 354, 160, 128 } }, { e.boutonAigus.get(), { 636, 354, 160, 128 } },
                 { e.boutonGraves.get(), { 796, 354, 160, 128 } }, { e.boutonLargeur.get(), { 316, 508, 160, 128 } },
                 { e.boutonDucking.get(), { 476, 508, 160, 128 } }, { e.boutonMix.get(), { 636, 508, 160, 128 } },
                 { e.interrupteurWet.get(), { 804, 538, 144, 72 } } };
    }
};

namespace
{
// The link scans six ports from ORVANEL_PORT_ESSAI, read once per process: point
// it, before any processor exists, at a range of this process's own, below 32768 where
// the system picks the local ports of outgoing connections.
const int PORT_ESSAI = []
{
    const int port = 20000 + (int) (juce::Time::getHighResolutionTicks() % 12700);
    setenv ("ORVANEL_PORT_ESSAI", std::to_string (port).c_str(), 1);
    return port;
}();

int ecart (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// Pixels of `zone` (editor coordinates) within `tolerance` of `couleur`.
int compter (const juce::Image& image, juce::Rectangle<int> zone, juce::Colour couleur, int tolerance, float echelle = 1.0f)
{
    const auto z = (zone.toFloat() * echelle).toNearestInt().getIntersection (image.getBounds());
    int n = 0;
    for (int y = z.getY(); y < z.getBottom(); ++y)
        for (int x = z.getX(); x < z.getRight(); ++x)
            n += ecart (image.getPixelAt (x, y), couleur) <= tolerance ? 1 : 0;
    return n;
}

class Cadre : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processeur = std::make_unique<ReverbeProcessor>();
        processeur->demarrerLien();
        editeur = std::make_unique<ReverbeEditor> (*processeur);
        editeur->stopTimer(); // the tests tick it themselves
    }

    void TearDown() override
    {
        editeur.reset();
        processeur.reset();
    }

    void regler (const char* id, float valeur)
    {
        auto* p = processeur->parametres().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (valeur));
    }

    juce::Image rendre (const juce::String& nom, float echelle = 1.0f)
    {
        auto image = editeur->createComponentSnapshot (editeur->getLocalBounds(), true, echelle);
        auto dossier = juce::File::getCurrentWorkingDirectory().getChildFile ("cadre-rendus");
        dossier.createDirectory();
        auto fichier = dossier.getChildFile (nom + ".png");
        fichier.deleteFile();
        juce::FileOutputStream sortie (fichier);
        juce::PNGImageFormat().writeImageToStream (image, sortie);
        return image;
    }

    // Writes measurement history entries the way the audio thread does.
    void historique (int nombre, float entree, float reverbe, float ducking)
    {
        for (int i = 0; i < nombre; ++i)
            processeur->mesures().ajouter (entree, reverbe, ducking);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ReverbeProcessor> processeur;
    std::unique_ptr<ReverbeEditor> editeur;
};
} // namespace

TEST_F (Cadre, EnfantsEtOmbresALeurPlace)
{
    ASSERT_EQ (editeur->getWidth(), 1000);
    ASSERT_EQ (editeur->getHeight(), 716);
    for (auto& [enfant, attendu] : CadreEssai::enfants (*editeur))
    {
        ASSERT_NE (enfant, nullptr);
        EXPECT_EQ (enfant->getBounds(), attendu);
        EXPECT_TRUE (enfant->isVisible());
        EXPECT_EQ (enfant->getParentComponent(), editeur.get());
    }

    // Seven shadow-casting panels: four type segments, display, controls, Auto.
    const auto& panneaux = CadreEssai::fond (*editeur).lesPanneaux();
    ASSERT_EQ (panneaux.size(), 7u);
    EXPECT_EQ (panneaux[0].zone, juce::Rectangle<float> (16.0f, 56.0f, 234.5f, 60.0f));
    EXPECT_EQ (panneaux[3].zone, juce::Rectangle<float> (16.0f + 3 * 244.5f, 56.0f, 234.5f, 60.0f));
    EXPECT_EQ (panneaux[4].zone, juce::Rectangle<float> (16.0f, 124.0f, 968.0f, 208.0f));
    EXPECT_EQ (panneaux[6].zone, juce::Rectangle<float> (788.0f, 14.0f, 196.0f, 32.0f));
    EXPECT_EQ (panneaux[6].rayon, 7.0f);
}

TEST_F (Cadre, RenduAuxDeuxDensitesEtCacheDuFond)
{
    auto& fond = CadreEssai::fond (*editeur);
    for (float echelle : { 1.0f, 2.0f })
    {
        const auto image = rendre (echelle == 1.0f ? "editeur-x1" : "editeur-x2", echelle);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (1000 * echelle));
        ASSERT_EQ (image.getHeight(), juce::roundToInt (716 * echelle));
        EXPECT_EQ (fond.renduEnCache().getWidth(), juce::roundToInt (1000 * echelle));

        // The picture is decoded (not the plain fallback): a dark, blue-dominant sky
        // between the header and the type row.
        const auto ciel = image.getPixelAt (juce::roundToInt (500 * echelle), juce::roundToInt (52 * echelle));
        EXPECT_NE (ciel.getARGB(), 0xff1a1a22u);
        EXPECT_LT (ciel.getBrightness(), 0.45f);
        EXPECT_GE (ciel.getBlue(), ciel.getRed());

        // The light controls panel, a logo bar, and text in the status bar.
        EXPECT_LE (ecart (image.getPixelAt (juce::roundToInt (970 * echelle), juce::roundToInt (630 * echelle)),
                          CLAIR.panneauBas), 8);
        EXPECT_GT (compter (image, { 16, 12, 30, 36 }, SOMBRE.logoClair, 60, echelle), 10);
        EXPECT_GT (compter (image, CadreEssai::zoneStatut (*editeur), juce::Colour (0xff9aa0a8), 40, echelle), 20);
    }

    // The composite is kept between paints, rebuilt after a layout change.
    const auto avant = fond.renduEnCache();
    rendre ("editeur-x2-bis", 2.0f);
    EXPECT_TRUE (fond.renduEnCache() == avant);
    editeur->resized();
    EXPECT_TRUE (fond.renduEnCache().isNull());
    rendre ("editeur-x1-bis", 1.0f);
    EXPECT_EQ (fond.renduEnCache().getWidth(), 1000);
}

TEST_F (Cadre, EcranOpaqueIdentiqueAuFondQuIlCache)
{
    // The display paints the background of its own corners so that the window can
    // skip painting beneath it: the result must match the plain drawing over the
    // editor's background, corners included.
    auto& ecran = CadreEssai::ecran (*editeur);
    historique (200, -20.0f, -30.0f, 3.0f);
    for (float echelle : { 1.0f, 2.0f })
    {
        const auto opaque = rendre ("ecran-opaque", echelle);
        auto dessous = ecran.dessinerDessous;
        ecran.dessinerDessous = nullptr;
        ecran.setOpaque (false);
        ecran.oublierCalque();
        const auto transparent = rendre ("ecran-transparent", echelle);
        ecran.dessinerDessous = dessous;
        ecran.setOpaque (true);
        ecran.oublierCalque();

        const auto z = (ecran.getBounds().toFloat() * echelle).toNearestInt();
        int pire = 0;
        for (int y = z.getY(); y < z.getBottom(); ++y)
            for (int x = z.getX(); x < z.getRight(); ++x)
                pire = std::max (pire, ecart (opaque.getPixelAt (x, y), transparent.getPixelAt (x, y)));
        EXPECT_LE (pire, 2) << "scale " << echelle;
    }
}

TEST_F (Cadre, FondIlliblePeintUniAvecOmbres)
{
    const char pasUneImage[] = "pas une image";
    orvanel::decor::Fond fond (pasUneImage, sizeof (pasUneImage));
    fond.remplacerPanneaux ({ { { 40.0f, 40.0f, 100.0f, 60.0f }, 10.0f } });
    juce::Image image (juce::Image::ARGB, 200, 160, true);
    {
        juce::Graphics g (image);
        fond.dessiner (g, 200, 160);
    }
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff1a1a22u);
    // Under the panel (offset 6 down) the shadow darkens the plain colour.
    EXPECT_LT (image.getPixelAt (90, 104).getBrightness(), juce::Colour (0xff1a1a22).getBrightness() - 0.02f);
}

TEST_F (Cadre, BarreDeStatut)
{
    // Tempo and link: a real analyser socket on the loopback address.
    EXPECT_EQ (editeur->statut().ligne,
               juce::String::fromUTF8 ("Aucune latence · tempo inconnu (120 BPM pour Sync) · la queue continue de "
                                       "sonner quand tu arrêtes : le logiciel la laisse finir"));
    processeur->poserTempoHote (127.6);
    EXPECT_TRUE (editeur->statut().ligne.contains (" tempo 128 BPM "));

    juce::StreamingSocket ecouteur;
    bool ecoute = false;
    for (int p = PORT_ESSAI; p < PORT_ESSAI + 6 && ! ecoute; ++p)
        ecoute = ecouteur.createListener (p, "127.0.0.1");
    ASSERT_TRUE (ecoute);
    for (int i = 0; i < 100 && ! processeur->membre().connecte; ++i) // scans every 2 s
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_TRUE (processeur->membre().connecte.load());
    EXPECT_TRUE (editeur->statut().ligne.endsWith (juce::String::fromUTF8 (" la laisse finir · relié à Veltorum")));
    rendre ("statut-relie");

    // Auto failed: only the message on the left, plain, in the warning colour.
    processeur->autoReglage().echouer (juce::String::fromUTF8 ("rien entendu"));
    editeur->timerCallback();
    auto s = editeur->statut();
    EXPECT_TRUE (s.ligne.isEmpty());
    EXPECT_EQ (s.message, juce::String::fromUTF8 ("Auto : rien entendu."));
    EXPECT_EQ (s.droite, juce::String::fromUTF8 ("tempo 128 BPM · relié à Veltorum"));
    EXPECT_TRUE (s.echec);
    EXPECT_FALSE (s.prefixe);
    auto image = rendre ("statut-echec");
    const auto statut = CadreEssai::zoneStatut (*editeur);
    EXPECT_GT (compter (image, statut.withWidth (200), SOMBRE.alerte, 40), 10);
    EXPECT_EQ (compter (image, statut.withWidth (60), SOMBRE.accent, 30), 0);
}

TEST_F (Cadre, StatutApresUnAutoApplique)
{
    // A real Auto run: three seconds of a plucked-like noise burst pattern.
    processeur->setPlayConfigDetails (2, 2, 48000.0, 512);
    processeur->prepareToPlay (48000.0, 512);
    processeur->autoReglage().clic (processeur->parametres());
    juce::AudioBuffer<float> bloc (2, 512);
    juce::MidiBuffer midi;
    juce::Random alea (7);
    for (int b = 0; b < 300; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float enveloppe = std::exp (-(float) ((b * 512 + i) % 12000) / 2500.0f);
            const float v = 0.4f * enveloppe * (alea.nextFloat() * 2.0f - 1.0f);
            bloc.setSample (0, i, v);
            bloc.setSample (1, i, v);
        }
        processeur->processBlock (bloc, midi);
    }
    ASSERT_EQ (processeur->autoReglage().conclure (30000.0), orvanel::autoreglage::Auto::applique);
    editeur->timerCallback();
    const auto s = editeur->statut();
    EXPECT_FALSE (s.message.isEmpty());
    EXPECT_TRUE (s.prefixe);
    EXPECT_FALSE (s.echec);
    const auto image = rendre ("statut-auto");
    EXPECT_GT (compter (image, CadreEssai::zoneStatut (*editeur).withWidth (50), SOMBRE.accent, 40), 5);

    // An empty message brings the default line back.
    processeur->autoReglage().clic (processeur->parametres()); // undo: "Réglages d'avant l'Auto remis."
    editeur->timerCallback();
    EXPECT_TRUE (editeur->statut().message.startsWith (juce::String::fromUTF8 ("Réglages d'avant")));
}

TEST_F (Cadre, EtendueEtReperesDeLaQueue)
{
    struct Cas { int type; float duree; float predelai; double etendue; std::vector<juce::String> reperes; };
    const Cas cas[] = {
        { 0, 1.8f, 20.0f, 2.0, { "10 ms", "50 ms", "0,2 s", "0,5 s", "1 s" } },
        // On the 16 s span the short marks crowd together: "50 ms" and "0,5 s" fall
        // within 40 pixels of the mark before them.
        { 2, 10.0f, 20.0f, 16.0, { "10 ms", "0,2 s", "1 s", "2 s", "4 s", "8 s", "12 s" } },
    };
    for (const auto& c : cas)
    {
        regler ("type", (float) c.type);
        regler ("duree", c.duree);
        regler ("predelai", c.predelai);
        rendre ("queue-type" + juce::String (c.type));
        EXPECT_EQ (CadreEssai::etendue (*editeur), c.etendue);

        const auto q = CadreEssai::zoneQueue (*editeur);
        std::vector<juce::String> vus;
        for (const auto& r : ReverbeEditor::Ecran::reperesVisibles (q.getX(), q.getWidth(), c.etendue))
            vus.push_back (r.texte);
        EXPECT_EQ (vus, c.reperes) << "type " << c.type;
    }
}

TEST_F (Cadre, BadgeDuPreDelaiEtBoutonsImposes)
{
    auto badge = [this]
    {
        const auto r = processeur->reglagesActuels();
        const int c = juce::roundToInt (processeur->parametres().getRawParameterValue ("synchro")->load());
        return ReverbeEditor::Ecran::texteBadge (c, r.predelai);
    };
    regler ("predelai", 20.0f);
    EXPECT_EQ (badge(), "PRE-DELAY 20 ms");
    regler ("synchro", 4.0f); // 1/16, no host tempo: 120 BPM
    EXPECT_EQ (badge(), juce::String::fromUTF8 ("PRE-DELAY 1/16 · 125 ms"));
    rendre ("badge-synchro");

    // The Pre-Delay knob shows the note's length at the current tempo, capped at 500 ms.
    auto& preDelai = CadreEssai::boutonPreDelai (*editeur);
    EXPECT_TRUE (preDelai.inactif());
    EXPECT_EQ (preDelai.texteImpose(), "125 ms");
    regler ("synchro", 5.0f);
    processeur->poserTempoHote (30.0);
    EXPECT_EQ (preDelai.texteImpose(), "500 ms");
    regler ("synchro", 0.0f);
    EXPECT_FALSE (preDelai.inactif());
    EXPECT_EQ (preDelai.texteImpose(), "");

    auto& mix = CadreEssai::boutonMix (*editeur);
    EXPECT_FALSE (mix.inactif());
    regler ("toutwet", 1.0f);
    EXPECT_TRUE (mix.inactif());
    EXPECT_EQ (mix.texteImpose(), "100 %");
}

// The typing field open on Decay with a value typed, and a refused entry on Pre-Delay
// with its reason over the knob, at 100 % and 75 % (cadre-rendus/saisie-100.png, -75).
TEST_F (Cadre, SaisieOuverteAuxDeuxTailles)
{
    auto taper = [] (ReverbeEditor::Bouton& b, const char* texte)
    {
        b.ouvrirSaisie();
        for (auto c : juce::String::fromUTF8 (texte))
            b.champSaisie().keyPressed (juce::KeyPress ((int) c, {}, c));
    };
    auto& duree = CadreEssai::boutonDuree (*editeur);
    auto& preDelai = CadreEssai::boutonPreDelai (*editeur);
    taper (preDelai, "900 ms");
    preDelai.champSaisie().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    const auto limite = juce::Time::getMillisecondCounter() + 2000;
    while (preDelai.refusSaisie().isEmpty() && juce::Time::getMillisecondCounter() < limite)
        if (! bouclejuce::traiterUnMessage (true))
            juce::Thread::sleep (1);
    ASSERT_EQ (preDelai.refusSaisie(),
               juce::String::fromUTF8 ("« 900 ms » est hors plage : tape une valeur de 0 à 200 ms."));
    taper (duree, "2,5 s");
    ASSERT_TRUE (duree.saisieOuverte());

    for (const auto echelle : { 1.0f, 0.75f })
    {
        editeur->choisirEchelle (echelle, false);
        const auto image = rendre ("saisie-" + juce::String (juce::roundToInt (echelle * 100.0f)), echelle);
        // The field's background where the value was, and the refusal's frame.
        const auto champ = duree.champSaisie().getBounds() + duree.getPosition();
        EXPECT_GT (compter (image, champ.reduced (3), CLAIR.fondControle, 8, echelle), champ.getWidth() * 3) << echelle;
        EXPECT_GT (compter (image, preDelai.getBounds().withHeight (90), CLAIR.alerte, 60, echelle), 100) << echelle;
    }
    editeur->choisirEchelle (1.0f, false);
}

TEST_F (Cadre, VueEnDirect)
{
    const auto origine = CadreEssai::ecran (*editeur).getPosition();
    const auto direct = CadreEssai::zoneDirect (*editeur) + origine.toFloat();
    const auto ducking = CadreEssai::zoneDucking (*editeur) + origine.toFloat();
    const auto centre = direct.getCentre().toInt();
    const juce::Rectangle<int> lecture ((int) ducking.getRight() - 140, (int) ducking.getY() - 14, 140, 12);

    // Nothing measured yet: the hint pill sits in the middle of the plot.
    auto image = rendre ("direct-silence");
    const juce::Rectangle<int> indice (centre.x - 100, centre.y - 4, 200, 8);
    EXPECT_GT (compter (image, indice, CLAIR.texteSecondaire, 40), 10);

    // Audible levels remove the hint; a ducking peak of 7.6 dB reads "Ducking −8 dB".
    historique (400, -12.0f, -24.0f, 0.0f);
    historique (15, -6.0f, -18.0f, 7.6f);
    image = rendre ("direct-ducking");
    EXPECT_EQ (compter (image, indice, CLAIR.texteSecondaire, 40), 0);
    EXPECT_GT (compter (image, lecture, CLAIR.alerte, 60), 10);
    // The grey input area's top edge sits at -6 dB: one tenth down the plot.
    const int x = (int) direct.getRight() - 3;
    const int yHaut = (int) std::ceil (direct.getY() + direct.getHeight() * 0.1f) + 1;
    EXPECT_GT (ecart (image.getPixelAt (x, yHaut), image.getPixelAt (x, (int) direct.getY() + 2)), 10);
    // A bar of 7.6 dB fills 38 % of the strip from its top.
    EXPECT_LE (ecart (image.getPixelAt (x, (int) ducking.getY() + 3), CLAIR.alerte), 90);
    EXPECT_GT (ecart (image.getPixelAt (x, (int) ducking.getBottom() - 3), CLAIR.alerte), 90);

    // Small reductions draw no readout. Levels just under -90 dB all across the
    // window bring the hint back; one entry at -90 dB is enough to remove it.
    historique (400, -90.5f, -120.0f, 0.4f);
    image = rendre ("direct-faible");
    EXPECT_EQ (compter (image, lecture, CLAIR.alerte, 60), 0);
    EXPECT_GT (compter (image, indice, CLAIR.texteSecondaire, 40), 10);
    historique (1, -120.0f, -90.0f, 0.0f);
    image = rendre ("direct-limite");
    EXPECT_EQ (compter (image, indice, CLAIR.texteSecondaire, 40), 0);
}

TEST_F (Cadre, LeMinuteurNeRepeintQueCeQuiAChange)
{
    std::vector<juce::Component*> repeints;
    juce::Rectangle<int> zoneEcran;
    editeur->temoinRepeint = [&] (juce::Component& c, juce::Rectangle<int> z)
    {
        repeints.push_back (&c);
        if (&c == &CadreEssai::ecran (*editeur))
            zoneEcran = z;
    };
    auto* ecran = &CadreEssai::ecran (*editeur);
    auto* preDelai = &CadreEssai::boutonPreDelai (*editeur);
    auto tic = [&]
    {
        repeints.clear();
        editeur->timerCallback();
        return repeints;
    };
    using Liste = std::vector<juce::Component*>;

    // First tick: tempo unknown counts as a change from -1 (status + Pre-Delay), and
    // the display has never seen the counter.
    EXPECT_EQ (tic(), (Liste { editeur.get(), preDelai, ecran }));
    EXPECT_EQ (tic(), Liste {});

    processeur->poserTempoHote (120.01); // within 0.01 BPM of the 120 assumed
    EXPECT_EQ (tic(), Liste {});
    processeur->poserTempoHote (120.03);
    EXPECT_EQ (tic(), (Liste { editeur.get(), preDelai }));

    // New measurements repaint the live view's part of the display; a settings
    // change the whole display.
    historique (1, -20.0f, -30.0f, 0.0f);
    EXPECT_EQ (tic(), Liste { ecran });
    EXPECT_EQ (zoneEcran, juce::Rectangle<int> (589, 6, 364, 180));

    regler ("largeur", 40.0f); // any field of the snapshot
    EXPECT_EQ (tic(), Liste { ecran });
    EXPECT_EQ (zoneEcran, ecran->getLocalBounds());
    EXPECT_EQ (tic(), Liste {});

    // Sync and 100 % Wet change what the Pre-Delay and Mix knobs show (and the tail).
    auto* mix = &CadreEssai::boutonMix (*editeur);
    regler ("synchro", 4.0f);
    EXPECT_EQ (tic(), (Liste { preDelai, ecran }));
    regler ("toutwet", 1.0f);
    EXPECT_EQ (tic(), (Liste { mix, ecran }));
    EXPECT_EQ (tic(), Liste {});
}

TEST_F (Cadre, LeModeSombreEstReluToutesLesTrenteImpulsions)
{
    // The follower believes the opposite of the system: the poll corrects it on the
    // 30th tick, calls the callback, and the palette stays the light one.
    auto& suivi = CadreEssai::suivi (*editeur);
    const bool systeme = juce::Desktop::getInstance().isDarkModeActive();
    suivi.sombre = ! systeme;
    int rappels = 0;
    auto rappel = suivi.rappel;
    suivi.rappel = [&] (bool sombre) { ++rappels; rappel (sombre); };
    for (int i = 0; i < 29; ++i)
        editeur->timerCallback();
    EXPECT_EQ (suivi.sombre, ! systeme);
    editeur->timerCallback();
    EXPECT_EQ (suivi.sombre, systeme);
    EXPECT_EQ (rappels, 1);
    EXPECT_EQ (paletteActuelle, &CLAIR);
}

TEST (CadreLogo, BarresEtLettrageALeurPlace)
{
    // Bars in pure red, word-mark in pure green: each one's extent is read back from
    // the pixels. Dimension 15 at (10, 40): the icon is about 25.6 x 21 pixels from
    // x = 10, the word-mark starts about 30.8 pixels right of it, sits on the line
    // 7.5 pixels below the centre and is about 85 pixels wide.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image (juce::Image::ARGB, 160, 80, true);
    {
        juce::Graphics g (image);
        reverbe::dessinerLogo (g, { 10.0f, 40.0f }, 15.0f, juce::Colour (0xff00ff00), 1.0f,
                               juce::Colour (0xffff0000), juce::Colour (0xffff0000));
    }
    juce::Rectangle<int> barres, lettrage;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() < 128)
                continue;
            auto& zone = c.getRed() > c.getGreen() ? barres : lettrage;
            const juce::Rectangle<int> point (x, y, 1, 1);
            zone = zone.isEmpty() ? point : zone.getUnion (point);
        }
    EXPECT_NEAR (barres.getX(), 10, 1);
    EXPECT_NEAR (barres.getWidth(), 26, 2);
    EXPECT_NEAR (barres.getHeight(), 21, 2);
    EXPECT_NEAR (lettrage.getX(), 41, 1);
    EXPECT_NEAR (lettrage.getRight(), 41 + 85, 2);
    EXPECT_NEAR (lettrage.getBottom(), 48, 1);
    EXPECT_NEAR (lettrage.getHeight(), 16, 1);
}

// The editor's sizes: the same 1000 x 716 layout drawn through a scale, the choice
// remembered for the user, and the largest size that fits a screen.
TEST_F (Cadre, TaillesAuChoixMemeMiseEnPage)
{
    juce::TemporaryFile maison;
    maison.getFile().createDirectory();
    const juce::String ancienne = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", maison.getFile().getFullPathName().toRawUTF8(), 1);

    const auto positions = CadreEssai::enfants (*editeur);
    for (auto e : ReverbeEditor::ECHELLES)
    {
        editeur->choisirEchelle (e, false);
        EXPECT_EQ (editeur->getWidth(), 1000);
        EXPECT_EQ (editeur->getHeight(), 716);
        EXPECT_EQ (editeur->getBoundsInParent(),
                   juce::Rectangle<int> (0, 0, 1000, 716).toFloat().transformedBy (juce::AffineTransform::scale (e))
                       .getSmallestIntegerContainer())
            << e;
        for (auto& [enfant, attendu] : positions)
            EXPECT_EQ (enfant->getBounds(), attendu);
    }

    // 75 % as a host draws it, next to the 100 % render scaled down: the same picture.
    editeur->choisirEchelle (0.75f, false);
    const auto petit = rendre ("echelle-75", 0.75f);
    const auto grand = rendre ("echelle-100").rescaled (petit.getWidth(), petit.getHeight(),
                                                        juce::Graphics::highResamplingQuality);
    ASSERT_EQ (petit.getWidth(), 750);
    ASSERT_EQ (petit.getHeight(), 537);
    double ecartMoyen = 0.0;
    for (int y = 0; y < petit.getHeight(); y += 3)
        for (int x = 0; x < petit.getWidth(); x += 3)
            ecartMoyen += ecart (petit.getPixelAt (x, y), grand.getPixelAt (x, y));
    ecartMoyen /= (double) ((petit.getHeight() / 3 + 1) * (petit.getWidth() / 3 + 1));
    EXPECT_LT (ecartMoyen, 12.0);

    // Remembered for the next editor; an unknown stored value falls back to 100 %.
    editeur->choisirEchelle (1.5f, true);
    {
        ReverbeEditor autre (*processeur);
        EXPECT_EQ (autre.echelle(), 1.5f);
        EXPECT_EQ (autre.getTransform().getScaleFactor(), 1.5f);
        // A screen of 1366 x 768 with 60 pixels of window around the editor: 100 %
        // is too tall, 75 % fits; the choice itself is kept.
        autre.tenirDans (1366 - 2, 768 - 60);
        EXPECT_FLOAT_EQ (autre.getTransform().getScaleFactor(), 0.75f);
        EXPECT_EQ (autre.echelle(), 1.5f);
        autre.tenirDans (4000, 3000);
        EXPECT_FLOAT_EQ (autre.getTransform().getScaleFactor(), 1.5f);
        // The host's own display scale multiplies the choice.
        autre.setScaleFactor (2.0f);
        EXPECT_FLOAT_EQ (autre.getTransform().getScaleFactor(), 3.0f);
    }
    {
        juce::PropertiesFile f (ReverbeEditor::optionsPreferences());
        f.setValue ("echelle", 3.7);
        f.saveIfNeeded();
    }
    {
        ReverbeEditor autre (*processeur);
        EXPECT_EQ (autre.echelle(), 1.0f);
    }
    EXPECT_TRUE (maison.getFile().getChildFile (".config/Nimbra/Nimbra.settings").existsAsFile());
    setenv ("HOME", ancienne.toRawUTF8(), 1);
    maison.getFile().deleteRecursively();
}

// A tooltip is drawn inside the editor with clean rounded corners (the editor shows
// through them, no black pixels), and the display's help names the colour the light
// palette draws the high band in.
TEST_F (Cadre, InfobulleAuxCoinsPropresEtAideJuste)
{
    auto& bulle = CadreEssai::infobulles (*editeur);
    const auto sans = rendre ("sans-infobulle");
    bulle.displayTip ({ 300, 200 }, juce::String::fromUTF8 ("Decay : la durée de la queue."));
    ASSERT_TRUE (bulle.isVisible());
    ASSERT_EQ (bulle.getParentComponent(), editeur.get());
    const auto avec = rendre ("infobulle");
    const auto b = bulle.getBounds();
    for (auto coin : { b.getTopLeft(), b.getTopRight() - juce::Point<int> (1, 0), b.getBottomLeft() - juce::Point<int> (0, 1),
                       b.getBottomRight() - juce::Point<int> (1, 1) })
        EXPECT_LE (ecart (avec.getPixelAt (coin.x, coin.y), sans.getPixelAt (coin.x, coin.y)), 40)
            << "coin " << coin.toString() << " : " << avec.getPixelAt (coin.x, coin.y).toDisplayString (true);
    EXPECT_LE (ecart (avec.getPixelAt (b.getX() + 6, b.getY() + 2), CLAIR.fondInfobulle), 40);
    bulle.hideTip();

    const auto aide = CadreEssai::ecran (*editeur).getTooltip();
    EXPECT_TRUE (aide.contains ("l'aigu (en noir)")) << aide;
    EXPECT_LT (CLAIR.texte.getPerceivedBrightness(), 0.5f);
}
