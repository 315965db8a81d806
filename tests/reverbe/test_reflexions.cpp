#include "reverbe/Moteur.h"
#include "reverbe/Reflexions.h"

#include <gtest/gtest.h>

#include <cmath>

using reverbe::Reflexion;
using reverbe::reflexions;

TEST (Reflexions, CountFirstEntryAndUnitEnergyForEveryType)
{
    const int attendus[4] = { 16, 1, 24, 8 };
    for (int type = 0; type < 4; ++type)
        for (int canal = 0; canal < 2; ++canal)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " canal " + std::to_string (canal));
            const auto motif = reflexions (type, 1.0, canal);
            // A wrong count ends the test here, before motif[0] could index an empty vector.
            ASSERT_EQ ((int) motif.size(), attendus[type]);
            EXPECT_EQ (motif[0].tempsMs, 0.0);
            double energie = 0.0;
            for (const auto& r : motif)
                energie += r.gain * r.gain;
            EXPECT_NEAR (energie, 1.0, 1e-12);

            // Times stay between 0.4 ms and the type's span.
            const double e = reverbe::CARACTERES[type].etalementMs;
            // Entry 0 sits at 0 ms, below the 0.4 ms floor, so the check starts at 1; type 1 has
            // one tap and skips the loop.
            for (size_t i = 1; i < motif.size(); ++i)
            {
                EXPECT_GE (motif[i].tempsMs, 0.4);
                EXPECT_LE (motif[i].tempsMs, e);
            }
        }
}

TEST (Reflexions, RoomFirstEntriesOfBothChannels)
{
    // A regression pin: the first entries the seeded generator gave for Room when this
    // table was written, to 4 decimals (the test above checks what any pattern must
    // hold; this one, that the pattern itself has not moved, which the renders'
    // fingerprint also depends on). A deliberate change of the generator or its seeds
    // renews it from reflexions (0, 1.0, canal), together with Empreinte.RendersAreBitExact.
    struct Cas { int canal; std::vector<Reflexion> debut; };
    const Cas cas[] = {
        { 0, { { 0.0, 0.3110 }, { 3.2091, -0.4412 }, { 6.1321, 0.2949 }, { 7.9299, 0.3462 } } },
        { 1, { { 0.0, 0.3125 }, { 3.2271, 0.4919 }, { 6.3524, 0.3252 } } },
    };
    for (const auto& c : cas)
    {
        const auto motif = reflexions (0, 1.0, c.canal);
        ASSERT_EQ (motif.size(), 16u);
        for (size_t i = 0; i < c.debut.size(); ++i)
        {
            // Half a unit of the fourth decimal written in the table: 3.2091 accepts about 3.20905
            // to 3.20915.
            EXPECT_NEAR (motif[i].tempsMs, c.debut[i].tempsMs, 0.5e-4) << "canal " << c.canal << " entry " << i;
            EXPECT_NEAR (motif[i].gain, c.debut[i].gain, 0.5e-4) << "canal " << c.canal << " entry " << i;
        }
    }
    // Only the lowest bit of the channel matters.
    const auto a = reflexions (0, 1.0, 3), b = reflexions (0, 1.0, 1);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (a[i].tempsMs, b[i].tempsMs);
}

TEST (Reflexions, PlateIsOneTapWhateverTheArguments)
{
    for (double echelle : { 0.3, 1.0, 2.0 })
        for (int canal : { 0, 1 })
        {
            const auto motif = reflexions (1, echelle, canal);
            ASSERT_EQ (motif.size(), 1u);
            EXPECT_EQ (motif[0].tempsMs, 0.0);
            EXPECT_EQ (motif[0].gain, 1.0);
        }
}

TEST (Reflexions, ScaleMultipliesTimesOnly)
{
    // Type 1 is left out because its only tap is at 0 ms, which doubling cannot move.
    for (int type : { 0, 2, 3 })
    {
        const auto a = reflexions (type, 1.0, 1), b = reflexions (type, 2.0, 1);
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (b[i].tempsMs, 2.0 * a[i].tempsMs);
            EXPECT_EQ (b[i].gain, a[i].gain);
        }
    }
}

TEST (Reflexions, ArrayFormMatchesVectorForm)
{
    Reflexion tampon[reverbe::MAX_REFLEXIONS];
    for (int type = 0; type < 4; ++type)
    {
        const auto v = reflexions (type, 0.7, 0);
        // The returned count says how much of tampon is valid; the array is reused, so entries
        // beyond it may belong to an earlier type.
        ASSERT_EQ (reverbe::reflexionsDans (type, 0.7, 0, tampon), (int) v.size());
        for (size_t i = 0; i < v.size(); ++i)
        {
            EXPECT_EQ (tampon[i].tempsMs, v[i].tempsMs);
            EXPECT_EQ (tampon[i].gain, v[i].gain);
        }
    }
}
