// nimbra-hote: loads a built VST3 or LV2 bundle of the plug-in headless through JUCE's
// hosting, lists its parameters, processes audio and round-trips its state. Each
// check prints one line; the exit code is 0 only if every check passed.
//
//   nimbra-hote BUNDLE
//   nimbra-hote BUNDLE --stress [--frequences F,F...] [--blocs N,N...]

#include "Hote.h"
#include "Stress.h"

#include <cmath>
#include <iostream>

using hote::operator""_u8;
using hote::db;
using hote::NOMS;

namespace
{
// Running result of one verification, handed by reference to each check in turn. Only failures are
// counted, and that count decides both the last line printed and the exit code.
struct Bilan
{
    int echecs = 0;

    // Records a result without stopping anything. A caller whose next steps need what was checked,
    // such as a non-null instance, has to test it again itself and return.
    void verifier (bool ok, const juce::String& quoi)
    {
        // std::endl flushes each line at once, so if the plug-in brings the process down, the last
        // line shown tells how far the run got.
        std::cout << (ok ? "ok     " : "ECHEC  ") << quoi << std::endl;
        if (! ok)
            ++echecs;
    }
};

void listerParametres (juce::AudioProcessor& p)
{
    // The default's text comes from converting the default value, so listing leaves the current
    // values untouched.
    for (auto* param : p.getParameters())
        std::cout << "  [" << param->getParameterIndex() << "] " << hote::identifiant (*param).paddedRight (' ', 12)
                  << param->getName (64).paddedRight (' ', 16) << "= "
                  << (param->getCurrentValueAsText() + " " + param->getLabel()).trim().paddedRight (' ', 10)
                  << " (défaut "_u8 << param->getText (param->getDefaultValue(), 64) << ")" << std::endl;
}

// Processes `secondes` of a 50 ms noise burst followed by silence in blocks of `bloc`.
// Returns the output, or an empty buffer if a block was not finite.
juce::AudioBuffer<float> traiter (juce::AudioProcessor& p, int canaux, double frequence, int bloc, double secondes)
{
    // The last block may be short: 2 s at 48 kHz is 96000 samples, that is 187 blocks of 512 and
    // one of 256.
    const int total = (int) (secondes * frequence);
    juce::AudioBuffer<float> sortie (canaux, total);
    // processBlock works in place, with input and output sharing one buffer, so the buffer needs
    // as many channels as the larger side of the plug-in, even when the test only looks at
    // `canaux` of them.
    juce::AudioBuffer<float> memoire (juce::jmax (canaux, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()),
                                      bloc);
    juce::MidiBuffer midi;
    // A fixed seed gives the same noise on every run, so levels can be compared from one run to
    // the next.
    juce::Random hasard (7);
    for (int debut = 0; debut < total; debut += bloc)
    {
        const int n = juce::jmin (bloc, total - debut);
        // A view on memoire's channels, cut to n samples; no audio is copied.
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), memoire.getNumChannels(), n);
        // The view still holds the previous block's output. Without this the plug-in would be fed
        // its own reverb as input.
        vue.clear();
        // At 48 kHz the burst lasts 2400 samples and ends inside the fifth block of 512. Its
        // samples lie within -0.5 and 0.5; channels beyond `canaux` stay silent.
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < n; ++i)
                if (debut + i < (int) (0.05 * frequence))
                    vue.setSample (c, i, (hasard.nextFloat() * 2.0f - 1.0f) * 0.5f);
        p.processBlock (vue, midi);
        // The empty buffer is the failure signal: callers test getNumSamples() > 0 before
        // measuring anything.
        if (! hote::toutFini (vue, canaux, n))
            return {};
        for (int c = 0; c < canaux; ++c)
            sortie.copyFrom (c, debut, vue, c, 0, n);
    }
    return sortie;
}

// Averages the power of the channels, not their levels: 0.3 and 0.4 give sqrt ((0.09 + 0.16) / 2),
// about 0.354. The range debut to debut + n must lie inside the buffer.
double rms (const juce::AudioBuffer<float>& b, int debut, int n)
{
    double s = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        s += (double) b.getRMSLevel (c, debut, n) * b.getRMSLevel (c, debut, n);
    return std::sqrt (s / juce::jmax (1, b.getNumChannels()));
}


constexpr double FREQUENCE = 48000.0;
constexpr int BLOC = 512;

// Parameters: the eleven, once each. VST3 keeps the plug-in's order (and appends its
// own bypass); JUCE's LV2 host sorts them by URI and puts the bypass port first.
void verifierParametres (Bilan& bilan, juce::AudioPluginInstance& p, const juce::String& format)
{
    listerParametres (p);
    const auto& params = p.getParameters();
    juce::StringArray noms;
    for (auto* param : params)
        noms.add (param->getName (64));
    bool presents = true;
    for (auto* nom : NOMS)
    {
        // Counting catches both a missing name (0) and a repeated one (2). Further parameters,
        // such as a bypass added by the format, do not fail the check.
        int fois = 0;
        for (auto& n : noms)
            fois += n == nom ? 1 : 0;
        presents = presents && fois == 1;
    }
    bilan.verifier (presents, juce::String (params.size()) + " paramètres, dont les onze attendus"_u8);
    if (format == "VST3")
    {
        // The size test comes first because the loop indexes noms up to 10; the loop then stops at
        // the first name out of place.
        bool ordre = params.size() >= 11;
        for (int i = 0; ordre && i < 11; ++i)
            ordre = noms[i] == NOMS[i];
        bilan.verifier (ordre, "dans l'ordre du processeur");
    }
}

// Audio, stereo: 50 ms of noise, then silence, so that what follows is the reverb alone.
void verifierStereo (Bilan& bilan, juce::AudioPluginInstance& p)
{
    bilan.verifier (hote::disposer (p, 2), "disposition stéréo acceptée"_u8);
    // Leaves the instance prepared: verifierAutomatisation goes on processing with it and does not
    // prepare it again.
    p.prepareToPlay (FREQUENCE, BLOC);
    const auto sortie = traiter (p, 2, FREQUENCE, BLOC, 2.0);
    bilan.verifier (sortie.getNumSamples() > 0, "2 s de stéréo traitées, sortie finie"_u8);
    if (sortie.getNumSamples() > 0)
    {
        // The two windows cover samples 24000 to 47999 and 72000 to 95999. Both start long after
        // the burst ends at 2400, and the second stops exactly at the end of the 2 s buffer.
        const double q1 = rms (sortie, (int) (0.5 * FREQUENCE), (int) (0.5 * FREQUENCE));
        const double q2 = rms (sortie, (int) (1.5 * FREQUENCE), (int) (0.5 * FREQUENCE));
        std::cout << "  crête "_u8 << db (sortie.getMagnitude (0, sortie.getNumSamples())) << " dB, queue 0.5-1 s "
                  << db (q1) << " dB, 1.5-2 s " << db (q2) << " dB" << std::endl;
        // 1e-4 is -80 dB, the least that counts as an audible tail. The later window must be under
        // half the earlier one, a drop of more than 6 dB over one second.
        bilan.verifier (q1 > 1e-4 && q2 < q1 * 0.5, "la réverbération s'entend après le signal et décroît"_u8);
    }
}

// Automation through the format's parameters, and their value texts. False when one
// of the parameters it sets is missing.
bool verifierAutomatisation (Bilan& bilan, juce::AudioPluginInstance& p)
{
    auto* type = hote::parametre (p, "Type");
    auto* decay = hote::parametre (p, "Decay");
    auto* mix = hote::parametre (p, "Mix");
    auto* wet = hote::parametre (p, "100% Wet");
    // Stopping here also protects verifierEtat, which looks up Type, Decay and Mix again and uses
    // the results without a null test.
    if (type == nullptr || decay == nullptr || mix == nullptr || wet == nullptr)
    {
        bilan.verifier (false, "paramètres Type, Decay, Mix et 100% Wet trouvés"_u8);
        return false;
    }
    hote::poser (*type, 2.0f / 3.0f);
    // getValueForText turns the displayed value into the normalised one, so the test need not know
    // the parameter's range or curve.
    hote::poser (*decay, decay->getValueForText ("3.5"));
    hote::poser (*mix, mix->getValueForText ("60"));
    hote::poser (*wet, 1.0f);
    {
        // Ten blocks run between setting the values and reading them back, so the texts checked
        // below are those the parameters show after processing.
        const auto sortie = traiter (p, 2, FREQUENCE, BLOC, 0.1);
        bilan.verifier (sortie.getNumSamples() > 0, "traitement après automatisation, sortie finie"_u8);
    }
    bilan.verifier (type->getCurrentValueAsText() == "Hall", "Type = " + type->getCurrentValueAsText());
    bilan.verifier (decay->getCurrentValueAsText() == "3.5", "Decay = " + decay->getCurrentValueAsText());
    bilan.verifier (mix->getCurrentValueAsText() == "60", "Mix = " + mix->getCurrentValueAsText());
    return true;
}

// State: saved from this instance, restored into a fresh one, every parameter
// compared. False when the second instance could not be made.
bool verifierEtat (Bilan& bilan, hote::Chargeur& chargeur, juce::AudioPluginInstance& p)
{
    juce::MemoryBlock etat;
    // Taken after verifierAutomatisation, so the state carries the values just set there.
    p.getStateInformation (etat);
    bilan.verifier (etat.getSize() > 8, "état enregistré ("_u8 + juce::String ((int) etat.getSize()) + " octets)");

    juce::String erreur;
    auto q = chargeur.nouvelleInstance (FREQUENCE, BLOC, erreur);
    bilan.verifier (q != nullptr, "seconde instance" + (erreur.isEmpty() ? "" : " : " + erreur));
    if (q == nullptr)
        return false;
    hote::disposer (*q, 2);
    q->prepareToPlay (FREQUENCE, BLOC);
    q->setStateInformation (etat.getData(), (int) etat.getSize());
    // Some wrappers hand restored values over on the next process call.
    traiter (*q, 2, FREQUENCE, BLOC, 0.02);
    int differents = 0;
    for (int i = 0; i < 11; ++i)
    {
        const float a = p.getParameters()[i]->getValue(), b = q->getParameters()[i]->getValue();
        // The values are normalised from 0 to 1, so the tolerance is a ten-thousandth of the
        // range: 0.5 against 0.50005 passes, 0.5 against 0.501 is counted.
        if (std::abs (a - b) > 1e-4f)
        {
            ++differents;
            std::cout << "  " << NOMS[i] << " : " << a << " enregistré, "_u8 << b << " restauré"_u8 << std::endl;
        }
    }
    // Differing values fail this check but the function still returns true, so the mono check runs
    // all the same.
    bilan.verifier (differents == 0, "état restauré dans une nouvelle instance : "_u8
                                         + hote::parametre (*q, "Type")->getCurrentValueAsText() + ", "
                                         + hote::parametre (*q, "Decay")->getCurrentValueAsText() + " s, mix "
                                         + hote::parametre (*q, "Mix")->getCurrentValueAsText() + " %");
    q->releaseResources();
    return true;
}

// Mono: the processor accepts mono in/mono out; a format with fixed ports may not offer it.
void verifierMono (Bilan& bilan, juce::AudioPluginInstance& p, const juce::String& format)
{
    // A refused mono layout is a failure for VST3 only. With another format it prints an "ok" line
    // saying that mono is not offered.
    const bool vst3 = format == "VST3";
    if (hote::disposer (p, 1))
    {
        p.prepareToPlay (FREQUENCE, BLOC);
        const auto sortie = traiter (p, 1, FREQUENCE, BLOC, 0.5);
        bilan.verifier (sortie.getNumSamples() > 0, "0.5 s de mono traitées, sortie finie"_u8);
        p.releaseResources();
    }
    else
    {
        bilan.verifier (! vst3, "disposition mono"
                                    + juce::String (vst3 ? " refusée"_u8 : " non offerte par ce format (ports fixes)"));
    }
}

// Runs the checks in an order they depend on: stereo prepares the instance, automation changes it,
// and the state check saves those changes. p is declared after chargeur and so is destroyed before
// it.
int verifierBundle (const juce::File& bundle)
{
    Bilan bilan;
    hote::Chargeur chargeur;

    juce::String erreur;
    auto p = chargeur.charger (bundle, FREQUENCE, BLOC, erreur);
    bilan.verifier (p != nullptr,
                    "chargement de " + bundle.getFullPathName() + (erreur.isEmpty() ? "" : " : " + erreur));
    if (p == nullptr)
        return 1;
    const auto& d = chargeur.description();
    std::cout << "  " << d.pluginFormatName << " \"" << d.name << "\" " << d.version << " de " << d.manufacturerName
              << ", " << d.fileOrIdentifier << std::endl;

    verifierParametres (bilan, *p, d.pluginFormatName);
    verifierStereo (bilan, *p);
    // The || skips the state check when automation returned false. Both functions have already
    // recorded a failure whenever they return false, so the exit code is 1 without consulting the
    // count.
    if (! verifierAutomatisation (bilan, *p) || ! verifierEtat (bilan, chargeur, *p))
        return 1;
    // Ends the stereo processing before verifierMono asks for another layout and prepares again.
    p->releaseResources();
    verifierMono (bilan, *p, d.pluginFormatName);

    std::cout << (bilan.echecs == 0 ? "tout est bon" : juce::String (bilan.echecs) + " échec(s)"_u8) << std::endl;
    return bilan.echecs == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that JUCE's message manager exists before a plug-in is loaded and outlives
    // every instance made below.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // getChildFile keeps an absolute path as it is and resolves a relative one against the working
    // directory.
    const auto fichier = [] (const juce::String& chemin)
    { return juce::File::getCurrentWorkingDirectory().getChildFile (chemin); };
    if (args.size() >= 2 && args[1] == "--stress")
    {
        hote::OptionsStress options;
        // Options are read as name and value pairs. A given list replaces the default one
        // entirely: "--blocs 64,0" leaves just 64 and the variable size.
        for (int i = 2; i + 1 < args.size(); i += 2)
        {
            std::vector<double> valeurs;
            for (auto& v : juce::StringArray::fromTokens (args[i + 1], ",", ""))
                valeurs.push_back (v.getDoubleValue());
            if (args[i] == "--frequences")
                options.frequences = valeurs;
            else if (args[i] == "--blocs")
                options.blocs.assign (valeurs.begin(), valeurs.end());
        }
        return hote::stress (fichier (args[0]), options);
    }
    if (args.size() != 1 || args[0].startsWith ("-"))
    {
        std::cerr << "usage : nimbra-hote BUNDLE.vst3|BUNDLE.lv2\n"
                     "        nimbra-hote BUNDLE --stress [--frequences F,F...] [--blocs N,N...]  (0 : variable)\n"
                  << std::flush;
        // 2 means wrong usage, as distinct from 1 for a failed check.
        return 2;
    }
    return verifierBundle (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
}
