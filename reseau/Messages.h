#pragma once

#include <juce_core/juce_core.h>

#include "reseau/Vocabulaire.h"

#include <initializer_list>
#include <utility>

namespace orvanel::reseau
{
// A JSON object value with the given members, in list order.
inline juce::var objet (std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    auto* o = new juce::DynamicObject();
    juce::var valeur (o);
    for (const auto& m : membres)
        o->setProperty (m.first, m.second);
    return valeur;
}

// The link's messages, built with their members in the order they go over the wire
// (the words are in reseau/Vocabulaire.h).
namespace lien
{
// The plug-in's greeting, first on every connection; `parametres` is the list of
// parametre() descriptions, `raisonSuivi` why the host does not follow (empty when
// it does).
inline juce::var bonjour (const juce::String& id, const juce::String& plugin, const juce::String& role,
                          const juce::String& version, const juce::String& piste, const juce::String& logiciel,
                          const juce::String& format, const juce::var& parametres, bool suivi,
                          const juce::String& raisonSuivi)
{
    return objet ({ { champ::TYPE, BONJOUR },
                    { champ::ID, id },
                    { champ::PLUGIN, plugin },
                    { champ::ROLE, role },
                    { champ::VERSION, version },
                    { champ::PISTE, piste },
                    { champ::LOGICIEL, logiciel },
                    { champ::FORMAT, format },
                    { champ::PARAMETRES, parametres },
                    { champ::SUIVI, suivi },
                    { champ::RAISON_SUIVI, raisonSuivi } });
}

// The analyser's answer to bonjour, with its name.
inline juce::var bienvenue (const juce::String& analyseur)
{
    return objet ({ { champ::TYPE, BIENVENUE }, { champ::ANALYSEUR, analyseur } });
}

// One parameter of the list: its normalised value, the same in its own unit, the
// host's text for it and its number of steps (0 for a continuous one).
inline juce::var parametre (const juce::String& id, const juce::String& nom, float valeur, float brut,
                            const juce::String& texte, int pas)
{
    return objet ({ { champ::ID, id },
                    { champ::NOM, nom },
                    { champ::VALEUR, valeur },
                    { champ::BRUT, brut },
                    { champ::TEXTE, texte },
                    { champ::PAS, pas } });
}

// The parameter list, sent when it changed since the last one.
inline juce::var parametres (const juce::var& liste)
{
    return objet ({ { champ::TYPE, PARAMETRES }, { champ::PARAMETRES, liste } });
}

// One period's levels (dBFS peak in, dB dry and wet), ducking (dB) and the host's
// tempo (BPM, 0 when unknown).
inline juce::var mesures (double entree, double sec, double reverbe, double ducking, double tempo)
{
    return objet ({ { champ::TYPE, MESURES },
                    { champ::ENTREE, entree },
                    { champ::SEC, sec },
                    { champ::REVERBE, reverbe },
                    { champ::DUCKING, ducking },
                    { champ::TEMPO, tempo } });
}

// The track's new name.
inline juce::var piste (const juce::String& nom)
{
    return objet ({ { champ::TYPE, PISTE }, { champ::PISTE, nom } });
}

// Whether the host now shows the changes regler makes; `raison` says why not (empty
// when it does).
inline juce::var suivi (const juce::String& raison)
{
    return objet ({ { champ::TYPE, SUIVI }, { champ::SUIVI, raison.isEmpty() }, { champ::RAISON_SUIVI, raison } });
}

// A regler the plug-in did not apply, and why.
inline juce::var refus (const juce::String& parametre, const juce::String& raison)
{
    return objet ({ { champ::TYPE, REFUS }, { champ::PARAMETRE, parametre }, { champ::RAISON, raison } });
}

// One change of parameter `parametre`: x in the parameter's own unit when `brut`,
// else normalised (0..1).
inline juce::var regler (const juce::String& parametre, double x, bool brut)
{
    return objet (
        { { champ::TYPE, REGLER }, { champ::PARAMETRE, parametre }, { brut ? champ::BRUT : champ::VALEUR, x } });
}
} // namespace lien
} // namespace orvanel::reseau
