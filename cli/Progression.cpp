/*
 * Draws one progress bar on standard error for a run whose files are rendered on several threads.
 * Renderers report frames through per-file atomics, without locking; a background thread, started
 * only when the bar is wanted, wakes about every 100 ms and redraws from them. One mutex guards
 * the bar's on-screen state, the stop flag and the text written here, so messages and bar never
 * interleave. Calling terminer shows the full bar and stops the thread; the destructor also copes
 * with a run that never got there.
 */
#include "Progression.h"
#include "Sorties.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace rendu
{
namespace
{
double maintenantMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Renders shorter than this get no bar at all.
constexpr double DELAI_AVANT_BARRE_MS = 400.0;
} // namespace

Progression::Progression (bool visibleDemande, int nb)
    : visible (visibleDemande), nbFichiers (std::max (1, nb)), debutMs (maintenantMs()),
      totaux (new std::atomic<int64_t>[(size_t) nbFichiers]), faits (new std::atomic<int64_t>[(size_t) nbFichiers]),
      finis (new std::atomic<bool>[(size_t) nbFichiers])
{
    // Stored explicitly before the thread starts: new[] on atomics does not guarantee a starting
    // value before C++20.
    for (int i = 0; i < nbFichiers; ++i)
    {
        totaux[(size_t) i] = 0;
        faits[(size_t) i] = 0;
        finis[(size_t) i] = false;
    }
    if (visible)
        fil = std::thread ([this] { boucle(); });
}

Progression::~Progression()
{
    {
        // Set under the lock so that boucle cannot miss it between its test and its wait.
        const std::lock_guard<std::mutex> l (verrou);
        arret = true;
    }
    reveil.notify_all();
    if (fil.joinable())
        fil.join();
    const std::lock_guard<std::mutex> l (verrou);
    effacer();
}

void Progression::fixerTotal (int i, int64_t trames)
{
    if (i >= 0 && i < nbFichiers)
        totaux[(size_t) i] = trames;
}

void Progression::avancer (int i, int64_t trames)
{
    if (i >= 0 && i < nbFichiers)
        faits[(size_t) i] += trames;
}

// Called for failed files too. The exchange makes a repeated call for the same file count once.
void Progression::fichierFini (int i)
{
    if (i >= 0 && i < nbFichiers && ! finis[(size_t) i].exchange (true))
        ++fichiersFaits;
}

// Each file weighs the same whatever its length: with two files, one finished and one at 25 of 100
// frames, (1 + 0.25) / 2 = 0.625. A file with no total yet counts as zero until it finishes.
double Progression::fraction() const
{
    double somme = 0.0;
    for (int i = 0; i < nbFichiers; ++i)
    {
        const auto t = totaux[(size_t) i].load();
        if (finis[(size_t) i].load())
            somme += 1.0;
        else if (t > 0)
            somme += std::min (1.0, (double) faits[(size_t) i].load() / (double) t);
    }
    return somme / nbFichiers;
}

std::string Progression::dureeTexte (double s)
{
    // Rounded up: 59.2 s gives "1:00", and 3661 s gives "1:01:01".
    const auto total = (long long) std::ceil (std::max (0.0, s));
    const auto h = total / 3600, m = (total / 60) % 60, sec = total % 60;
    char t[32];
    if (h > 0)
        std::snprintf (t, sizeof (t), "%lld:%02lld:%02lld", h, m, sec);
    else
        std::snprintf (t, sizeof (t), "%lld:%02lld", m, sec);
    return t;
}

// A negative resteS means no estimate, and none is shown.
std::string Progression::ligne (double fraction, int faits, int totalFichiers, double resteS)
{
    fraction = std::clamp (fraction, 0.0, 1.0);
    const int largeur = 40;
    const int plein = (int) std::floor (fraction * largeur);
    std::string l = "[" + std::string ((size_t) plein, '#') + std::string ((size_t) (largeur - plein), '.') + "] ";
    // 100 % only when everything is written.
    const int pourcent = fraction >= 1.0 ? 100 : std::min (99, (int) std::floor (fraction * 100.0));
    l += std::to_string (pourcent) + " %";
    if (totalFichiers > 1)
        l += "  " + std::to_string (faits) + "/" + std::to_string (totalFichiers) + " fichiers";
    if (fraction >= 1.0)
        l += "  terminé";
    else if (resteS >= 0.0)
        l += "  reste " + dureeTexte (resteS);
    return l;
}

// The caller must hold verrou. Time left assumes a steady pace: 25 % after 10 s gives 10 * 0.75 /
// 0.25 = 30 s. Unless final, the fraction stops at 0.999, so "terminé" waits for terminer.
void Progression::dessiner (bool final)
{
    const double f = final ? 1.0 : fraction();
    const double ecouleS = (maintenantMs() - debutMs) / 1000.0;
    const double reste = f > 0.02 && ecouleS > 0.3 ? ecouleS * (1.0 - f) / f : -1.0;
    const auto l =
        ligne (final ? 1.0 : std::min (f, 0.999), final ? nbFichiers : fichiersFaits.load(), nbFichiers, reste);
    // Pad with spaces over what a longer previous line left.
    const size_t largeur = (size_t) juce::String::fromUTF8 (l.c_str()).length();
    std::cerr << "\r" << l << std::string (largeurAffichee > largeur ? largeurAffichee - largeur : 0, ' ')
              << std::flush;
    largeurAffichee = largeur;
    affichee = true;
}

void Progression::effacer()
{
    if (! affichee)
        return;
    std::cerr << "\r" << std::string (largeurAffichee, ' ') << "\r" << std::flush;
    affichee = false;
    largeurAffichee = 0;
}

void Progression::boucle()
{
    std::unique_lock<std::mutex> l (verrou);
    while (! arret)
    {
        // The wait releases the lock, letting ecrire and terminer in, and holds it again on
        // return, as dessiner needs.
        reveil.wait_for (l, std::chrono::milliseconds (100));
        if (! arret && maintenantMs() - debutMs >= DELAI_AVANT_BARRE_MS)
            dessiner (false);
    }
}

void Progression::ecrire (const std::string& texte, bool sortie)
{
    const std::lock_guard<std::mutex> l (verrou);
    // Remembered first, because effacer resets it; a bar not yet shown is not brought out early.
    const bool remettre = affichee;
    effacer();
    if (sortie)
        chemins::ecrireStandard (texte);
    else
        std::cerr << texte << std::flush;
    if (remettre && ! arret)
        dessiner (false);
}

void Progression::terminer()
{
    {
        const std::lock_guard<std::mutex> l (verrou);
        if (affichee)
            dessiner (true);
        arret = true;
    }
    reveil.notify_all();
    if (fil.joinable())
        fil.join();
    // Retaken once the thread has ended, so nothing redraws the bar after it is erased.
    const std::lock_guard<std::mutex> l (verrou);
    if (affichee)
    {
        // Leave the full bar up long enough to be seen.
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        effacer();
    }
}
} // namespace rendu
