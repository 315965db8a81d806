/*
 * Opens arbitrary bytes as an audio file in memory and checks how the reader copes. A refusal must
 * arrive as an ErreurAudio with a one-line message; otherwise the header values and warnings are
 * checked, then the frames are read twice into the same buffers.
 */
#include "fuzz/Cibles.h"

#include "FichierAudio.h"

#include <cmath>
#include <string>
#include <vector>

namespace durcir
{
void fichierAudio (const uint8_t* d, size_t n)
{
    using namespace rendu::audio;
    std::unique_ptr<Lecteur> l;
    try
    {
        l = Lecteur::ouvrirMemoire (d, n);
    }
    catch (const ErreurAudio& e)
    {
        const std::string message = e.what();
        DURCIR_EXIGER (! message.empty() && message.find ('\n') == std::string::npos, "refusal is not one line");
        return;
    }

    DURCIR_EXIGER (l->canaux() >= 1 && l->frequence() >= 1, "opened a file with no channel or no rate");
    DURCIR_EXIGER (l->trames() >= 0 && l->trames() <= l->tramesAnnoncees(), "more frames than the header claims");
    for (const auto& a : l->avertissements())
        DURCIR_EXIGER (! a.empty() && a.find ('\n') == std::string::npos, "warning is not one line");

    // Read as the renderer reads, in host-sized blocks, twice from the start (Auto
    // listens first, then the render); a huge but honest file is read only in part.
    const int bloc = 512;
    const int canaux = std::min (l->canaux(), 8);
    // Beyond 8 channels the checks above still apply, but no sample is read.
    if (canaux < l->canaux())
        return;
    std::vector<std::vector<float>> tampons ((size_t) canaux, std::vector<float> (bloc));
    std::vector<float*> pointeurs;
    for (auto& t : tampons)
        pointeurs.push_back (t.data());
    // The extra block carries the loop past the last frame: 1000 frames give a limit of 1512 and
    // reads at 0, 512 and 1024, the last wholly beyond the end.
    const int64_t limite = std::min<int64_t> (l->trames() + bloc, 1 << 20);
    for (int passe = 0; passe < 2; ++passe)
        for (int64_t position = 0; position < limite; position += bloc)
        {
            DURCIR_EXIGER (l->lire (pointeurs.data(), position, bloc), "could not read back a counted frame");
            // A NaN fails this comparison too, so it needs no test of its own.
            for (const auto& t : tampons)
                for (float v : t)
                    DURCIR_EXIGER (std::abs (v) <= LIMITE, "invalid sample delivered");
        }
}
} // namespace durcir
