#include "Reponse.h"
#include "Bilans.h"
#include "Reglages.h"
#include "Texte.h"

#include "FichierAudio.h"
#include "Valeurs.h"
#include "processeur/PluginProcessor.h"
#include "reverbe/Textes.h"
#include "ressources/Polices.h"
#include "ressources/Teintes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rendu
{
namespace
{
// The editor's light look, as far as the plot draws it.
struct Teintes
{
    juce::Colour cadre { teintes::cadre }, texte { teintes::texte }, texteSecondaire { teintes::texteSecondaire },
        texteDiscret { teintes::texteDiscret }, alerte { teintes::alerte }, ecranHaut { teintes::ecranHaut },
        ecranBas { teintes::ecranBas }, grille { teintes::grille }, grilleForte { teintes::grilleForte },
        valeur { teintes::valeur };
};
const Teintes CLAIR;

// The editor's two faces: proportional text, and figures in the monospaced face.
using polices::chasse;
using polices::police;

// A processor holding the settings: the saved state, or the command line's.
std::unique_ptr<ReverbeProcessor> processeurRegle (const Options& o, const juce::MemoryBlock& etat)
{
    auto p = std::make_unique<ReverbeProcessor>();
    if (etat.getSize() > 0)
        p->setStateInformation (etat.getData(), (int) etat.getSize());
    else
        appliquerReglages (*p, o);
    if (o.tempo)
        p->poserTempoHote (*o.tempo);
    return p;
}

void poser (ReverbeProcessor& p, const char* id, float valeur)
{
    if (auto* param = p.parametres().getParameter (id))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (valeur));
        param->endChangeGesture();
    }
}

// Energy of one octave band: two band-pass sections (a fourth-order band) per channel,
// in double precision and without snapping small values to zero (as JUCE's float
// filters do below 1e-8), so that a band is followed down through a long tail.
std::vector<double> energieBande (const juce::AudioBuffer<float>& ir, double frequence, double centre)
{
    std::vector<double> e ((size_t) ir.getNumSamples(), 0.0);
    if (centre >= 0.45 * frequence)
        return e;
    // The band-pass of the audio EQ cookbook (constant 0 dB peak), Q = sqrt 2.
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * centre / frequence);
    const double inverseQ = 1.0 / std::sqrt (2.0);
    const double c = 1.0 / (1.0 + inverseQ * n + n * n);
    const double b0 = c * n * inverseQ, a1 = c * 2.0 * (1.0 - n * n), a2 = c * (1.0 - inverseQ * n + n * n);
    struct Section
    {
        double v1 = 0.0, v2 = 0.0;
    };
    for (int canal = 0; canal < ir.getNumChannels(); ++canal)
    {
        Section sections[2];
        const float* x = ir.getReadPointer (canal);
        for (int i = 0; i < ir.getNumSamples(); ++i)
        {
            double y = x[i];
            for (auto& s : sections)
            {
                // Transposed direct form II; b1 is 0 and b2 is -b0.
                const double entree = y;
                y = b0 * entree + s.v1;
                s.v1 = -a1 * y + s.v2;
                s.v2 = -b0 * entree - a2 * y;
            }
            e[(size_t) i] += y * y;
        }
    }
    return e;
}

// RT60 from the straight line fitted to the curve between -5 dB and -35 dB (T30), or
// -25 dB (T20) when the curve does not reach -35 dB well before its end; unmeasurable
// (rt60 0) when neither range is there.
Ajustement ajuster (const std::vector<float>& edcDb)
{
    const auto n = edcDb.size();
    for (const double bas : { -35.0, -25.0 })
    {
        double st = 0, sy = 0, stt = 0, sty = 0;
        int k = 0;
        bool atteint = false;
        for (size_t i = 0; i < n; ++i)
        {
            const double y = edcDb[i];
            if (y <= bas)
            {
                atteint = i < n - n / 10;
                break;
            }
            if (y <= -5.0)
            {
                const double t = (double) i / 1000.0;
                st += t, sy += y, stt += t * t, sty += t * y, ++k;
            }
        }
        if (! atteint || k < 5)
            continue;
        const double pente = (k * sty - st * sy) / (k * stt - st * st);
        if (pente < 0.0)
            return { -60.0 / pente, pente, (sy - pente * st) / k, bas };
    }
    return {};
}

// One colour per octave band from a palette told apart with every common colour-vision
// deficiency (Okabe and Ito), in an order where neighbours differ in lightness too.
juce::Colour couleurBande (size_t i, size_t)
{
    static const juce::uint32 teintes[] = { 0xffd55e00, 0xffe69f00, 0xff009e73, 0xff56b4e9,
                                            0xff0072b2, 0xffcc79a7, 0xff3a3a3a };
    return juce::Colour (teintes[i % std::size (teintes)]);
}

// The settings as the impulse response was made: 100 % wet, so without the Mix, which
// it does not have.
juce::String sansMix (const juce::String& reglages)
{
    const auto debut = reglages.indexOf (", mix ");
    if (debut < 0)
        return reglages;
    const auto fin = reglages.indexOf (debut + 2, ",");
    return reglages.substring (0, debut) + (fin < 0 ? juce::String() : reglages.substring (fin))
           + u8 (" — réponse 100 % wet");
}

// A band's centre as the editor writes a frequency: "125 Hz", "1,0 kHz".
juce::String hz (double f)
{
    return juce::String::fromUTF8 (reverbe::hertzFr (f).c_str());
}

juce::String texteRt60 (double s)
{
    return s > 0.0 ? juce::String (s, 2).replaceCharacter ('.', ',') + " s" : u8 ("—");
}

// Axes, grid and labels of the plot area `zone` for 0..tMax s and 0..-80 dB.
void dessinerAxes (juce::Graphics& g, juce::Rectangle<float> zone, double tMax)
{
    const auto& pal = CLAIR;
    g.setFont (chasse (12.0f, false));
    for (int db = 0; db >= -80; db -= 10)
    {
        const float y = zone.getY() + zone.getHeight() * (float) (-db) / 80.0f;
        g.setColour (db == 0 ? pal.grilleForte : pal.grille);
        if (db == -60)
            g.setColour (pal.alerte.withAlpha (0.5f));
        g.drawHorizontalLine ((int) y, zone.getX(), zone.getRight());
        g.setColour (pal.texteDiscret);
        g.drawText (juce::String (db) + " dB", juce::Rectangle<float> (zone.getX() - 62.0f, y - 8.0f, 56.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    const double pas = tMax > 8.0 ? 2.0 : tMax > 3.0 ? 1.0 : tMax > 1.2 ? 0.5 : 0.1;
    for (double t = 0.0; t <= tMax + 1e-9; t += pas)
    {
        const float x = zone.getX() + zone.getWidth() * (float) (t / tMax);
        g.setColour (pal.grille);
        g.drawVerticalLine ((int) x, zone.getY(), zone.getBottom());
        g.setColour (pal.texteDiscret);
        g.drawText (nombreFr (t, 1) + " s", juce::Rectangle<float> (x - 30.0f, zone.getBottom() + 4.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }
}

// A label at each curve, each at its own level (-20 dB for the lowest band, 6 dB lower
// for each next one) so that labels of curves running close stand apart.
void dessinerEtiquettes (juce::Graphics& g, const std::vector<Decroissance>& bandes, juce::Rectangle<float> zone,
                         double tMax)
{
    const auto& pal = CLAIR;
    g.setFont (police (13.0f, true));
    for (size_t i = 0; i < bandes.size(); ++i)
    {
        const auto& c = bandes[i].edcDb;
        if (c.empty())
            continue;
        const float niveau = -20.0f - 6.0f * (float) i;
        size_t k = 0;
        while (k + 1 < c.size() && c[k] > niveau && (double) (k + 1) / 1000.0 <= tMax)
            ++k;
        const float x = zone.getX() + zone.getWidth() * (float) ((double) k / 1000.0 / tMax) + 8.0f;
        const float y = zone.getY() + zone.getHeight() * juce::jlimit (0.0f, 1.0f, -c[k] / 80.0f);
        const auto texte = hz (bandes[i].frequence);
        const auto cadre =
            juce::Rectangle<float> (x, y - 8.0f, (float) g.getCurrentFont().getStringWidth (texte) + 6.0f, 16.0f)
                .constrainedWithin (zone);
        g.setColour (pal.ecranHaut.withAlpha (0.85f));
        g.fillRoundedRectangle (cadre, 3.0f);
        g.setColour (couleurBande (i, bandes.size()));
        g.drawText (texte, cadre.reduced (3.0f, 0.0f), juce::Justification::centredLeft);
    }
}

// The RT60 table beside the plot.
void dessinerTable (juce::Graphics& g, const std::vector<Decroissance>& bandes, juce::Rectangle<float> zone)
{
    const auto& pal = CLAIR;
    g.setColour (pal.texte);
    g.setFont (police (16.0f, true));
    g.drawText ("RT60", zone.removeFromTop (28.0f), juce::Justification::centredLeft);
    for (size_t i = 0; i < bandes.size(); ++i)
    {
        auto ligne = zone.removeFromTop (26.0f);
        g.setColour (couleurBande (i, bandes.size()));
        g.fillRoundedRectangle (ligne.removeFromLeft (18.0f).withSizeKeepingCentre (14.0f, 4.0f), 2.0f);
        ligne.removeFromLeft (8.0f);
        g.setColour (pal.texteSecondaire);
        g.setFont (police (14.0f, false));
        g.drawText (hz (bandes[i].frequence), ligne.removeFromLeft (70.0f), juce::Justification::centredLeft);
        g.setColour (pal.valeur);
        g.setFont (chasse (14.0f, true));
        g.drawText (texteRt60 (bandes[i].rt60) + (bandes[i].ajustement.bas > -30.0 && bandes[i].rt60 > 0.0 ? "*" : " "),
                    ligne, juce::Justification::centredRight);
    }
    // How the numbers are read off the curves, so that the picture and they agree
    // (below the line the caller writes the Decay on).
    zone.removeFromTop (34.0f);
    g.setColour (pal.texteDiscret);
    g.setFont (police (12.0f, false));
    g.drawFittedText (u8 ("Droite ajustée de −5 à −35 dB (T30), prolongée à −60 dB ; * de −5 à −25 dB (T20). "
                          "En pointillé sur le graphique."),
                      zone.removeFromTop (64.0f).toNearestInt(), juce::Justification::topLeft, 4);
}

// The PNG written through a temporary file beside the target, renamed when complete.
void ecrireImage (const std::filesystem::path& cible, const juce::Image& image)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw Erreur ("écriture impossible pour le graphique : " + chemins::court (cible));
    chemins::Temporaire tmp (cible, "le graphique");
    tmp.ecrire (png.getData(), png.getDataSize());
    tmp.remplacer();
}

// The response as a 32-bit float WAV, through a temporary file renamed when complete.
void ecrireReponse (const std::filesystem::path& cible, const Reponse& reponse, double frequence)
{
    chemins::Temporaire tmp (cible, "la réponse impulsionnelle");
    try
    {
        audio::Ecrivain w (tmp.chemin().string(), (int) std::lround (frequence), reponse.ir.getNumChannels());
        if (! w.ecrire (reponse.ir.getArrayOfReadPointers(), reponse.trames) || ! w.fermer())
            tmp.echec (w.erreurSysteme());
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur (u8 ("écriture impossible pour la réponse impulsionnelle : ").toStdString() + e.what() + " : "
                      + chemins::court (cible));
    }
    tmp.remplacer();
}
} // namespace

Reponse reponseImpulsionnelle (const Options& o, const juce::MemoryBlock& etat, double frequence)
{
    auto processeur = processeurRegle (o, etat);
    auto& p = *processeur;
    poser (p, "toutwet", 1.0f);
    poser (p, "ducking", 0.0f);

    const int bloc = 512;
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (juce::AudioChannelSet::stereo());
    disposition.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (disposition);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (frequence, bloc);
    p.prepareToPlay (frequence, bloc);

    // Half as long again as the tail at first; then, when a band decays more slowly than
    // the tail says (the low bands of a large hall), on until the slowest band's fitted
    // line is PLANCHER_MARGE_DB past the plot's floor, so that every curve is drawn down
    // to the floor. The written file keeps the tail's length.
    const int queue = (int) std::ceil (std::max (0.1, p.getTailLengthSeconds()) * frequence);
    const int maximum = (int) std::min (std::numeric_limits<int>::max() / 2.0, REPONSE_MAX_S * frequence);
    juce::AudioBuffer<float> ir (2, std::min (maximum, queue + queue / 2));
    ir.clear();
    ir.setSample (0, 0, 1.0f);
    ir.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    int fait = 0;
    auto rendre = [&] (int jusqua)
    {
        for (; fait < jusqua; fait += std::min (bloc, jusqua - fait))
        {
            juce::AudioBuffer<float> vue (ir.getArrayOfWritePointers(), 2, fait, std::min (bloc, jusqua - fait));
            p.processBlock (vue, midi);
        }
    };
    rendre (ir.getNumSamples());
    double besoinS = 0.0;
    for (const auto& d : mesurerDecroissances (ir, frequence))
        if (d.rt60 > 0.0)
            besoinS = std::max (besoinS, (PLANCHER_DB - PLANCHER_MARGE_DB - d.ajustement.origine) / d.ajustement.pente);
    if (const int besoin = (int) std::min<double> (maximum, std::ceil (besoinS * frequence));
        besoin > ir.getNumSamples())
    {
        ir.setSize (2, besoin, true, true);
        rendre (besoin);
    }
    p.releaseResources();
    return { std::move (ir), queue };
}

std::vector<Decroissance> mesurerDecroissances (const juce::AudioBuffer<float>& ir, double frequence)
{
    std::vector<Decroissance> bandes;
    const int pasMs = std::max (1, (int) std::lround (frequence / 1000.0));
    // Where the response ends: its last sample that is not zero (the processor ends a
    // tail that has faded out with exact zeros).
    int fin = ir.getNumSamples();
    auto nul = [&] (int i)
    {
        for (int c = 0; c < ir.getNumChannels(); ++c)
            if (ir.getSample (c, i) != 0.0f)
                return false;
        return true;
    };
    while (fin > 1 && nul (fin - 1))
        --fin;
    const double finS = fin / frequence;
    for (const double centre : BANDES_HZ)
    {
        Decroissance d;
        d.frequence = centre;
        auto e = energieBande (ir, frequence, centre);
        // Schroeder's backward integration: the energy still to come at each instant.
        for (size_t i = e.size(); i-- > 1;)
            e[i - 1] += e[i];
        const double debut = e.empty() ? 0.0 : e[0];
        for (size_t i = 0; debut > 0.0 && i < e.size(); i += (size_t) pasMs)
            d.edcDb.push_back ((float) (10.0 * std::log10 (std::max (e[i] / debut, 1e-12))));
        d.ajustement = ajuster (d.edcDb);
        d.rt60 = d.ajustement.rt60;
        // The integration stops where the response does: each point lacks the energy that
        // would have come after. That energy, read off the fitted line at the end, is
        // small against the early points and not against the last ones; the curve is
        // drawn as far as it lowers a point by at most BIAIS_MAX_DB.
        if (d.rt60 > 0.0)
        {
            const double manque = std::pow (10.0, (d.ajustement.origine + d.ajustement.pente * finS) / 10.0);
            const double seuil = manque / (std::pow (10.0, BIAIS_MAX_DB / 10.0) - 1.0);
            size_t garde = 0;
            while (garde < d.edcDb.size() && std::pow (10.0, d.edcDb[garde] / 10.0) >= seuil)
                ++garde;
            d.edcDb.resize (garde);
        }
        bandes.push_back (std::move (d));
    }
    return bandes;
}

juce::Image dessinerDecroissances (const std::vector<Decroissance>& bandes, double dureeS, const juce::String& titre,
                                   const juce::String& decay)
{
    const auto& pal = CLAIR;
    juce::Image image (juce::Image::ARGB, 1200, 720, true);
    juce::Graphics g (image);
    const auto tout = image.getBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (pal.ecranHaut, 0.0f, 0.0f, pal.ecranBas, 0.0f, tout.getHeight(), false));
    g.fillAll();
    g.setColour (pal.cadre);
    g.drawRect (tout, 2.0f);

    g.setColour (pal.texte);
    g.setFont (police (22.0f, true).withExtraKerningFactor (0.16f));
    g.drawText (u8 ("NIMBRA — DÉCROISSANCE PAR OCTAVE"), juce::Rectangle<float> (30.0f, 18.0f, 1140.0f, 30.0f),
                juce::Justification::centredLeft);
    g.setColour (pal.texteSecondaire);
    g.setFont (police (14.0f, false));
    g.drawFittedText (titre, juce::Rectangle<int> (30, 50, 1140, 22), juce::Justification::centredLeft, 1);

    const juce::Rectangle<float> zone (100.0f, 96.0f, 820.0f, 570.0f);
    const double tMax = std::max (0.1, dureeS);
    dessinerAxes (g, zone, tMax);

    g.saveState();
    g.reduceClipRegion (zone.toNearestInt());
    for (size_t i = 0; i < bandes.size(); ++i)
    {
        juce::Path courbe;
        const auto& c = bandes[i].edcDb;
        for (size_t k = 0; k < c.size() && (double) k / 1000.0 <= tMax; ++k)
        {
            const float x = zone.getX() + zone.getWidth() * (float) ((double) k / 1000.0 / tMax);
            const float y = zone.getY() + zone.getHeight() * juce::jlimit (0.0f, 1.1f, -c[k] / 80.0f);
            k == 0 ? courbe.startNewSubPath (x, y) : courbe.lineTo (x, y);
        }
        g.setColour (couleurBande (i, bandes.size()));
        g.strokePath (courbe, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The fitted line, dashed, from -5 dB to -60 dB: where it meets -60 dB is the RT60.
        const auto& a = bandes[i].ajustement;
        if (bandes[i].rt60 > 0.0)
        {
            auto point = [&] (double db)
            {
                const double t = (db - a.origine) / a.pente;
                return juce::Point<float> (zone.getX() + zone.getWidth() * (float) (t / tMax),
                                           zone.getY() + zone.getHeight() * (float) (-db / 80.0));
            };
            juce::Path droite;
            droite.startNewSubPath (point (-5.0));
            droite.lineTo (point (-60.0));
            juce::Path tirets;
            const float motif[] = { 6.0f, 5.0f };
            juce::PathStrokeType (1.3f).createDashedStroke (tirets, droite, motif, 2);
            g.fillPath (tirets);
            const auto fin = point (-60.0);
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (fin));
        }
    }
    g.restoreState();
    dessinerEtiquettes (g, bandes, zone, tMax);

    auto table = juce::Rectangle<float> (950.0f, 96.0f, 220.0f, 420.0f);
    g.setColour (pal.texteDiscret);
    g.setFont (police (13.0f, false));
    g.drawText (u8 ("Decay réglé : ") + decay,
                table.withTrimmedTop (28.0f + 26.0f * (float) bandes.size() + 8.0f).withHeight (20.0f),
                juce::Justification::centredLeft);
    dessinerTable (g, bandes, table);
    return image;
}

void verifierImages (const Options& o)
{
    const std::pair<const std::optional<std::string>&, const char*> images[] = {
        { o.reponse, ".wav" },
        { o.courbes, ".png" },
    };
    for (const auto& [chemin, extension] : images)
        if (chemin
            && ! juce::String (chemins::utf8 (std::filesystem::path (*chemin).extension().string()))
                     .equalsIgnoreCase (extension))
            throw Erreur ((extension[1] == 'w' ? u8 ("la réponse impulsionnelle").toStdString() : "le graphique")
                          + " est un " + (extension + 1) + " : son nom doit finir par " + extension + " ("
                          + chemins::court (chemins::absolu (*chemin)) + ")");
}

void ajouterImages (const Options& o, Bilan& b)
{
    const auto reponse = reponseImpulsionnelle (o, b.etat, b.frequence);
    const auto& ir = reponse.ir;
    const auto bandes = mesurerDecroissances (ir, b.frequence);
    // The tail, or longer when a band reaches the plot's floor only after it.
    const double dureeS = reponse.trames / b.frequence;
    double dureeCourbesS = dureeS;
    for (const auto& d : bandes)
        for (size_t k = 0; k < d.edcDb.size(); ++k)
            if (d.edcDb[k] <= PLANCHER_DB)
            {
                dureeCourbesS = std::max (dureeCourbesS, (double) k / 1000.0);
                break;
            }
    auto* j = b.json.isObject() ? b.json.getDynamicObject() : new juce::DynamicObject();
    if (! b.json.isObject())
        b.json = juce::var (j);
    juce::String texte;

    if (o.reponse)
    {
        const auto f = chemins::absolu (*o.reponse);
        ecrireReponse (f, reponse, b.frequence);
        j->setProperty ("reponse", affichage (f));
        texte << u8 ("réponse impulsionnelle : ") << affichage (f) << " (" << nombreFr (b.frequence) << " Hz, "
              << nombreFr (dureeS, 2) << " s, 100 % wet)\n";
    }

    auto processeur = processeurRegle (o, b.etat);
    const auto reglages = sansMix (texteReglages (*processeur));
    if (o.courbes)
    {
        const auto f = chemins::absolu (*o.courbes);
        ecrireImage (f, dessinerDecroissances (bandes, dureeCourbesS, reglages,
                                               texteValeur (*processeur->parametres().getParameter ("duree"),
                                                            processeur->reglagesActuels().duree)));
        j->setProperty ("courbes", affichage (f));
        texte << "graphique : " << affichage (f) << "\n";
    }

    auto* rt = new juce::DynamicObject();
    auto* plages = new juce::DynamicObject(); // the fit's lower end per band (-35 or -25 dB)
    auto* fins = new juce::DynamicObject();   // the lowest point of each curve drawn
    for (const auto& d : bandes)
        fins->setProperty (juce::String ((int) d.frequence),
                           d.edcDb.empty() ? juce::var() : juce::var (std::round (d.edcDb.back() * 10.0) / 10.0));
    texte << "RT60 par octave (" << reglages << ") :\n";
    for (const auto& d : bandes)
    {
        rt->setProperty (juce::String ((int) d.frequence),
                         d.rt60 > 0.0 ? juce::var (juce::String (d.rt60, 3).getDoubleValue()) : juce::var());
        texte << "  " << hz (d.frequence).paddedLeft (' ', 8) << "  " << texteRt60 (d.rt60)
              << (d.rt60 > 0.0 ? u8 (d.ajustement.bas < -30.0 ? "  (T30 : droite ajustée de -5 à -35 dB)"
                                                              : "  (T20 : droite ajustée de -5 à -25 dB)")
                               : juce::String())
              << "\n";
        plages->setProperty (juce::String ((int) d.frequence),
                             d.rt60 > 0.0 ? juce::var (d.ajustement.bas) : juce::var());
    }
    j->setProperty ("rt60", juce::var (rt));
    j->setProperty ("rt60_ajuste_jusqua_db", juce::var (plages));
    j->setProperty ("courbes_jusqua_db", juce::var (fins));
    b.texte += texte.toStdString();
}
} // namespace rendu
