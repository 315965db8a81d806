// nimbra-essaim: N plug-in instances without audio for the console's tests and
// measurements. Each is a real processor's parameter tree joined to the link by the
// plug-in's own member (scan, "bonjour", "parametres", "regler" applied on the
// message thread); instead of audio, each sends made-up "mesures" every 0.3 s whose
// reverb level follows its Mix.
//
//   nimbra-essaim N [--duree S] [--pistes NOM,NOM,...]     (ports: ORVANEL_PORT_ESSAI)

#include "processeur/PluginProcessor.h"
#include "reseau/Membre.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
std::atomic<bool> arret { false };

void surSignal (int)
{
    arret = true;
}

struct Instance
{
    std::unique_ptr<ReverbeProcessor> processeur;
    std::unique_ptr<orvanel::reseau::Membre> membre;
    double prochain = 0.0;
};

// The instances and their made-up levels, stepped every 10 ms by a timer on the
// message thread (where the members apply "regler").
class Essaim : private juce::Timer
{
public:
    Essaim (int n, const juce::StringArray& pistes, double duree)
        : instances ((size_t) n), duree (duree), debut (juce::Time::getMillisecondCounterHiRes())
    {
        for (int k = 0; k < n; ++k)
        {
            auto& i = instances[(size_t) k];
            i.processeur = std::make_unique<ReverbeProcessor>();
            i.membre = std::make_unique<orvanel::reseau::Membre> ("Nimbra", "plugin", "1.0.0");
            orvanel::reseau::brancher (*i.membre, i.processeur->parametres());
            i.membre->logiciel = "nimbra-essaim";
            i.membre->piste = k < pistes.size() ? pistes[k] : (pistes.isEmpty() ? "Piste " + juce::String (k + 1) : "");
            i.membre->demarrer();
            i.prochain = debut + 300.0 * k / n; // spread over the period
        }
        startTimer (10);
    }

    ~Essaim() override
    {
        stopTimer();
        instances.clear();
    }

private:
    void timerCallback() override
    {
        const double t = juce::Time::getMillisecondCounterHiRes();
        if (arret || (duree > 0.0 && t - debut > duree * 1000.0))
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        int relies = 0;
        for (size_t k = 0; k < instances.size(); ++k)
        {
            auto& i = instances[k];
            relies += i.membre->connecte ? 1 : 0;
            if (t >= i.prochain)
                envoyerMesures (i, k, t);
        }
        if (relies == (int) instances.size() && ! annonce)
        {
            std::cout << "nimbra-essaim : " << instances.size() << " instance(s) reliée(s)" << std::endl;
            annonce = true;
        }
    }

    void envoyerMesures (Instance& i, size_t k, double t)
    {
        i.prochain += 300.0;
        const double s = (t - debut) / 1000.0;
        const double mix = *i.processeur->parametres().getRawParameterValue ("mix");
        const double sec = -18.0 + 6.0 * std::sin (0.9 * s + (double) k);
        const double ducking = *i.processeur->parametres().getRawParameterValue ("ducking") / 100.0;
        i.membre->envoyer (orvanel::reseau::objet ({ { "type", "mesures" },
                                                     { "entree", sec + 6.0 },
                                                     { "sec", sec },
                                                     { "reverbe", sec - 20.0 + 0.25 * mix },
                                                     { "ducking", -ducking * 6.0 * (1.0 + std::sin (2.0 * s)) },
                                                     { "tempo", 120.0 } }));
    }

    std::vector<Instance> instances;
    const double duree;
    const double debut;
    bool annonce = false;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || juce::String (argv[1]).getIntValue() < 1)
    {
        std::cerr << "usage : nimbra-essaim N [--duree S] [--pistes NOM,NOM,...]\n";
        return 2;
    }
    const int n = juce::jmin (1000, juce::String (argv[1]).getIntValue());
    double duree = -1.0;
    juce::StringArray pistes;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const juce::String a (argv[i]);
        if (a == "--duree")
            duree = juce::String (argv[i + 1]).getDoubleValue();
        else if (a == "--pistes")
            pistes.addTokens (juce::String::fromUTF8 (argv[i + 1]), ",", "");
    }
    std::signal (SIGINT, surSignal);
    std::signal (SIGTERM, surSignal);
    std::signal (SIGPIPE, SIG_IGN);

    juce::ScopedJuceInitialiser_GUI juce;
    Essaim essaim (n, pistes, duree);
    // JUCE's own message loop on this thread, ended by the swarm's timer.
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
