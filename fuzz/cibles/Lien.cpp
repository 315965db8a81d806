#include "Commun.h"
#include "fuzz/Cibles.h"

#include "outils/moniteur/Moniteur.h"
#include "reseau/Canal.h"

#include <vector>

namespace durcir
{
namespace
{
struct Decoupage
{
    std::vector<juce::MemoryBlock> charges;
    bool faute = false;
};

// The stream given to the frame cutter in pieces whose sizes follow `graine`
// (0: all at once).
Decoupage decouper (const uint8_t* d, size_t n, uint32_t graine)
{
    Decoupage r;
    orvanel::reseau::Decoupeur decoupeur (orvanel::reseau::MAGIE);
    const std::function<void (juce::MemoryBlock&&)> livrer = [&r] (juce::MemoryBlock&& b)
    { r.charges.push_back (std::move (b)); };

    size_t i = 0;
    uint32_t x = graine;
    while (i < n)
    {
        x = x * 1664525u + 1013904223u;
        const size_t morceau = graine == 0 ? n : 1 + (x >> 24) % 13;
        const size_t k = std::min (morceau, n - i);
        if (! decoupeur.ajouter (d + i, k, livrer))
            break;
        i += k;
    }
    r.faute = decoupeur.enFaute();
    return r;
}
} // namespace

void lien (const uint8_t* d, size_t n)
{
    if (n == 0)
        return;
    auto& p = processeurPartage();

    std::vector<juce::MemoryBlock> charges;
    if ((d[0] & 1) != 0)
    {
        charges.emplace_back (d + 1, n - 1);
    }
    else
    {
        // Cutting must not depend on how the bytes arrive.
        const auto entier = decouper (d + 1, n - 1, 0);
        const auto morceaux = decouper (d + 1, n - 1, d[0] | 0x100u);
        DURCIR_EXIGER (entier.faute == morceaux.faute, "frame fault depends on the read sizes");
        DURCIR_EXIGER (entier.charges == morceaux.charges, "frames depend on the read sizes");
        for (auto& c : entier.charges)
            DURCIR_EXIGER (c.getSize() > 0 && c.getSize() <= orvanel::reseau::TAILLE_MAX, "payload size out of range");
        charges = entier.charges;
    }

    // The plug-in's handling (a "regler" reaches the parameters), and the
    // monitor's description of the same payloads.
    orvanel::reseau::Membre::Connexion connexion (p.membre());
    juce::var precedent;
    for (auto& c : charges)
    {
        connexion.messageReceived (c);
        const auto message = orvanel::reseau::lireMessage (c);
        (void) orvanel::moniteur::Moniteur::decrire (message, precedent);
        if (message.isObject())
            precedent = message["parametres"];
    }
    // What the message thread would be handed.
    p.membre().remettre();
    verifierParametres (p);
}
} // namespace durcir
