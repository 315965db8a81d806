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
    bool reposVu = false;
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
