#include "processeur/PluginProcessor.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ReverbeProcessor p;
    std::printf ("%s\n", p.getName().toRawUTF8());
    return 0;
}
