// The exact-zero idle path: once the tail has died to exact zeros, silence is not
// computed, yet every output bit, measurement and the sound when the input returns are
// those of the full path.

#include "Inspecteur.h"
#include "Rendu.h"
#include "reverbe/Moteur.h"

#include <gtest/gtest.h>

#include <cstring>

using reverbe::Moteur;
using reverbe::MoteurInspecteur;
using reverbe::Reglages;

namespace
{
struct Rendu
{
    std::vector<float> g, d, mesures[3];
    bool reposVu = false, queueSeuleVue = false;
};

// Noise, a long silence, noise again; settings change from `changement` on.
Rendu rendre (bool repos, bool stereo, Reglages r, std::size_t silence, int bloc, std::size_t changement,
              const Reglages& apres)
{
    const double fs = 44100.0;
    const std::size_t debut = 8000, n = debut + silence + 8000;
    Rendu s;
    s.g = essai::bruit (n, 0.4f, 3);
    s.d = essai::bruit (n, 0.4f, 5);
    std::fill (s.g.begin() + (std::ptrdiff_t) debut, s.g.begin() + (std::ptrdiff_t) (debut + silence), 0.0f);
    std::fill (s.d.begin() + (std::ptrdiff_t) debut, s.d.begin() + (std::ptrdiff_t) (debut + silence), 0.0f);
    for (auto& m : s.mesures)
        m.assign (n, -1.0f);
    Moteur m;
    m.preparer (fs, stereo ? 2 : 1);
    if (! repos)
        MoteurInspecteur::interdireRepos (m);
    for (std::size_t i = 0; i < n;)
    {
        const int k = (int) std::min<std::size_t> ((std::size_t) bloc, n - i);
        float* c[2] = { s.g.data() + i, stereo ? s.d.data() + i : nullptr };
        m.traiter (c, stereo ? 2 : 1, k, i >= changement ? apres : r, s.mesures[0].data() + i,
                   s.mesures[1].data() + i, s.mesures[2].data() + i);
        s.reposVu = s.reposVu || MoteurInspecteur { m }.auRepos();
        s.queueSeuleVue = s.queueSeuleVue || MoteurInspecteur { m }.queueSeule();
        i += (std::size_t) k;
    }
    return s;
}

bool memesBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (Repos, SilenceAfterTheTailGivesTheSameBitsAsTheFullPath)
{
    struct Cas
    {
        const char* nom;
        bool stereo;
        int type;
        float duree, mix, ducking;
        bool toutwet;
        int bloc;
        std::size_t changement; // sample from which Size and Decay change
    };
    const Cas cas[] = {
        { "Hall stereo", true, 2, 0.3f, 25.0f, 0.0f, false, 333, SIZE_MAX },
        { "Plate mono, ducking, wet", false, 1, 0.3f, 40.0f, 80.0f, true, 64, SIZE_MAX },
        { "Room, settings changing in the silence", true, 0, 0.3f, 100.0f, 30.0f, false, 512, 200000 },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Reglages r;
        r.type = c.type;
        r.duree = c.duree;
        r.mix = c.mix;
        r.ducking = c.ducking;
        r.toutwet = c.toutwet;
        Reglages apres = r;
        apres.taille = 80.0f;
        apres.duree = 0.4f;
        const auto rapide = rendre (true, c.stereo, r, 240000, c.bloc, c.changement, apres);
        const auto complet = rendre (false, c.stereo, r, 240000, c.bloc, c.changement, apres);
        EXPECT_TRUE (rapide.reposVu);
        EXPECT_FALSE (complet.reposVu);
        EXPECT_TRUE (memesBits (rapide.g, complet.g));
        EXPECT_TRUE (! c.stereo || memesBits (rapide.d, complet.d));
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE (memesBits (rapide.mesures[k], complet.mesures[k])) << "measurement " << k;
        // The input came back: so did the reverb.
        EXPECT_NE (rapide.g.back(), 0.0f);
    }
}

// A long tail after the input side has fallen silent: the network runs alone, the
// stages before it skipped, with the full path's bits.
TEST (Repos, TheNetworkRingingAloneGivesTheSameBits)
{
    for (const bool stereo : { true, false })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        Reglages r;
        r.type = 2;
        r.duree = 6.0f;
        r.mix = 60.0f;
        r.ducking = 30.0f;
        Reglages apres = r;
        apres.taille = 70.0f; // a network crossfade while it rings alone
        const auto rapide = rendre (true, stereo, r, 200000, 256, 180000, apres);
        const auto complet = rendre (false, stereo, r, 200000, 256, 180000, apres);
        EXPECT_TRUE (rapide.queueSeuleVue);
        EXPECT_FALSE (complet.queueSeuleVue);
        EXPECT_TRUE (memesBits (rapide.g, complet.g));
        EXPECT_TRUE (! stereo || memesBits (rapide.d, complet.d));
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE (memesBits (rapide.mesures[k], complet.mesures[k])) << "measurement " << k;
    }
}

// A tail that has decayed far below hearing is ended: the idle path starts within
// seconds instead of after the long fall to exact zeros, and the output differs from
// the tail left to ring only below 1e-7 of full scale, also when sound returns.
TEST (Repos, AFaintTailEndsSoonAndOnlyFarBelowHearing)
{
    struct Cas
    {
        const char* nom;
        bool stereo;
        int type;
        float duree;
        double repos; // the idle path must have started by then, in seconds
    };
    const Cas cas[] = {
        { "Hall 4 s stereo", true, 2, 4.0f, 20.0 },
        { "Plate 1 s mono", false, 1, 1.0f, 8.0 },
        { "Room 0.2 s stereo", true, 0, 0.2f, 3.0 },
    };
    const double fs = 48000.0;
    const int bloc = 256;
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Reglages r;
        r.type = c.type;
        r.duree = c.duree;
        r.toutwet = true; // the wet signal alone, at full level
        // Half a second of noise, silence, then noise again for a second.
        const auto fin = (std::size_t) ((c.repos + 2.5) * fs);
        const auto retour = fin - (std::size_t) fs;
        std::vector<float> entree[2] = { essai::bruit (fin, 0.5f, 3), essai::bruit (fin, 0.5f, 5) };
        for (auto& e : entree)
            std::fill (e.begin() + (std::ptrdiff_t) (fs / 2), e.begin() + (std::ptrdiff_t) retour, 0.0f);
        std::vector<float> sorties[2][2];
        double debutRepos = -1.0;
        for (int eteint = 0; eteint < 2; ++eteint)
        {
            Moteur m;
            m.preparer (fs, c.stereo ? 2 : 1);
            if (eteint == 0)
                MoteurInspecteur::interdireExtinction (m);
            sorties[eteint][0] = entree[0];
            sorties[eteint][1] = entree[1];
            for (std::size_t i = 0; i < fin; i += bloc)
            {
                const int k = (int) std::min<std::size_t> (bloc, fin - i);
                float* canaux[2] = { sorties[eteint][0].data() + i, c.stereo ? sorties[eteint][1].data() + i : nullptr };
                m.traiter (canaux, c.stereo ? 2 : 1, k, r, nullptr, nullptr, nullptr);
                if (eteint == 1 && debutRepos < 0.0 && MoteurInspecteur { m }.auRepos())
                    debutRepos = (double) i / fs;
            }
        }
        EXPECT_GT (debutRepos, 0.5);
        EXPECT_LT (debutRepos, c.repos);
        // In the silence the difference is the faint tail itself; once the sound is back,
        // at most a rounding of the float output.
        double ecart[2] = {};
        for (int canal = 0; canal < (c.stereo ? 2 : 1); ++canal)
            for (std::size_t i = 0; i < fin; ++i)
            {
                auto& e = ecart[i < retour ? 0 : 1];
                e = std::max (e, std::abs ((double) sorties[1][canal][i] - (double) sorties[0][canal][i]));
            }
        EXPECT_LT (ecart[0], 1e-9);
        EXPECT_LT (ecart[1], 1e-7);
        EXPECT_NE (sorties[1][0].back(), 0.0f); // the sound came back
    }
}
