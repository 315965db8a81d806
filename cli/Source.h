#pragma once

// The render's input: a file, standard input or the built-in demo. Internal to
// nimbra-render.

#include "Arguments.h"
#include "FichierAudio.h"
#include "Sorties.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rendu
{
struct Source
{
    std::unique_ptr<audio::Lecteur> lecteur;
    juce::AudioBuffer<float> demo;
    std::optional<std::filesystem::path> chemin; // absolute; none: the demo
    double frequence = 0.0;
    int canaux = 0;
    juce::int64 longueur = 0; // of a stream: 0 until its end was read (see fin())
    std::vector<std::string> avertissements;

    // A stream (standard input from a pipe) is decoded once, in order: its first frames,
    // kept in memory for Auto's capture to loop over, are read again from there.
    juce::AudioBuffer<float> debut;
    juce::int64 garde = 0; // frames in `debut`

    bool enFlux() const { return lecteur != nullptr && lecteur->enFlux(); }

    // The input's length once known; before a stream's end, the largest length.
    juce::int64 fin() const
    {
        return ! enFlux() ? longueur : lecteur->finie() ? lecteur->trames() : std::numeric_limits<juce::int64>::max();
    }

    // Of a stream: decodes up to `trames` frames into `debut`.
    void garderDebut (juce::int64 trames)
    {
        debut.setSize (lecteur->canaux(), (int) trames);
        if (! lecteur->lire (debut.getArrayOfWritePointers(), 0, (int) trames))
            throw Erreur ("lecture interrompue à la trame 0 : " + chemins::court (*chemin));
        garde = lecteur->trames();
    }

    // Fills the first n frames of dest from frame `position` of the source, zeros past
    // its end. False when the file could not be decoded there.
    bool lire (juce::AudioBuffer<float>& dest, juce::int64 position, int n) const
    {
        if (lecteur != nullptr)
        {
            const int gardees = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, garde - position);
            for (int c = 0; c < lecteur->canaux() && gardees > 0; ++c)
                dest.copyFrom (c, 0, debut, c, (int) position, gardees);
            float* suite[2] {};
            for (int c = 0; c < lecteur->canaux(); ++c)
                suite[c] = dest.getWritePointer (c, gardees);
            if (gardees < n && ! lecteur->lire (suite, position + gardees, n - gardees))
                return false;
            // A mono file in the stereo layout: the same signal on both inputs.
            for (int c = lecteur->canaux(); c < canaux; ++c)
                dest.copyFrom (c, 0, dest, 0, 0, n);
            return true;
        }

        const int disponibles = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, longueur - position);
        for (int c = 0; c < canaux && disponibles > 0; ++c)
            dest.copyFrom (c, 0, demo, c, (int) position, disponibles);
        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.clear (c, disponibles, n - disponibles);
        return true;
    }
};

// The input opened (none: the built-in demo; "-": standard input), its rate, channels
// and length checked; `stereo` puts a mono input in the stereo layout.
Source ouvrirSource (const std::optional<std::string>& entree, bool stereo);
} // namespace rendu
