#pragma once

// One progress bar on the terminal for a whole run, one file or a batch:
//   [########################................] 61 %  3/8 fichiers  reste 0:12
// Render threads report frames with `avancer`; a drawing thread redraws the line ten
// times a second. Texts printed while the bar is up go through `ecrire`, which clears
// the bar first. When stderr is not a terminal nothing is drawn at all.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rendu
{
class Progression
{
public:
    // `visible`: the bar may be drawn (a terminal, not --quiet). `nbFichiers`: the batch.
    Progression (bool visible, int nbFichiers);
    ~Progression();

    // File `i` of the batch (0-based) will write `trames` frames; it wrote `trames` more.
    // Every file weighs the same in the bar, whatever its length.
    void fixerTotal (int i, int64_t trames);
    void avancer (int i, int64_t trames);

    // File `i` is done, rendered or failed.
    void fichierFini (int i);

    // Prints a text on stdout (sortie) or stderr, the bar cleared first and redrawn after.
    void ecrire (const std::string& texte, bool sortie);

    // Draws the bar at 100 % and clears it: call before the final summary.
    void terminer();

    // "0:12", "1:05:00".
    static std::string dureeTexte (double secondes);

    // The bar's line for a fraction done, files done and seconds left (negative: unknown).
    static std::string ligne (double fraction, int faits, int total, double resteS);

private:
    void dessiner (bool final);
    void effacer();
    void boucle();

    const bool visible;
    const int nbFichiers;
    const double debutMs;
    double fraction() const;

    std::unique_ptr<std::atomic<int64_t>[]> totaux, faits;
    std::unique_ptr<std::atomic<bool>[]> finis;
    std::atomic<int> fichiersFaits { 0 };

    std::mutex verrou; // the terminal line
    std::condition_variable reveil;
    bool arret = false;
    bool affichee = false;
    size_t largeurAffichee = 0;
    std::thread fil;
};
} // namespace rendu
