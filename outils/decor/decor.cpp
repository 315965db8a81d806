// Generates the editor's background picture: a dark, star-strewn night sky with a
// blue-green glow at the upper left and a cyan-to-violet glow at the lower right,
// 2000 x 1432 pixels, written as a baseline JPEG.
//
// The picture is fully determined by the code: every random number comes from a
// fixed-seed generator and an integer hash, so two runs write identical files.
//
//   nimbra-decor OUTPUT.jpg [quality]

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int LARGEUR = 2000;
constexpr int HAUTEUR = 1432;

// ------------------------------------------------------------------ randomness
struct Alea
{
    std::uint32_t s;
    double suivant()
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) * (1.0 / 16777216.0);
    }
};

std::uint32_t melanger (std::uint32_t x)
{
    x ^= x >> 16; x *= 0x7feb352du;
    x ^= x >> 15; x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

double bruitReseau (int ix, int iy, std::uint32_t graine)
{
    const auto h = melanger ((std::uint32_t) ix * 0x9e3779b1u ^ melanger ((std::uint32_t) iy + graine));
    return (h >> 8) * (1.0 / 16777216.0);
}

// Smooth value noise on a square lattice, in [0, 1].
double bruitValeur (double x, double y, std::uint32_t graine)
{
    const int ix = (int) std::floor (x), iy = (int) std::floor (y);
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3.0 - 2.0 * fx);
    fy = fy * fy * (3.0 - 2.0 * fy);
    const double a = bruitReseau (ix, iy, graine), b = bruitReseau (ix + 1, iy, graine);
    const double c = bruitReseau (ix, iy + 1, graine), d = bruitReseau (ix + 1, iy + 1, graine);
    return (a + (b - a) * fx) * (1.0 - fy) + (c + (d - c) * fx) * fy;
}

// Fractal sum of value noise, about [0, 1].
double nuage (double x, double y, std::uint32_t graine, int octaves)
{
    double somme = 0.0, poids = 0.5, total = 0.0;
    for (int o = 0; o < octaves; ++o)
    {
        somme += poids * bruitValeur (x, y, graine + (std::uint32_t) o * 101u);
        total += poids;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 5.3;
        poids *= 0.5;
    }
    return somme / total;
}

// ------------------------------------------------------------------ picture
struct Couleur { double r, g, b; };

Couleur melange (Couleur a, Couleur b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

double cloche (double dx, double dy, double rx, double ry)
{
    return std::exp (-(dx * dx) / (rx * rx) - (dy * dy) / (ry * ry));
}

void peindreCiel (std::vector<float>& rgb)
{
    const Couleur hautCiel { 10, 18, 34 }, basCiel { 5, 8, 18 };
    const Couleur bleuVert { 22, 120, 128 }, cyan { 34, 150, 196 }, violet { 112, 58, 176 };

    for (int y = 0; y < HAUTEUR; ++y)
    {
        const double v = (double) y / (HAUTEUR - 1);
        for (int x = 0; x < LARGEUR; ++x)
        {
            const double u = (double) x / (LARGEUR - 1);
            Couleur c = melange (hautCiel, basCiel, v);

            // Large soft cloud texture shared by both glows.
            const double n1 = nuage (x / 260.0, y / 260.0, 7u, 5);
            const double n2 = nuage (x / 140.0 + 40.0, y / 140.0, 911u, 4);
            const double texture = 0.45 + 1.1 * std::pow (std::clamp (n1 * 0.7 + n2 * 0.3, 0.0, 1.0), 1.6);

            // Blue-green glow, upper left.
            const double g1 = 0.55 * cloche (u - 0.16, v - 0.10, 0.42, 0.45) * texture;
            c = melange (c, bleuVert, std::min (1.0, g1));

            // Cyan-to-violet glow, lower right: hue runs from cyan (left) to violet (right).
            const double g2 = 0.58 * cloche (u - 0.86, v - 0.92, 0.40, 0.42) * texture;
            const double teinte = std::clamp ((u - 0.58) / 0.4 + (v - 0.9) * 0.6, 0.0, 1.0);
            c = melange (c, melange (cyan, violet, teinte), std::min (1.0, g2));

            // A faint band of haze across the middle keeps the centre from being flat.
            const double voile = 0.05 * cloche (u - 0.5, v - 0.5 + 0.25 * (u - 0.5), 0.6, 0.12) * texture;
            c = melange (c, Couleur { 40, 60, 110 }, voile);

            auto* p = &rgb[(size_t) (y * LARGEUR + x) * 3];
            p[0] = (float) c.r; p[1] = (float) c.g; p[2] = (float) c.b;
        }
    }
}

void poserEtoile (std::vector<float>& rgb, double cx, double cy, double rayon, double eclat, Couleur teinte)
{
    const int portee = (int) std::ceil (rayon * 4.0 + 1.0);
    for (int y = (int) cy - portee; y <= (int) cy + portee; ++y)
    {
        if (y < 0 || y >= HAUTEUR) continue;
        for (int x = (int) cx - portee; x <= (int) cx + portee; ++x)
        {
            if (x < 0 || x >= LARGEUR) continue;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d2 = (dx * dx + dy * dy) / (rayon * rayon);
            double a = eclat * std::exp (-d2);
            a += eclat * 0.08 * std::exp (-std::sqrt (d2) * 0.9); // soft halo
            auto* p = &rgb[(size_t) (y * LARGEUR + x) * 3];
            p[0] += (float) (teinte.r * a);
            p[1] += (float) (teinte.g * a);
            p[2] += (float) (teinte.b * a);
        }
    }
}

void semerEtoiles (std::vector<float>& rgb)
{
    Alea alea { 20241216u };
    const Couleur blanc { 255, 255, 255 }, bleute { 200, 222, 255 }, chaud { 255, 232, 205 };

    for (int i = 0; i < 3400; ++i)
    {
        const double x = alea.suivant() * LARGEUR;
        const double y = alea.suivant() * HAUTEUR;
        const double tirage = alea.suivant();
        const double choixTeinte = alea.suivant();
        // Most stars are faint; a few are bright.
        double eclat = 0.14 + 0.85 * std::pow (tirage, 5.0);
        double rayon = 0.55 + 0.5 * std::pow (tirage, 3.0);
        // Stars gather a little more densely inside the glows.
        const double u = x / LARGEUR, v = y / HAUTEUR;
        const double dansLueur = cloche (u - 0.16, v - 0.1, 0.4, 0.45) + cloche (u - 0.86, v - 0.92, 0.4, 0.42);
        if (alea.suivant() > 0.45 + 0.55 * std::min (1.0, dansLueur)) eclat *= 0.5;
        const Couleur teinte = choixTeinte < 0.6 ? bleute : (choixTeinte < 0.85 ? blanc : chaud);
        poserEtoile (rgb, x, y, rayon, eclat, teinte);
    }

    // A handful of bright stars with a short cross-shaped glint.
    for (int i = 0; i < 14; ++i)
    {
        const double x = alea.suivant() * LARGEUR;
        const double y = alea.suivant() * HAUTEUR;
        const double eclat = 0.7 + 0.3 * alea.suivant();
        poserEtoile (rgb, x, y, 1.3, eclat, bleute);
        for (int k = 1; k <= 9; ++k)
        {
            const double a = eclat * 0.22 * std::exp (-k / 3.0);
            poserEtoile (rgb, x + k, y, 0.6, a, bleute);
            poserEtoile (rgb, x - k, y, 0.6, a, bleute);
            poserEtoile (rgb, x, y + k, 0.6, a, bleute);
            poserEtoile (rgb, x, y - k, 0.6, a, bleute);
        }
    }
}

bool ecrireJpeg (const char* chemin, const std::vector<float>& rgb, int qualite)
{
    FILE* f = std::fopen (chemin, "wb");
    if (f == nullptr) return false;

    jpeg_compress_struct info {};
    jpeg_error_mgr erreurs {};
    info.err = jpeg_std_error (&erreurs);
    jpeg_create_compress (&info);
    jpeg_stdio_dest (&info, f);
    info.image_width = LARGEUR;
    info.image_height = HAUTEUR;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults (&info);
    jpeg_set_quality (&info, qualite, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress (&info, TRUE);

    // Ordered dithering on the way to 8 bits hides banding in the dark gradients.
    std::vector<JSAMPLE> ligne ((size_t) LARGEUR * 3);
    while (info.next_scanline < info.image_height)
    {
        const int y = (int) info.next_scanline;
        for (int x = 0; x < LARGEUR; ++x)
        {
            const double tremble = bruitReseau (x, y, 4242u) - 0.5;
            for (int k = 0; k < 3; ++k)
            {
                const double v = rgb[(size_t) (y * LARGEUR + x) * 3 + (size_t) k] + tremble;
                ligne[(size_t) x * 3 + (size_t) k] = (JSAMPLE) std::clamp ((int) std::lround (v), 0, 255);
            }
        }
        JSAMPROW rangee = ligne.data();
        jpeg_write_scanlines (&info, &rangee, 1);
    }

    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    return std::fclose (f) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.jpg [quality]\n", argv[0]);
        return 2;
    }
    const int qualite = argc > 2 ? std::clamp (std::atoi (argv[2]), 10, 100) : 82;

    std::vector<float> rgb ((size_t) LARGEUR * HAUTEUR * 3);
    peindreCiel (rgb);
    semerEtoiles (rgb);

    if (! ecrireJpeg (argv[1], rgb, qualite))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
