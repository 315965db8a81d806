#include "Moteur.h"
#include "Reflexions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace reverbe
{
namespace
{
// Smallest power of two >= n. Memories are indexed with 32-bit masks: a size beyond
// that (an absurd sample rate) fails like an allocation that cannot be met.
std::int32_t puissanceDeDeuxAuMoins (double n)
{
    std::int64_t p = 1;
    while ((double) p < n)
    {
        p <<= 1;
        if (p > (std::int64_t (1) << 30))
            throw std::bad_alloc();
    }
    return (std::int32_t) p;
}

#if defined(_MSC_VER)
 #define MOTEUR_HORS_LIGNE __declspec (noinline)
#else
 #define MOTEUR_HORS_LIGNE __attribute__ ((noinline))
#endif

constexpr double ANGLE_OR = 2.399963229728653; // pi * (3 - sqrt 5)
constexpr double PI = 3.141592653589793;
constexpr double LN_MILLE = 6.907755278982138;
constexpr double INJECTION = 0.35355339059327373; // 1 / sqrt 8
constexpr double MONO = 0.7071067811865476;       // 1 / sqrt 2
constexpr double SEUIL_NUL = 1e-25;

// Per-line modulation rate multipliers.
constexpr double VITESSES_RELATIVES[16] = { 0.55, 1.21, 0.83, 1.45, 0.67, 1.09, 0.97, 1.33,
                                            0.61, 1.15, 0.77, 1.39, 0.91, 1.03, 0.71, 1.27 };

// Signs of the input injection and of the left and right output taps of the network.
constexpr double SIGNES_ENTREE[16] = { 1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, -1 };
constexpr double SIGNES_GAUCHE[16] = { 1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, -1, 1, -1 };
constexpr double SIGNES_DROITE[16] = { 1, -1, 1, 1, 1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, -1 };

// Values too small to matter are stored as exact zeros, so decaying memories never
// reach the slow denormal range.
inline float stocker (double v) noexcept { return std::abs (v) < SEUIL_NUL ? 0.0f : (float) v; }
inline double nettoyer (double v) noexcept { return std::abs (v) < SEUIL_NUL ? 0.0 : v; }

// Input made safe for the reverb: non-finite becomes 0, then clamped to +-10000.
inline double sur (double v) noexcept
{
    if (! std::isfinite (v))
        return 0.0;
    return std::min (10000.0, std::max (-10000.0, v));
}

// Moves v toward its target by the given fraction, landing on it when close.
inline void lisser (double& v, double cible, double coef, double seuil) noexcept
{
    v += (cible - v) * coef;
    if (std::abs (cible - v) < seuil)
        v = cible;
}

float limiter (float v, float defaut, float bas, float haut) noexcept
{
    if (! std::isfinite (v))
        return defaut;
    if (v < bas)
        return bas;
    if (v > haut)
        return haut;
    return v;
}
} // namespace

void Moteur::preparer (double frequenceEchantillonnage, int, int)
{
    const double fs = (frequenceEchantillonnage > 1000.0 && std::isfinite (frequenceEchantillonnage))
                          ? frequenceEchantillonnage
                          : 48000.0;
    const auto g = puissanceDeDeuxAuMoins (std::ceil (0.209 * fs) + 64);
    const auto p = puissanceDeDeuxAuMoins (std::ceil (0.5 * fs) + 8);
    const auto e = puissanceDeDeuxAuMoins (std::ceil (0.11 * fs + 0.0001 * fs) + 16);
    frequence = fs;

    masqueLignes = g - 1;
    memoireLignes.assign ((size_t) g * 16, 0.0f);
    for (int i = 0; i < 16; ++i)
        lignes[i].tampon = memoireLignes.data() + (size_t) i * (size_t) g;

    masquePreDelai = p - 1;
    masquePremieres = e - 1;
    profondeurPremieres = 0.0001 * fs;

    for (int c = 0; c < 2; ++c)
    {
        preDelai[c].assign ((size_t) p, 0.0f);
        lignesPremieres[c].assign ((size_t) e, 0.0f);
        for (int j = 0; j < 6; ++j)
        {
            const auto longueur = (std::int32_t) std::max (1L, std::lround (DIFFUSION_MS[c * 6 + j] / 1000.0 * fs));
            longueursDiffuseurs[c][j] = longueur;
            diffuseurs[c][j].assign ((size_t) longueur, 0.0f);
        }
    }

    const double t = lissage;
    coefCibles = 1.0 - std::exp (-32.0 / (t * fs));
    coefCiblesLent = 1.0 - std::exp (-32.0 / (3.0 * t * fs));
    coefEchantillon = 1.0 - std::exp (-1.0 / (0.5 * t * fs));
    pasLignes = 1.0 / ((0.05 * t / 0.02) * fs);
    pasPreDelai = 1.0 / ((0.03 * t / 0.02) * fs);

    attaqueEnveloppe = 1.0 - std::exp (-1.0 / (0.005 * fs));
    relacheEnveloppe = 1.0 - std::exp (-1.0 / (0.04 * fs));
    descenteGain = 1.0 - std::exp (-1.0 / (0.02 * fs));
    remonteeGain = 1.0 - std::exp (-1.0 / (0.12 * fs));

    pret = true;

    std::fill (memoireLignes.begin(), memoireLignes.end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (preDelai[c].begin(), preDelai[c].end(), 0.0f);
        std::fill (lignesPremieres[c].begin(), lignesPremieres[c].end(), 0.0f);
        for (int j = 0; j < 6; ++j)
        {
            std::fill (diffuseurs[c][j].begin(), diffuseurs[c][j].end(), 0.0f);
            positionsDiffuseurs[c][j] = 0;
        }
        etatsCoupeGraves[c] = {};
        etatsCoupeAigus[c] = {};
    }
    for (int i = 0; i < 16; ++i)
    {
        auto& l = lignes[i];
        l.etatGraves = 0.0;
        l.etatAigus = 0.0;
        l.cosPhase = std::cos (i * ANGLE_OR);
        l.sinPhase = std::sin (i * ANGLE_OR);
    }

    ecritureLignes = 0;
    ecriturePremieres = 0;
    ecriturePreDelai = 0;
    fonduPreDelai = 1.0;
    fonduLignes = 1.0;
    enveloppe = 0.0;
    reference = -200.0;
    gainDucking = gainDuckingCible = 1.0;
    reductionDb = 0.0;
    compteur = 0;
    premier = true;
    enMouvement = false;
}

bool Moteur::memes (const Cibles& a, const Cibles& b)
{
    const double da[] = { a.lnDuree, a.rapportGraves, a.rapportAigus, a.lnAmorti, a.modulationMs, a.diffusion1,
                          a.diffusion2, a.niveauPremieres, a.niveauType, a.lnCoupeGraves, a.lnCoupeAigus, a.compensation };
    const double db[] = { b.lnDuree, b.rapportGraves, b.rapportAigus, b.lnAmorti, b.modulationMs, b.diffusion1,
                          b.diffusion2, b.niveauPremieres, b.niveauType, b.lnCoupeGraves, b.lnCoupeAigus, b.compensation };
    for (int i = 0; i < 12; ++i)
        if (! (std::abs (da[i] - db[i]) < 1e-7))
            return false;
    return true;
}


void Moteur::calculerTick (bool snap)
{
    const auto& r = reglagesMoteur;
    const int type = std::clamp (r.type, 0, 3);
    const auto& rangee = CARACTERES[type];
    const double fs = frequence;
    const double duree = (double) r.duree;

    // 1. Targets.
    visees.lnDuree = std::log (duree);
    visees.rapportGraves = rangee.rapportGraves;
    visees.rapportAigus = rangee.rapportAigus;
    visees.lnAmorti = std::log (rangee.amortiHz);
    visees.modulationMs = rangee.modulationMs;
    visees.diffusion1 = rangee.diffusion * std::clamp (0.55 + (duree - 0.2) * 0.45 / 0.3, 0.55, 1.0);
    visees.diffusion2 = 0.6 * std::clamp (duree - 0.4, 0.0, 1.0);
    visees.niveauPremieres = rangee.niveauPremieres;
    visees.niveauType = rangee.niveauType;
    visees.lnCoupeGraves = (double) std::log (r.graves);
    visees.lnCoupeAigus = (double) std::log (r.aigus);
    visees.compensation = std::pow (duree / 1.8, -0.35);

    // 2. Smoothing: decay and its level correction glide three times slower.
    if (snap)
    {
        actuelles = visees;
    }
    else if (! memes (actuelles, visees))
    {
        auto& a = actuelles;
        const auto& v = visees;
        lisser (a.lnDuree, v.lnDuree, coefCiblesLent, 1e-7);
        lisser (a.rapportGraves, v.rapportGraves, coefCibles, 1e-7);
        lisser (a.rapportAigus, v.rapportAigus, coefCibles, 1e-7);
        lisser (a.lnAmorti, v.lnAmorti, coefCibles, 1e-7);
        lisser (a.modulationMs, v.modulationMs, coefCibles, 1e-7);
        lisser (a.diffusion1, v.diffusion1, coefCibles, 1e-7);
        lisser (a.diffusion2, v.diffusion2, coefCibles, 1e-7);
        lisser (a.niveauPremieres, v.niveauPremieres, coefCibles, 1e-7);
        lisser (a.niveauType, v.niveauType, coefCibles, 1e-7);
        lisser (a.lnCoupeGraves, v.lnCoupeGraves, coefCibles, 1e-7);
        lisser (a.lnCoupeAigus, v.lnCoupeAigus, coefCibles, 1e-7);
        lisser (a.compensation, v.compensation, coefCiblesLent, 1e-7);
        enMouvement = true;
    }

    // 3. Change flags.
    const bool recalcul = enMouvement || snap;
    enMouvement = ! memes (actuelles, visees);

    // 4. Mix (equal power), width and ducking depth, straight from the settings.
    if (r.toutwet)
    {
        secCible = 0.0;
        humideCible = 1.0;
    }
    else
    {
        const double f = (double) r.mix / 100.0;
        if (f <= 0.0)
        {
            secCible = 1.0;
            humideCible = 0.0;
        }
        else if (f >= 1.0)
        {
            secCible = 0.0;
            humideCible = 1.0;
        }
        else
        {
            secCible = std::cos (f * PI / 2.0);
            humideCible = std::sin (f * PI / 2.0);
        }
    }
    largeurCible = (double) r.largeur / 100.0;
    profondeurDucking = (double) r.ducking / 100.0 * 20.0;
    if (snap)
    {
        sec = secCible;
        humide = humideCible;
        largeur = largeurCible;
        diffusion1Lisse = actuelles.diffusion1;
        diffusion2Lisse = actuelles.diffusion2;
    }

    // 5. Size scale, limited so that six passes through the longest line fit in the decay.
    const double echelle = std::max (0.3, std::min (std::pow (2.0, ((double) r.taille - 50.0) / 50.0),
                                                    duree / (rangee.retardMaxMs * 6.0 / 1000.0)));

    // 6. Delay rebuild.
    if (snap || (fonduLignes >= 1.0 && (type != typeActuel || std::abs (echelle / echelleActuelle - 1.0) > 0.005)))
    {
        double ms[16];
        const double rapport = rangee.retardMaxMs / rangee.retardMinMs;
        for (int i = 0; i < 16; ++i)
            ms[ORDRE[i]] = rangee.retardMinMs * std::pow (rapport, (double) i / 15.0)
                           * (1.0 + 0.035 * std::sin ((double) type + 2.3 * (double) i)) * echelle;

        // Mutually prime sample counts, shortest first.
        long comptes[16];
        for (int i = 0; i < 16; ++i)
        {
            const int j = ORDRE[i];
            long v = std::lround (ms[j] / 1000.0 * fs);
            if (v < 9)
                v = 8;
            long choisi = v;
            if (i > 0)
            {
                choisi = v + 100;
                for (int essai = 0; essai < 199; ++essai)
                {
                    const long ecart = (essai + 1) / 2;
                    long candidat = (essai % 2 == 1) ? v + ecart : v - ecart;
                    if (candidat < 9)
                        candidat = 8;
                    bool premierEntre = true;
                    for (int k = 0; k < i && premierEntre; ++k)
                        premierEntre = std::gcd (candidat, comptes[k]) == 1;
                    if (premierEntre)
                    {
                        choisi = candidat;
                        break;
                    }
                }
            }
            comptes[i] = choisi;
            lignes[j].retardNouveau = (double) choisi;
        }

        // Early-reflection taps, left then right.
        const auto marge = (std::int32_t) std::ceil (profondeurPremieres);
        for (int c = 0; c < 2; ++c)
        {
            Reflexion motif[MAX_REFLEXIONS];
            const int n = std::min (MAX_REFLEXIONS, reflexionsDans (type, echelle, c, motif));
            nbPremieresNouveau = n;
            retardsPremieresNouveaux[c][0] = (std::int32_t) std::lround (motif[0].tempsMs / 1000.0 * fs);
            gainsPremieresNouveaux[c][0] = motif[0].gain;
            for (int t = 1; t < n; ++t)
            {
                const long d = std::lround (motif[t].tempsMs / 1000.0 * fs);
                retardsPremieresNouveaux[c][t] =
                    (std::int32_t) std::clamp<long> (d, marge + 3, masquePremieres - marge - 4);
                gainsPremieresNouveaux[c][t] = motif[t].gain;
            }
        }

        typeNouveau = type;
        echelleNouvelle = echelle;

        for (int k = 0; k < 16; ++k)
        {
            const double theta = VITESSES_RELATIVES[k] * rangee.vitesseHz * (2.0 * PI) / fs;
            lignes[k].cosPas = std::cos (theta);
            lignes[k].sinPas = std::sin (theta);
        }

        if (snap)
        {
            installerNouveauxRetards();
        }
        else
        {
            fonduLignes = 0.0;
        }
    }

    // 7. Pre-delay, crossfaded when it changes.
    {
        long d = std::lround ((double) r.predelai / 1000.0 * fs);
        if (d < 0)
            d = 0;
        if (d > masquePreDelai - 4)
            d = masquePreDelai - 4;
        if (snap)
        {
            retardPreDelai = retardPreDelaiNouveau = (std::int32_t) d;
            fonduPreDelai = 1.0;
        }
        else if (fonduPreDelai >= 1.0 && d != retardPreDelai)
        {
            retardPreDelaiNouveau = (std::int32_t) d;
            fonduPreDelai = 0.0;
        }
    }

    // 8. Cut filters (Butterworth state-variable) and modulation depth.
    if (recalcul || enMouvement)
    {
        auto regler = [fs] (CoefsSvf& c, double lnFrequence)
        {
            const double fc = std::min (std::exp (lnFrequence), 0.45 * fs);
            const double g = std::tan (PI * fc / fs);
            c.a1 = 1.0 / (1.0 + g * (g + c.k));
            c.a2 = g * c.a1;
            c.a3 = g * c.a2;
        };
        regler (coupeGraves, actuelles.lnCoupeGraves);
        regler (coupeAigus, actuelles.lnCoupeAigus);
        profondeurModulation = actuelles.modulationMs / 1000.0 * fs;
    }

    // 9. Per-line decay gains and damping shelves: the loop gain at 1 kHz gives the
    // decay time exactly; lows and highs decay by the type's ratios.
    if (recalcul || enMouvement || fonduLignes < 1.0)
    {
        const double t = std::exp (actuelles.lnDuree);
        const double tg = actuelles.rapportGraves * t;
        const double ta = actuelles.rapportAigus * t;
        const double gg = std::tan (PI * std::min (250.0, 0.45 * fs) / fs);
        const double ga = std::tan (PI * std::min (std::exp (actuelles.lnAmorti), 0.45 * fs) / fs);
        const double omega = 2.0 * PI * std::min (1000.0, 0.45 * fs) / fs;
        const double cosOmega = std::cos (omega);
        const double avance = std::clamp (fonduLignes, 0.0, 1.0);
        auto module = [cosOmega] (double b0, double b1, double a1)
        {
            return std::sqrt ((b0 * b0 + b1 * b1 + 2.0 * b0 * b1 * cosOmega)
                              / (1.0 + a1 * a1 + 2.0 * a1 * cosOmega));
        };
        for (auto& l : lignes)
        {
            const double d = l.retard + (l.retardNouveau - l.retard) * avance;
            const double gm = std::exp (-LN_MILLE * d / (t * fs));
            const double gGraves = std::exp (-LN_MILLE * d / (tg * fs));
            const double gAigus = std::exp (-LN_MILLE * d / (ta * fs));
            const double ag = std::sqrt (gGraves / gm);
            const double aa = std::sqrt (gAigus / gm);
            const double denG = gg / ag + 1.0;
            l.b0Graves = (ag * gg + 1.0) / denG;
            l.b1Graves = (ag * gg - 1.0) / denG;
            l.a1Graves = (gg / ag - 1.0) / denG;
            const double denA = ga + 1.0 / aa;
            l.b0Aigus = (ga + aa) / denA;
            l.b1Aigus = (ga - aa) / denA;
            l.a1Aigus = (ga - 1.0 / aa) / denA;
            l.gain = gm / (module (l.b0Graves, l.b1Graves, l.a1Graves) * module (l.b0Aigus, l.b1Aigus, l.a1Aigus));
        }
    }

    // 10. Housekeeping: oscillators back on the unit circle, tiny states to zero.
    for (auto& l : lignes)
    {
        const double n = 1.5 - 0.5 * (l.cosPhase * l.cosPhase + l.sinPhase * l.sinPhase);
        l.cosPhase *= n;
        l.sinPhase *= n;
        l.etatGraves = nettoyer (l.etatGraves);
        l.etatAigus = nettoyer (l.etatAigus);
    }
    for (int c = 0; c < 2; ++c)
    {
        etatsCoupeGraves[c].ic1 = nettoyer (etatsCoupeGraves[c].ic1);
        etatsCoupeGraves[c].ic2 = nettoyer (etatsCoupeGraves[c].ic2);
        etatsCoupeAigus[c].ic1 = nettoyer (etatsCoupeAigus[c].ic1);
        etatsCoupeAigus[c].ic2 = nettoyer (etatsCoupeAigus[c].ic2);
    }
    enveloppe = nettoyer (enveloppe);
    // The gain of the last two diffusers glides toward exactly 0 for short decays and
    // would otherwise end as a denormal forever. Below 1e-200 its products are far
    // under anything a memory store or an output sample can keep, so this changes no
    // output; it only keeps the arithmetic off the slow denormal path.
    if (std::abs (diffusion2Lisse) < 1e-200)
        diffusion2Lisse = 0.0;

    // 11. Ducking target: full reduction within 12 dB of the held input peak, none
    // 24 dB below it, and none for inputs below -80 dB.
    const double niveau = 10.0 * std::log10 (enveloppe + 1e-30);
    reference = std::max (niveau, reference - 256.0 / fs);
    const double a = std::clamp ((niveau + 80.0) / 10.0, 0.0, 1.0);
    const double b = std::clamp ((niveau - (reference - 24.0)) / 12.0, 0.0, 1.0);
    const double reduction = a * b * profondeurDucking;
    gainDuckingCible = std::pow (10.0, -reduction / 20.0);
    if (snap)
        gainDucking = gainDuckingCible;

    premier = false;
}

void Moteur::installerNouveauxRetards() noexcept
{
    fonduLignes = 1.0;
    for (auto& l : lignes)
        l.retard = l.retardNouveau;
    nbPremieres = nbPremieresNouveau;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 24; ++t)
        {
            retardsPremieres[c][t] = retardsPremieresNouveaux[c][t];
            gainsPremieres[c][t] = gainsPremieresNouveaux[c][t];
        }
    typeActuel = typeNouveau;
    echelleActuelle = echelleNouvelle;
}

void Moteur::traiter (float* const* canaux, int nbCanaux, int n, const Reglages& reglages,
                      float* puissanceEntree, float* puissanceReverbe, float* reductionDucking)
{
    if (n <= 0 || ! pret || canaux == nullptr || canaux[0] == nullptr)
        return;

    auto& r = reglagesMoteur;
    r.type = std::clamp (reglages.type, 0, 3);
    {
        double d = (double) reglages.duree;
        if (! std::isfinite (d))
            d = 1.8;
        d = std::clamp (d, 0.2, 10.0);
        r.duree = (float) d;
    }
    r.predelai = limiter (reglages.predelai, 20.0f, 0.0f, 500.0f);
    r.taille = limiter (reglages.taille, 50.0f, 0.0f, 100.0f);
    r.aigus = limiter (reglages.aigus, 9000.0f, 1000.0f, 20000.0f);
    r.graves = limiter (reglages.graves, 200.0f, 20.0f, 1000.0f);
    r.largeur = limiter (reglages.largeur, 100.0f, 0.0f, 100.0f);
    r.ducking = limiter (reglages.ducking, 0.0f, 0.0f, 100.0f);
    r.mix = limiter (reglages.mix, 25.0f, 0.0f, 100.0f);
    r.toutwet = reglages.toutwet;

    const bool stereo = nbCanaux >= 2 && canaux[1] != nullptr;
    int i = 0;
    while (i < n)
    {
        const auto phase = (int) (compteur & 31);
        if (phase == 0)
        {
            calculerTick (premier);
            reductionDb = std::max (0.0, -20.0 * std::log10 (std::max (1e-6, gainDucking)));
        }
        const int fin = std::min (n, i + (32 - phase));
        if (stereo)
            traiterSegment<true> (canaux[0], canaux[1], i, fin, puissanceEntree, puissanceReverbe, reductionDucking);
        else
            traiterSegment<false> (canaux[0], nullptr, i, fin, puissanceEntree, puissanceReverbe, reductionDucking);
        compteur += fin - i;
        i = fin;
    }
}

// Hermite interpolation of n positions of one memory (or of n memories laid out every
// `pas` floats), in three passes so that the index and the arithmetic passes run on
// vector units. At position q, with i = floor(q) and f = q - i:
//   c1 = (x1 - x-1) / 2, c2 = x-1 - 2.5 x0 + 2 x1 - x2 / 2, c3 = (x2 - x-1) / 2 + 1.5 (x0 - x1),
//   value = ((c3 f + c2) f + c1) f + x0.
template <int N>
inline void hermites (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q, double* sortie,
                      int n) noexcept
{
    std::int32_t indices[N];
    double f[N];
    float xm1[N], x0[N], x1[N], x2[N];
    for (int i = 0; i < n; ++i)
    {
        // floor(q) without a branch: truncate, then step down for negative fractions
        const double t = (double) (std::int32_t) q[i];
        const double plancher = t - (q[i] < t ? 1.0 : 0.0);
        indices[i] = (std::int32_t) plancher;
        f[i] = q[i] - plancher;
    }
    for (int i = 0; i < n; ++i)
    {
        const float* m = memoire + (std::ptrdiff_t) i * pas;
        const auto k = indices[i];
        const auto premier = (k - 1) & masque;
        if (premier <= masque - 3) // the four points lie side by side
        {
            const float* p = m + premier;
            xm1[i] = p[0];
            x0[i] = p[1];
            x1[i] = p[2];
            x2[i] = p[3];
        }
        else
        {
            xm1[i] = m[premier];
            x0[i] = m[k & masque];
            x1[i] = m[(k + 1) & masque];
            x2[i] = m[(k + 2) & masque];
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const double a = xm1[i], b = x0[i], c = x1[i], d = x2[i];
        const double c1 = 0.5 * (c - a);
        const double c2 = a - 2.5 * b + 2.0 * c - 0.5 * d;
        const double c3 = 0.5 * (d - a) + 1.5 * (b - c);
        sortie[i] = ((c3 * f[i] + c2) * f[i] + c1) * f[i] + b;
    }
}

// The two uses, kept out of the sample loop's body so that its registers are not
// spilled around them: the 16 network lines (a fixed count, laid out every `pas`
// floats) and up to 23 modulated taps of one early-reflection line.
MOTEUR_HORS_LIGNE void hermitesLignes (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q,
                                       double* sortie) noexcept
{
    hermites<16> (memoire, masque, pas, q, sortie, 16);
}

// Early reflections of one chain for one tap set: tap 0 unmodulated, the others
// interpolated at their modulated positions, summed in tap order.
MOTEUR_HORS_LIGNE double sommeTaps (const float* memoire, std::int32_t masque, std::int32_t ecriture, int nb,
                                         const std::int32_t* retards, const double* retardsReels,
                                         const double* modulation, const double* gains) noexcept
{
    double total = memoire[(ecriture - retards[0]) & masque] * gains[0];
    if (nb > 1)
    {
        alignas (16) double q[MAX_REFLEXIONS], v[MAX_REFLEXIONS];
        const double w = (double) ecriture;
        for (int t = 1; t < nb; ++t)
            q[t] = w - (retardsReels[t] + modulation[t]);
        hermites<MAX_REFLEXIONS> (memoire, masque, 0, q + 1, v + 1, nb - 1);
        for (int t = 1; t < nb; ++t)
            v[t] = v[t] * gains[t];
        for (int t = 1; t < nb; ++t)
            total += v[t];
    }
    return total;
}

inline double sommePremieres (const float* memoire, std::int32_t masque, std::int32_t ecriture, int nb,
                              const std::int32_t* retards, const double* retardsReels, const double* modulation,
                              const double* gains) noexcept
{
    if (nb > 1)
        return sommeTaps (memoire, masque, ecriture, nb, retards, retardsReels, modulation, gains);
    return memoire[(ecriture - retards[0]) & masque] * gains[0];
}

// One stage of the 16-point fast Walsh-Hadamard transform: butterflies between
// elements `ecart` apart.
template <int ecart>
inline void papillons (double* o) noexcept
{
    for (int groupe = 0; groupe < 16; groupe += 2 * ecart)
        for (int k = groupe; k < groupe + ecart; ++k)
        {
            const double u = o[k], t = o[k + ecart];
            o[k] = u + t;
            o[k + ecart] = u - t;
        }
}

template <bool stereo>
void Moteur::traiterSegment (float* gauche, float* droite, int debut, int fin,
                             float* puissanceEntree, float* puissanceReverbe, float* reductionDucking)
{
    // Everything the tick sets stays fixed until the next tick, at the end of this
    // segment, apart from what the end of a crossfade installs. The line state is
    // worked on as one array per field and written back at the end.
    const double cibleDiffusion1 = actuelles.diffusion1;
    const double cibleDiffusion2 = actuelles.diffusion2;
    const double niveauPremieres = actuelles.niveauPremieres;
    const double niveauTardif = 0.25 * actuelles.niveauType * actuelles.compensation;
    const CoefsSvf cg = coupeGraves;
    const CoefsSvf ca = coupeAigus;
    const auto masqueP = masquePreDelai;
    const auto masqueE = masquePremieres;
    const auto masqueL = masqueLignes;
    const auto pasL = masqueL + 1;
    const double profMod = profondeurModulation;
    const double profPrem = profondeurPremieres;

    alignas (16) double cosP[16], sinP[16], cosPas[16], sinPas[16], retard[16], retardN[16], gain[16];
    alignas (16) double b0g[16], b1g[16], a1g[16], b0a[16], b1a[16], a1a[16], etatG[16], etatA[16];
    for (int k = 0; k < 16; ++k)
    {
        const auto& l = lignes[k];
        cosP[k] = l.cosPhase; sinP[k] = l.sinPhase; cosPas[k] = l.cosPas; sinPas[k] = l.sinPas;
        retard[k] = l.retard; retardN[k] = l.retardNouveau; gain[k] = l.gain;
        b0g[k] = l.b0Graves; b1g[k] = l.b1Graves; a1g[k] = l.a1Graves;
        b0a[k] = l.b0Aigus; b1a[k] = l.b1Aigus; a1a[k] = l.a1Aigus;
        etatG[k] = l.etatGraves; etatA[k] = l.etatAigus;
    }
    alignas (16) double tapsR[2][MAX_REFLEXIONS], tapsN[2][MAX_REFLEXIONS];
    auto chargerTaps = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < MAX_REFLEXIONS; ++t)
            {
                tapsR[c][t] = (double) retardsPremieres[c][t];
                tapsN[c][t] = (double) retardsPremieresNouveaux[c][t];
            }
    };
    chargerTaps();

    for (int i = debut; i < fin; ++i)
    {
        const double x = gauche[i];
        const double y = stereo ? (double) droite[i] : 0.0;
        const double xs = sur (x);
        const double ys = stereo ? sur (y) : 0.0;

        const double p = stereo ? (xs * xs + ys * ys) / 2.0 : xs * xs;
        if (puissanceEntree != nullptr)
            puissanceEntree[i] = (float) p;
        enveloppe += (p - enveloppe) * (p > enveloppe ? attaqueEnveloppe : relacheEnveloppe);

        diffusion1Lisse += (cibleDiffusion1 - diffusion1Lisse) * coefEchantillon;
        diffusion2Lisse += (cibleDiffusion2 - diffusion2Lisse) * coefEchantillon;
        const double gainsDiffusion[6] = { diffusion1Lisse, diffusion1Lisse,
                                           0.7 * diffusion1Lisse, 0.7 * diffusion1Lisse,
                                           diffusion2Lisse, diffusion2Lisse };

        const bool fondu = fonduLignes < 1.0;
        const int nbTaps = fondu ? std::max (nbPremieres, nbPremieresNouveau) : nbPremieres;

        // Tap modulation from the oscillators as the previous sample left them: the
        // left chain follows the sines of lines 0..15 then the cosines, the right
        // chain the other way round.
        alignas (16) double modulation[2][MAX_REFLEXIONS];
        if (nbTaps > 1)
        {
            for (int t = 0; t < 16; ++t)
            {
                modulation[0][t] = profPrem * sinP[t];
                modulation[1][t] = profPrem * cosP[t];
            }
            for (int t = 16; t < MAX_REFLEXIONS; ++t)
            {
                modulation[0][t] = profPrem * cosP[t - 16];
                modulation[1][t] = profPrem * sinP[t - 16];
            }
        }

        double er[2], e[2];
        for (int c = 0; c < 2; ++c)
        {
            const double s = (stereo && c == 1) ? ys : xs;

            // Low Cut (high-pass), then High Cut (low-pass).
            auto& eg = etatsCoupeGraves[c];
            double m3 = s - eg.ic2;
            double m1 = cg.a1 * eg.ic1 + cg.a2 * m3;
            double m2 = eg.ic2 + cg.a2 * eg.ic1 + cg.a3 * m3;
            eg.ic1 = 2.0 * m1 - eg.ic1;
            eg.ic2 = 2.0 * m2 - eg.ic2;
            const double h = s - cg.k * m1 - m2;

            auto& ea = etatsCoupeAigus[c];
            m3 = h - ea.ic2;
            m1 = ca.a1 * ea.ic1 + ca.a2 * m3;
            m2 = ea.ic2 + ca.a2 * ea.ic1 + ca.a3 * m3;
            ea.ic1 = 2.0 * m1 - ea.ic1;
            ea.ic2 = 2.0 * m2 - ea.ic2;
            const double l = m2;

            // Pre-delay.
            float* pd = preDelai[c].data();
            pd[ecriturePreDelai] = stocker (l);
            double a = pd[(ecriturePreDelai - retardPreDelai) & masqueP];
            if (fonduPreDelai < 1.0)
            {
                const double b = pd[(ecriturePreDelai - retardPreDelaiNouveau) & masqueP];
                a = a + (b - a) * fonduPreDelai;
            }

            // Six allpass diffusers in series; the fourth feeds the early reflections.
            float* premieresC = lignesPremieres[c].data();
            for (int j = 0; j < 6; ++j)
            {
                float* memoire = diffuseurs[c][j].data();
                auto& pos = positionsDiffuseurs[c][j];
                const double g = gainsDiffusion[j];
                const double z = memoire[pos];
                const double w = a + g * z;
                memoire[pos] = stocker (w);
                a = z - g * w;
                if (++pos == longueursDiffuseurs[c][j])
                    pos = 0;
                if (j == 3)
                    premieresC[ecriturePremieres] = stocker (a);
            }
            e[c] = a;

            // Early reflections, crossfaded to the new tap set while the network fades.
            er[c] = sommePremieres (premieresC, masqueE, ecriturePremieres, nbPremieres, retardsPremieres[c],
                                    tapsR[c], modulation[c], gainsPremieres[c]);
            if (fondu)
            {
                const double nouveau = sommePremieres (premieresC, masqueE, ecriturePremieres, nbPremieresNouveau,
                                                       retardsPremieresNouveaux[c], tapsN[c], modulation[c],
                                                       gainsPremieresNouveaux[c]);
                er[c] = er[c] + (nouveau - er[c]) * fonduLignes;
            }
        }

        ecriturePreDelai = (ecriturePreDelai + 1) & masqueP;
        ecriturePremieres = (ecriturePremieres + 1) & masqueE;
        if (fonduPreDelai < 1.0)
        {
            fonduPreDelai += pasPreDelai;
            if (fonduPreDelai >= 1.0)
            {
                fonduPreDelai = 1.0;
                retardPreDelai = retardPreDelaiNouveau;
            }
        }

        // Network read: modulated, interpolated, damped and decayed.
        const auto w = ecritureLignes;
        const double wL = (double) w;
        alignas (16) double q[16], v[16], o[16];
        for (int k = 0; k < 16; ++k)
        {
            const double decalage = sinP[k] * profMod;
            const double cp = cosP[k], sp = sinP[k];
            cosP[k] = cosPas[k] * cp - sinPas[k] * sp;
            sinP[k] = cosPas[k] * sp + sinPas[k] * cp;
            q[k] = wL - (retard[k] + decalage);
            o[k] = wL - (retardN[k] + decalage);
        }
        hermitesLignes (memoireLignes.data(), masqueL, pasL, q, v);
        if (fondu)
        {
            alignas (16) double v2[16];
            hermitesLignes (memoireLignes.data(), masqueL, pasL, o, v2);
            for (int k = 0; k < 16; ++k)
                v[k] = v[k] + (v2[k] - v[k]) * fonduLignes;
        }
        for (int k = 0; k < 16; ++k)
        {
            const double y1 = b0g[k] * v[k] + etatG[k];
            etatG[k] = b1g[k] * v[k] - a1g[k] * y1;
            const double y2 = b0a[k] * y1 + etatA[k];
            etatA[k] = b1a[k] * y1 - a1a[k] * y2;
            o[k] = y2 * gain[k];
        }

        double sommeG = 0.0, sommeD = 0.0;
        for (int k = 0; k < 16; ++k)
        {
            sommeG += SIGNES_GAUCHE[k] * o[k];
            sommeD += SIGNES_DROITE[k] * o[k];
        }

        // Network write: Hadamard feedback (fast Walsh-Hadamard transform) plus the
        // diffused input, even lines from the left chain, odd lines from the right.
        papillons<1> (o);
        papillons<2> (o);
        papillons<4> (o);
        papillons<8> (o);
        const double injection[2] = { INJECTION * e[0], INJECTION * e[1] };
        float* ecriture = memoireLignes.data() + w;
        for (int j = 0; j < 16; ++j)
            ecriture[(std::ptrdiff_t) j * pasL] = stocker (0.25 * o[j] + SIGNES_ENTREE[j] * injection[j & 1]);
        ecritureLignes = (w + 1) & masqueL;

        if (fondu)
        {
            fonduLignes += pasLignes;
            if (fonduLignes >= 1.0)
            {
                installerNouveauxRetards();
                for (int k = 0; k < 16; ++k)
                    retard[k] = lignes[k].retard;
                chargerTaps();
            }
        }

        // Ducking gain: 20 ms down, 120 ms up.
        gainDucking += (gainDuckingCible - gainDucking) * (gainDucking > gainDuckingCible ? descenteGain : remonteeGain);
        if (std::abs (gainDuckingCible - gainDucking) < 1e-9)
            gainDucking = gainDuckingCible;
        if (reductionDucking != nullptr)
            reductionDucking[i] = (float) reductionDb;

        lisser (largeur, largeurCible, coefEchantillon, 1e-7);
        lisser (sec, secCible, coefEchantillon, 1e-7);
        lisser (humide, humideCible, coefEchantillon, 1e-7);

        // Wet pair: early reflections plus the network's fixed sign patterns, narrowed
        // by Width and lowered by the ducking gain.
        const double gL = er[0] * niveauPremieres + niveauTardif * sommeG;
        const double gR = er[1] * niveauPremieres + niveauTardif * sommeD;
        const double mid = (gL + gR) * 0.5;
        const double side = (gL - gR) * 0.5 * largeur;
        const double sortieG = (mid + side) * gainDucking;
        const double sortieD = (mid - side) * gainDucking;

        if constexpr (stereo)
        {
            if (puissanceReverbe != nullptr)
                puissanceReverbe[i] = (float) ((sortieG * sortieG + sortieD * sortieD) * (humide * humide) * 0.5);
            if (! (sec == 1.0 && humide == 0.0))
            {
                gauche[i] = (float) (x * sec + sortieG * humide);
                droite[i] = (float) (y * sec + sortieD * humide);
            }
        }
        else
        {
            const double wet = (sortieG + sortieD) * MONO;
            if (puissanceReverbe != nullptr)
                puissanceReverbe[i] = (float) ((humide * wet) * (humide * wet));
            if (! (sec == 1.0 && humide == 0.0))
                gauche[i] = (float) (x * sec + wet * humide);
        }
    }

    for (int k = 0; k < 16; ++k)
    {
        auto& l = lignes[k];
        l.cosPhase = cosP[k];
        l.sinPhase = sinP[k];
        l.etatGraves = etatG[k];
        l.etatAigus = etatA[k];
    }
}
} // namespace reverbe
