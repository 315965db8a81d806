#include "Prereglages.h"

#include "processeur/PluginProcessor.h"

namespace prereglages
{
const std::vector<Prereglage>& liste()
{
    // Sync indexes: 0 Off, 1 1/128, 2 1/64, 3 1/32, 4 1/16, 5 1/8.
    using reverbe::TypeReverbe;
    const auto type = [] (TypeReverbe t) { return (float) reverbe::indice (t); };
    // clang-format off
    static const std::vector<Prereglage> l = {
        { "Petite pièce batterie", "Une pièce serrée et naturelle autour d'une batterie.",
          { { "type", type (TypeReverbe::piece) }, { "duree", 0.6f }, { "predelai", 5 }, { "taille", 30 }, { "aigus", 12000 },
            { "graves", 150 }, { "largeur", 90 }, { "mix", 18 } } },
        { "Plaque brillante voix", "Une plaque dense et claire derrière une voix chantée.",
          { { "type", type (TypeReverbe::plaque) }, { "duree", 1.6f }, { "predelai", 25 }, { "taille", 55 }, { "aigus", 14000 },
            { "graves", 250 }, { "ducking", 20 }, { "mix", 22 } } },
        { "Grande salle nappes", "Une longue salle ample pour les nappes et les pads.",
          { { "type", type (TypeReverbe::salle) }, { "duree", 5.5f }, { "predelai", 40 }, { "taille", 90 }, { "aigus", 7000 },
            { "graves", 120 }, { "mix", 35 } } },
        { "Voix rap", "Courte et nette, le Pre-Delay sur la double croche, la réverbe baisse pendant les mots.",
          { { "type", type (TypeReverbe::voix) }, { "duree", 0.9f }, { "synchro", 4 }, { "taille", 35 }, { "aigus", 8000 },
            { "graves", 300 }, { "largeur", 80 }, { "ducking", 40 }, { "mix", 15 } } },
        { "Retour d'effet", "La réverbe seule (100 % Wet) pour une piste de retour où l'on envoie plusieurs pistes.",
          { { "type", type (TypeReverbe::plaque) }, { "duree", 2.0f }, { "predelai", 20 }, { "taille", 60 }, { "toutwet", 1 } } },
        { "Caisse claire plaque", "Une plaque courte qui donne du corps à la caisse claire.",
          { { "type", type (TypeReverbe::plaque) }, { "duree", 1.2f }, { "predelai", 10 }, { "taille", 45 }, { "aigus", 10000 },
            { "graves", 300 }, { "mix", 20 } } },
        { "Guitare acoustique", "Une pièce boisée, proche, pour une guitare ou un instrument seul.",
          { { "type", type (TypeReverbe::piece) }, { "duree", 1.0f }, { "predelai", 12 }, { "taille", 40 }, { "graves", 180 },
            { "mix", 20 } } },
        { "Piano de concert", "Une salle de concert autour d'un piano.",
          { { "type", type (TypeReverbe::salle) }, { "duree", 2.8f }, { "predelai", 30 }, { "taille", 75 }, { "aigus", 8000 },
            { "graves", 100 }, { "mix", 25 } } },
        { "Chœurs amples", "Une grande salle large pour des chœurs ou des voix doublées.",
          { { "type", type (TypeReverbe::salle) }, { "duree", 3.5f }, { "predelai", 35 }, { "taille", 80 }, { "aigus", 7500 },
            { "mix", 30 } } },
        { "Voix chantée douce", "Une réverbe douce, sans boue, qui suit le tempo.",
          { { "type", type (TypeReverbe::voix) }, { "duree", 1.8f }, { "synchro", 3 }, { "taille", 50 }, { "aigus", 7000 },
            { "graves", 250 }, { "ducking", 25 }, { "mix", 20 } } },
        { "Ambiance discrète", "Juste un peu d'air autour d'une piste trop sèche.",
          { { "type", type (TypeReverbe::piece) }, { "duree", 0.4f }, { "predelai", 0 }, { "taille", 20 }, { "aigus", 10000 },
            { "graves", 250 }, { "largeur", 70 }, { "mix", 12 } } },
        { "Basse et kick propres", "Une pièce courte et sans grave pour les sons graves.",
          { { "type", type (TypeReverbe::piece) }, { "duree", 0.5f }, { "predelai", 15 }, { "taille", 25 }, { "aigus", 6000 },
            { "graves", 600 }, { "largeur", 60 }, { "mix", 10 } } },
    };
    // clang-format on
    return l;
}

noms::Recherche chercher (const std::string& nom)
{
    std::vector<std::vector<std::string>> candidats;
    for (const auto& p : liste())
        candidats.push_back ({ p.nom });
    return noms::chercher (nom, candidats);
}

const Prereglage* trouver (const juce::String& nom)
{
    const auto r = chercher (nom.toStdString());
    return r.indice >= 0 ? &liste()[(size_t) r.indice] : nullptr;
}

juce::MemoryBlock etat (const Prereglage& p)
{
    ReverbeProcessor processeur;
    for (const auto& [id, valeur] : p.valeurs)
        if (auto* prm = processeur.parametres().getParameter (id))
            prm->setValueNotifyingHost (prm->convertTo0to1 (valeur));
    juce::MemoryBlock m;
    processeur.getStateInformation (m);
    return m;
}

bool allumeToutwet (const Prereglage& p)
{
    for (const auto& [id, valeur] : p.valeurs)
        if (std::string_view (id) == reverbe::PARAMETRES[reverbe::iToutwet].id)
            return valeur > 0.5f;
    return false;
}

juce::MemoryBlock etatPourHotes (const Prereglage& p)
{
    auto complet = etat (p);
    if (allumeToutwet (p))
        return complet;
    auto xml = ReverbeProcessor::lireEtat (complet.getData(), (int) complet.getSize());
    if (xml == nullptr)
        return complet;
    if (auto* wet = xml->getChildByAttribute ("id", reverbe::PARAMETRES[reverbe::iToutwet].id))
        xml->removeChildElement (wet, true);
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary (*xml, m);
    return m;
}

juce::String nomDeFichier (const Prereglage& p)
{
    return juce::File::createLegalFileName (juce::String::fromUTF8 (p.nom));
}

juce::String classeVst3()
{
    // JUCE's VST3 component class: two fixed words, then the maker's and the
    // plug-in's four-character codes ("Nmbr", "Nmb1").
    return "ABCDEF019182FAEB" + juce::String::toHexString ((int) 0x4E6D6272).toUpperCase().paddedLeft ('0', 8)
           + juce::String::toHexString ((int) 0x4E6D6231).toUpperCase().paddedLeft ('0', 8);
}

juce::MemoryBlock fichierVst3 (const juce::MemoryBlock& etat, const juce::String& classId)
{
    // Layout of a .vstpreset: "VST3", version 1, the class ID as 32 ASCII hex digits,
    // the offset of the chunk list (64 bits); then the chunks' data; then the list:
    // "List", the number of entries, and per entry its 4-character ID, offset and size.
    // All numbers little-endian.
    juce::MemoryOutputStream s;
    s.write ("VST3", 4);
    s.writeInt (1);
    jassert (classId.length() == 32);
    s.write (classId.toRawUTF8(), 32);
    const auto positionListe = s.getPosition();
    s.writeInt64 (0);
    const auto debutComp = (juce::int64) s.getPosition();
    s.write (etat.getData(), etat.getSize());
    const auto debutListe = (juce::int64) s.getPosition();
    s.write ("List", 4);
    s.writeInt (1);
    s.write ("Comp", 4);
    s.writeInt64 (debutComp);
    s.writeInt64 ((juce::int64) etat.getSize());
    s.flush();

    juce::MemoryBlock m (s.getData(), s.getDataSize());
    // The list's offset, known now, in its place in the header.
    auto* octets = static_cast<char*> (m.getData());
    for (int i = 0; i < 8; ++i)
        octets[positionListe + (size_t) i] = (char) ((debutListe >> (8 * i)) & 0xff);
    return m;
}
} // namespace prereglages
