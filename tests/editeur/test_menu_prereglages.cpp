// The editor's preset bar, found in the real editor's component tree and driven there:
// its place in the header, its picture at 100 % and 75 % (cadre-rendus/), loading
// presets by the arrows and the menu (gestures, 100 % Wet switched on by "Retour d'effet"
// alone and never off, the "modifié" mark), and saving, renaming and deleting user presets through its dialogs.

#include "editeur/MenuPrereglages.h"
#include "editeur/Apparence.h"
#include "editeur/PluginEditor.h"
#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "processeur/BoucleJuce.h"

namespace
{
juce::String u8 (const char* t)
{
    return juce::String::fromUTF8 (t);
}

struct Element
{
    int id;
    juce::String texte;
    bool actif, coche;
};

std::vector<Element> elements (const juce::PopupMenu& m)
{
    std::vector<Element> r;
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& i = it.getItem();
        if (! i.isSectionHeader && ! i.isSeparator)
            r.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked });
    }
    return r;
}

const Element* element (const std::vector<Element>& liste, const juce::String& texte)
{
    for (const auto& e : liste)
        if (e.texte == texte)
            return &e;
    return nullptr;
}

class MenuPrereglagesEditeur : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editeur = std::make_unique<ReverbeEditor> (processeur);
        editeur->stopTimer();
        for (auto* enfant : editeur->getChildren())
            if (auto* m = dynamic_cast<ReverbeEditor::MenuPrereglages*> (enfant))
                menu = m;
        ASSERT_NE (menu, nullptr) << "the preset bar is a child of the editor";
        dossier = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("nimbra-menu-" + juce::String (::getpid()), "")
                      .getChildFile ("Nimbra");
        menu->dossier = dossier;
        menu->demanderNom = [this] (const juce::String& titre, const juce::String& defaut,
                                    std::function<void (juce::String)> suite)
        {
            questions.add (titre + " [" + defaut + "]");
            if (reponse.isNotEmpty())
                suite (reponse);
        };
        menu->confirmer = [this] (const juce::String& question, const juce::String&, std::function<void()> suite)
        {
            questions.add (question);
            if (accepter)
                suite();
        };
        menu->informer = [this] (const juce::String& texte) { erreurs.add (texte); };
    }

    void TearDown() override
    {
        editeur.reset();
        dossier.getParentDirectory().deleteRecursively();
    }

    // A click as the mouse gives it: the button's message, through the message loop.
    void cliquer (juce::Button& b)
    {
        b.triggerClick();
        for (int i = 0; i < 20; ++i)
            bouclejuce::traiterUnMessage (true);
    }

    void choisir (const juce::String& texte)
    {
        const auto liste = elements (menu->menu());
        const auto* e = element (liste, texte);
        ASSERT_NE (e, nullptr) << texte;
        ASSERT_TRUE (e->actif) << texte;
        menu->choisir (e->id);
    }

    float valeur (const char* id)
    {
        auto* p = processeur.parametres().getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void regler (const char* id, float v)
    {
        auto* p = processeur.parametres().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    juce::Image rendre (const juce::String& nom, float echelle)
    {
        auto image = editeur->createComponentSnapshot (editeur->getLocalBounds(), true, echelle);
        auto d = juce::File::getCurrentWorkingDirectory().getChildFile ("cadre-rendus");
        d.createDirectory();
        auto f = d.getChildFile (nom + ".png");
        f.deleteFile();
        juce::FileOutputStream sortie (f);
        juce::PNGImageFormat().writeImageToStream (image, sortie);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ReverbeProcessor processeur;
    std::unique_ptr<ReverbeEditor> editeur;
    ReverbeEditor::MenuPrereglages* menu = nullptr;
    juce::File dossier;
    juce::String reponse;
    bool accepter = true;
    juce::StringArray questions, erreurs;
};
} // namespace

// In the header's free space: right of the subtitle's text, left of Auto, inside the
// header band; drawn at 100 % and 75 % with its name legible (dark text pixels on the
// pill are many), the rest of the editor unchanged around it.
TEST_F (MenuPrereglagesEditeur, PlaceDansLEnteteEtRendu)
{
    const auto zone = menu->getBounds();
    juce::Component* autoBouton = nullptr;
    for (auto* enfant : editeur->getChildren())
        if (enfant->getBounds() == juce::Rectangle<int> (788, 14, 196, 32))
            autoBouton = enfant;
    ASSERT_NE (autoBouton, nullptr);
    EXPECT_FALSE (zone.intersects (autoBouton->getBounds()));
    EXPECT_GE (zone.getY(), 12);
    EXPECT_LE (zone.getBottom(), 48) << "within the header (12..48)";
    const float finSousTitre =
        16.0f + 131.0f
        + police (12.0f, false)
              .getStringWidthFloat (u8 ("la réverbe : de la petite pièce à la grande salle, simple et propre"));
    EXPECT_GT ((float) zone.getX(), finSousTitre + 8.0f);
    for (auto* enfant : editeur->getChildren())
        if (enfant != menu && enfant->isVisible() && enfant->getWidth() < 1000)
        {
            EXPECT_FALSE (zone.intersects (enfant->getBounds())) << enfant->getName();
        }

    menu->choisir (ReverbeEditor::MenuPrereglages::USINE + 1);
    for (const auto echelle : { 1.0f, 0.75f })
    {
        const auto image =
            rendre ("prereglages-" + juce::String (juce::roundToInt (echelle * 100.0f)), echelle);
        const auto z = (zone.toFloat() * echelle).toNearestInt();
        int clairs = 0;
        for (int y = z.getY(); y < z.getBottom(); ++y)
            for (int x = z.getX(); x < z.getRight(); ++x)
                clairs += image.getPixelAt (x, y).getBrightness() > 0.7f ? 1 : 0;
        EXPECT_GT (clairs, 60) << "the name's text at " << echelle;
    }
}

// The arrows go through factory then user presets and wrap around; a preset is a set of
// host gestures that may switch 100 % Wet on ("Retour d'effet"), never off; moving a
// control marks the name changed.
TEST_F (MenuPrereglagesEditeur, FlechesChargementEtMarqueModifie)
{
    EXPECT_EQ (menu->libelle(), u8 ("Préréglages"));
    regler ("toutwet", 1);
    int gestes = 0;
    struct Compteur : juce::AudioProcessorParameter::Listener
    {
        int& n;
        explicit Compteur (int& c) : n (c) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool debut) override { n += debut ? 1 : 0; }
    } compteur (gestes);
    for (auto* p : processeur.getParameters())
        p->addListener (&compteur);

    cliquer (menu->boutonSuivant());
    EXPECT_EQ (menu->libelle(), u8 ("Petite pièce batterie"));
    EXPECT_EQ (valeur ("type"), 0.0f);
    EXPECT_FLOAT_EQ (valeur ("duree"), 0.6f);
    EXPECT_EQ (valeur ("toutwet"), 1.0f) << "a bus stays a bus";
    EXPECT_GT (gestes, 5);
    for (auto* p : processeur.getParameters())
        p->removeListener (&compteur);

    cliquer (menu->boutonPrecedent());
    EXPECT_EQ (menu->libelle(), u8 ("Basse et kick propres")) << "wraps to the last one";
    cliquer (menu->boutonSuivant());
    cliquer (menu->boutonSuivant());
    EXPECT_EQ (menu->libelle(), u8 ("Plaque brillante voix"));

    editeur->timerCallback();
    EXPECT_FALSE (menu->modifie());
    regler ("mix", 70);
    editeur->timerCallback();
    EXPECT_TRUE (menu->modifie());
    EXPECT_EQ (menu->libelle(), u8 ("Plaque brillante voix (modifié)"));
    regler ("mix", 22);
    EXPECT_FALSE (menu->modifie()) << "back at the preset's value";
    regler ("toutwet", 0);
    EXPECT_FALSE (menu->modifie()) << "100 % Wet is not part of a preset";

    // "Retour d'effet" switches 100 % Wet on, as one gesture; the next preset leaves it on.
    const int gestesAvant = gestes;
    auto* wet = processeur.parametres().getParameter ("toutwet");
    wet->addListener (&compteur);
    menu->choisir (ReverbeEditor::MenuPrereglages::USINE + 4);
    EXPECT_EQ (menu->libelle(), u8 ("Retour d'effet"));
    EXPECT_EQ (valeur ("toutwet"), 1.0f);
    EXPECT_EQ (gestes - gestesAvant, 1);
    menu->choisir (ReverbeEditor::MenuPrereglages::USINE + 1);
    EXPECT_EQ (valeur ("toutwet"), 1.0f) << "a bus stays a bus";
    EXPECT_EQ (gestes - gestesAvant, 1);
    wet->removeListener (&compteur);
    EXPECT_EQ (menu->libelle(), u8 ("Plaque brillante voix"));

    // The next editor shows the same preset.
    editeur = std::make_unique<ReverbeEditor> (processeur);
    for (auto* enfant : editeur->getChildren())
        if (auto* m = dynamic_cast<ReverbeEditor::MenuPrereglages*> (enfant))
        {
            EXPECT_EQ (m->libelle(), u8 ("Plaque brillante voix"));
        }
    menu = nullptr;
}

// Save as, save over (asked first), rename and delete a user preset; names with "/"
// or "..", and factory names, are refused with a message and nothing written; factory
// presets can be neither renamed nor deleted; an unreadable file is named in the menu
// and the others still load.
TEST_F (MenuPrereglagesEditeur, PrereglagesPersonnels)
{
    choisir (u8 ("Voix rap"));
    auto liste = elements (menu->menu());
    EXPECT_TRUE (element (liste, u8 ("Voix rap"))->coche);
    EXPECT_FALSE (element (liste, u8 ("Renommer…"))->actif);
    EXPECT_FALSE (element (liste, u8 ("Supprimer…"))->actif);
    EXPECT_FALSE (element (liste, u8 ("(aucun pour l'instant)"))->actif);

    regler ("mix", 33);
    for (const auto* refuse : { "a/b", "../b", "Voix rap" })
    {
        reponse = u8 (refuse);
        choisir (u8 ("Enregistrer sous…"));
    }
    EXPECT_EQ (erreurs.size(), 3) << erreurs.joinIntoString ("\n");
    EXPECT_TRUE (erreurs[2].contains (u8 ("préréglage d'usine"))) << erreurs[2];
    EXPECT_FALSE (dossier.exists());

    reponse = "Ma voix";
    choisir (u8 ("Enregistrer sous…"));
    EXPECT_TRUE (dossier.getChildFile ("Ma voix.xml").existsAsFile());
    EXPECT_EQ (menu->libelle(), "Ma voix");
    liste = elements (menu->menu());
    EXPECT_TRUE (element (liste, "Ma voix")->coche);
    EXPECT_TRUE (element (liste, u8 ("Renommer…"))->actif);

    // Saving over asks; refused, the file keeps its values.
    regler ("mix", 44);
    accepter = false;
    choisir (u8 ("Enregistrer sous…"));
    EXPECT_TRUE (questions.joinIntoString ("\n").contains (u8 ("existe déjà")));
    EXPECT_EQ (menu->libelle(), u8 ("Ma voix (modifié)"));
    accepter = true;
    choisir (u8 ("Enregistrer sous…"));
    EXPECT_EQ (menu->libelle(), "Ma voix");
    EXPECT_TRUE (dossier.getChildFile ("Ma voix.xml").loadFileAsString().contains ("\"mix\" value=\"44"));

    reponse = "Voix douce";
    choisir (u8 ("Renommer…"));
    EXPECT_FALSE (dossier.getChildFile ("Ma voix.xml").exists());
    EXPECT_TRUE (dossier.getChildFile ("Voix douce.xml").existsAsFile());
    EXPECT_EQ (menu->libelle(), "Voix douce");

    // Loaded from the menu after other settings: its values come back.
    choisir (u8 ("Grande salle nappes"));
    dossier.getChildFile ("Casse.xml").replaceWithText ("<NIMBRA><PARAM");
    liste = elements (menu->menu());
    const auto* illisible = element (liste, u8 ("illisible, ignoré : « Casse.xml » : texte XML invalide"));
    bool nomme = false;
    for (const auto& e : liste)
        nomme = nomme || (e.texte.contains ("Casse.xml") && ! e.actif);
    EXPECT_TRUE (nomme || illisible != nullptr);
    choisir ("Voix douce");
    EXPECT_EQ (valeur ("mix"), 44.0f);
    EXPECT_EQ (valeur ("type"), 3.0f);

    // Deleting asks, then the file and the name go.
    choisir (u8 ("Supprimer…"));
    EXPECT_TRUE (questions[questions.size() - 1].contains (u8 ("« Voix douce »")));
    EXPECT_FALSE (dossier.getChildFile ("Voix douce.xml").exists());
    EXPECT_EQ (menu->libelle(), u8 ("Préréglages"));
    EXPECT_TRUE (dossier.getChildFile ("Casse.xml").existsAsFile()) << "an unreadable file is left alone";
}
