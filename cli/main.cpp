#include "Arguments.h"
#include "Commande.h"
#include "Sorties.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Before every other initialiser of the program (JUCE's included) and so before anything
// opens a file: a closed 0, 1 or 2 would otherwise be taken by the first descriptor
// opened (JUCE's internal socket pair), which the renderer would then read or write.
__attribute__ ((constructor (101))) static void descripteursStandard()
{
    rendu::chemins::reparerDescripteursStandard();
}

int main (int argc, char** argv)
{
    // A file size limit or a closed pipe then fails the write instead of killing the
    // process, and interrupted renders remove their temporary files.
    rendu::chemins::installerGestionnaires();

    const auto analyse = rendu::analyserArguments (argc, argv);
    if (! analyse.reussie())
    {
        std::cerr << "nimbra-render: " << analyse.erreur << std::endl;
        return 2;
    }

    // The processor's parameter tree and threads expect a message manager, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    return rendu::executer (*analyse.options);
}
