#include "Amortissement.h"

#include <limits>

namespace reverbe
{
namespace
{
// Natural log of 1000, a 60 dB fall in amplitude.
constexpr double LN_MILLE = 6.907755278982138;

double moduleSection (double b0, double b1, double a1, double cosOmega) noexcept
{
    return std::sqrt ((b0 * b0 + b1 * b1 + 2.0 * b0 * b1 * cosOmega) / (1.0 + a1 * a1 + 2.0 * a1 * cosOmega));
}
} // namespace

void BancAmortissement::regler (const double (&longueurs)[NB], double t, double rapportGraves, double rapportAigus,
                                double lnAmorti, double fs) noexcept
{
    using calcul::PI;
    const double tg = rapportGraves * t;
    const double ta = rapportAigus * t;
    // What depends on the rate alone, and the high shelf's corner, as long as they stay.
    if (fs != frequenceConstantes)
    {
        frequenceConstantes = fs;
        ggConstant = std::tan (PI * std::min (250.0, 0.45 * fs) / fs);
        cosOmegaConstant = std::cos (2.0 * PI * std::min (1000.0, 0.45 * fs) / fs);
        lnAmortiConstant = std::numeric_limits<double>::quiet_NaN();
    }
    if (! (lnAmorti == lnAmortiConstant))
    {
        lnAmortiConstant = lnAmorti;
        gaConstant = std::tan (PI * std::min (std::exp (lnAmorti), 0.45 * fs) / fs);
    }
    const double gg = ggConstant;
    const double ga = gaConstant;
    const double cosOmega = cosOmegaConstant;
    // Each line's loop gain at 1 kHz, below 250 Hz and in the highs. A decay time equal
    // to another (a ratio of 1, or the same ratio for lows and highs, as most types
    // have) gives the same exponent, hence the same gain: computed once.
    double tables[3][NB];
    const auto gains = [&] (double duree, double (&g)[NB]) -> const double*
    {
        for (int k = 0; k < NB; ++k)
            g[k] = std::exp (-LN_MILLE * longueurs[k] / (duree * fs));
        return g;
    };
    const double* gMilieu = gains (t, tables[0]);
    const double* gBas = tg == t ? gMilieu : gains (tg, tables[1]);
    const double* gHaut = ta == t ? gMilieu : (ta == tg ? gBas : gains (ta, tables[2]));
    for (int k = 0; k < NB; ++k)
    {
        const double gm = gMilieu[k];
        const double gGraves = gBas[k];
        const double gAigus = gHaut[k];
        const double ag = std::sqrt (gGraves / gm);
        const double aa = std::sqrt (gAigus / gm);
        const double denG = gg / ag + 1.0;
        b0g[k] = (ag * gg + 1.0) / denG;
        b1g[k] = (ag * gg - 1.0) / denG;
        a1g[k] = (gg / ag - 1.0) / denG;
        const double denA = ga + 1.0 / aa;
        b0a[k] = (ga + aa) / denA;
        b1a[k] = (ga - aa) / denA;
        a1a[k] = (ga - 1.0 / aa) / denA;
        gain[k] =
            gm / (moduleSection (b0g[k], b1g[k], a1g[k], cosOmega) * moduleSection (b0a[k], b1a[k], a1a[k], cosOmega));
    }
}

void BancAmortissement::effacer() noexcept
{
    for (int k = 0; k < NB; ++k)
        etatG[k] = etatA[k] = 0.0;
}

void BancAmortissement::nettoyer() noexcept
{
    for (int k = 0; k < NB; ++k)
    {
        etatG[k] = calcul::nettoyer (etatG[k]);
        etatA[k] = calcul::nettoyer (etatA[k]);
    }
}

bool BancAmortissement::auRepos() const noexcept
{
    for (int k = 0; k < NB; ++k)
        if (etatG[k] != 0.0 || etatA[k] != 0.0)
            return false;
    return true;
}

double BancAmortissement::module (int k, double omega) const noexcept
{
    const double c = std::cos (omega);
    return moduleSection (b0g[k], b1g[k], a1g[k], c) * moduleSection (b0a[k], b1a[k], a1a[k], c) * std::abs (gain[k]);
}
} // namespace reverbe
