#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The one way in for a saved state, whatever carries it: a host's restore (VST3,
// LV2, the Standalone's settings), a preset, nimbra-render --state-in. Every check
// that bounds memory or stack runs before JUCE allocates or parses anything, and
// a refusal names its reason in one French line.
namespace etat
{
// A real state is about 600 bytes of XML two levels deep; these limits are far above
// any of them and far below what could hurt a host.
constexpr size_t TAILLE_MAX = 1u << 20; // bytes of a state block (1 MiB)
constexpr int PROFONDEUR_MAX = 32;      // element nesting of its XML text

enum class Refus
{
    aucun,
    vide,
    tropGrand,
    enveloppe,
    utf8,
    doctype,
    profondeur,
    xml,
    racine,
    base64,
    illisible,
    pasUnFichier
};

// Why a state was refused, in French, without a final stop ("" for aucun).
const char* raison (Refus);

// The XML text is of the plain form states are written in (see the definition), its
// element nesting within PROFONDEUR_MAX, and it declares no document type (whose
// entities JUCE's parser would expand).
Refus verifierTexte (const char* texte, size_t longueur);

struct Lecture
{
    std::unique_ptr<juce::XmlElement> xml;
    Refus refus = Refus::aucun;
};

// A state block as copyXmlToBinary writes it (magic number, text length, UTF-8 text)
// checked and parsed. The root tag is the caller's to check.
Lecture lire (const void* donnees, size_t taille);

// JUCE's base64 form of a block ("N." then N bytes in 6-bit characters), as LV2
// state strings and the Standalone's settings carry a state. The announced size must
// be plain digits within TAILLE_MAX and agree with the characters that follow; only
// then is the block decoded. On refusal the block is left empty.
Refus depuisBase64 (const char* texte, size_t longueur, juce::MemoryBlock& bloc);

// An XML file that JUCE will parse whole (the Standalone's settings): at most
// REGLAGES_MAX bytes, valid UTF-8, of the form verifierTexte admits.
constexpr size_t REGLAGES_MAX = 4u << 20;
Refus verifierFichierXml (const juce::File& fichier);

// A state file read with a bound: a regular file of at most TAILLE_MAX bytes. The path
// is taken as bytes (a name that is not UTF-8 is found as it is) or as a juce::File.
Refus lireFichier (const char* chemin, juce::MemoryBlock& bloc);
Refus lireFichier (const juce::File& fichier, juce::MemoryBlock& bloc);
} // namespace etat
