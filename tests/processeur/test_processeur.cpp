/*
 * Drives the processor as a host would: it proposes channel layouts, asks for the tail length,
 * supplies a tempo and sends blocks of unusual sizes. Settings and tempo are put in place before
 * the call under test, and prepareToPlay comes before processing. The long-block test also runs
 * the engine on its own and requires identical samples from both paths.
 */
#include "Commun.h"

using Processeur = AvecJuce;

TEST_F (Processeur, DispositionsDeCanaux)
{
    using S = juce::AudioChannelSet;
    struct Cas { S entree, sortie; bool accepte; };
    // Only matching mono or stereo passes. Equal sides are not enough: disabled and three-channel
    // layouts are refused too.
    const Cas cas[] = {
        { S::mono(), S::mono(), true },
        { S::stereo(), S::stereo(), true },
        { S::mono(), S::stereo(), false },
        { S::stereo(), S::mono(), false },
        { S::disabled(), S::disabled(), false },
        { S::createLCR(), S::createLCR(), false },
    };
    for (const auto& c : cas)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (c.entree);
        l.outputBuses.add (c.sortie);
        EXPECT_EQ (p->checkBusesLayoutSupported (l), c.accepte)
            << c.entree.getDescription() << " -> " << c.sortie.getDescription();
    }
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getName(), "Nimbra");
    EXPECT_EQ (p->getNumPrograms(), 1);
}

TEST_F (Processeur, LongueurDeQueue)
{
    // The expected values fit 1.2 times the decay plus the pre-delay: 1.2 * 1.8 + 0.02 = 2.18. For
    // Hall below, the decay part is also multiplied by 1.3: 15.6 + 0.5 = 16.1.
    EXPECT_NEAR (p->getTailLengthSeconds(), 2.18, 1e-6);
    poser ("type", 2.0f);
    poser ("duree", 10.0f);
    poser ("synchro", 5.0f);
    p->poserTempoHote (30.0); // 1/8 at 30 BPM: 500 ms
    EXPECT_NEAR (p->getTailLengthSeconds(), 16.1, 1e-6);
    poser ("type", 3.0f); // Vocal's low ratio is below 1: no lengthening
    EXPECT_NEAR (p->getTailLengthSeconds(), 12.5, 1e-6);
}

TEST_F (Processeur, TempoDeLHote)
{
    TeteLecture tete;
    p->setPlayHead (&tete);
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;

    // Plays one silent block with the given tempo and returns what the processor retained, so each
    // call depends on the ones before it.
    auto bloc = [&] (std::optional<double> bpm)
    {
        tete.bpm = bpm;
        b.clear();
        p->processBlock (b, midi);
        return p->tempoHote();
    };
    EXPECT_DOUBLE_EQ (bloc (std::nullopt), 0.0);
    EXPECT_DOUBLE_EQ (bloc (97.0), 97.0);
    // 1 and 1000 are refused but 999.9 is accepted further down, so the upper limit itself is
    // excluded.
    for (double refuse : { 0.0, 1.0, 1000.0, -20.0 })
        EXPECT_DOUBLE_EQ (bloc (refuse), 97.0) << refuse;
    EXPECT_DOUBLE_EQ (bloc (std::nullopt), 97.0) << "a stopped transport keeps the last tempo";
    EXPECT_DOUBLE_EQ (bloc (999.9), 999.9);

    // The bypassed callback does not read the tempo.
    tete.bpm = 80.0;
    p->processBlockBypassed (b, midi);
    EXPECT_DOUBLE_EQ (p->tempoHote(), 999.9);
    // The play head is a local object; it is detached before it goes out of scope.
    p->setPlayHead (nullptr);
}

TEST_F (Processeur, BlocLongEnMorceauxEtCanauxEnTrop)
{
    // A 2500-sample block gives exactly what the engine gives on chunks of 1024, 1024, 452.
    p->prepareToPlay (44100.0, 2500);
    juce::AudioBuffer<float> b (3, 2500);
    juce::Random alea (3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 2500; ++i)
            b.setSample (c, i, alea.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> attendu (2, 2500);
    // Processing works in place, so the input is copied before processBlock overwrites it.
    attendu.copyFrom (0, 0, b, 0, 0, 2500);
    attendu.copyFrom (1, 0, b, 1, 0, 2500);

    juce::MidiBuffer midi;
    p->processBlock (b, midi);

    reverbe::Moteur m;
    m.preparer (44100.0, 2, 0);
    // One snapshot serves the three chunks, as no parameter changes during the block.
    const auto r = p->reglagesActuels();
    for (int debut : { 0, 1024, 2048 })
    {
        float* canaux[2] = { attendu.getWritePointer (0) + debut, attendu.getWritePointer (1) + debut };
        m.traiter (canaux, 2, std::min (1024, 2500 - debut), r, nullptr, nullptr, nullptr);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2500; ++i)
            ASSERT_EQ (b.getSample (c, i), attendu.getSample (c, i)) << c << " " << i;
    EXPECT_EQ (b.getMagnitude (2, 0, 2500), 0.0f) << "channels beyond the layout are cleared";
}

TEST_F (Processeur, MonoEtBlocsVides)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (mono));
    p->prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    // A block without samples must pass without harm to the one that follows.
    juce::AudioBuffer<float> vide (1, 0);
    p->processBlock (vide, midi);

    juce::AudioBuffer<float> b (1, 4800);
    for (int i = 0; i < 4800; ++i)
        b.setSample (0, i, i < 480 ? 0.5f : 0.0f);
    // 4800 samples although 256 were announced: a 10 ms burst, then silence in which the tail must
    // stay finite.
    p->processBlock (b, midi);
    for (int i = 0; i < 4800; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}
