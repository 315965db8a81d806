#include "Arguments.h"
#include "Rendu.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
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
