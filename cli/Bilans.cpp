// What a render reports: its JSON object and its text summary.

#include "Bilans.h"
#include "Reglages.h"
#include "Texte.h"

#include "Valeurs.h"
#include "processeur/PluginProcessor.h"
#include "reverbe/Synchro.h"
#include "reverbe/Textes.h"

namespace rendu
{
namespace
{
// Builds an object keyed by parameter ID, with plain values rounded to four decimals. Parameters
// that are not RangedAudioParameter are skipped, since they offer no range to convert with.
juce::var parametresJson (ReverbeProcessor& p)
{
    // DynamicObject is reference counted: the juce::var returned at the end takes charge of it, so
    // there is no delete. The other builders here do the same.
    auto* o = new juce::DynamicObject();
    for (auto* brut : p.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (brut))
            o->setProperty (idParametre (*param), arrondi (valeurPlaine (*param), 4));
    return juce::var (o);
}

// Combines two sources: the settings come from reglagesActuels, while the note and the cap flag
// come from predelaiUtilise. "predelai" is therefore the value as set, and "predelai_plafonne"
// tells whether the delay in use was capped.
juce::var reglagesJson (ReverbeProcessor& p)
{
    const auto r = p.reglagesActuels();
    const auto d = predelaiUtilise (p);
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", r.type);
    o->setProperty ("type_nom", juce::String (reverbe::caractere (reverbe::typeDe (r.type)).nom));
    o->setProperty ("duree", arrondi (r.duree, 4));
    o->setProperty ("predelai", arrondi (r.predelai, 4));
    o->setProperty ("synchro", d.note);
    o->setProperty ("synchro_nom", juce::String (reverbe::nomNote (d.note)));
    o->setProperty ("predelai_plafonne", plafonne (d));
    o->setProperty ("taille", arrondi (r.taille, 4));
    o->setProperty ("aigus", arrondi (r.aigus, 4));
    o->setProperty ("graves", arrondi (r.graves, 4));
    o->setProperty ("largeur", arrondi (r.largeur, 4));
    o->setProperty ("ducking", arrondi (r.ducking, 4));
    o->setProperty ("mix", arrondi (r.mix, 4));
    o->setProperty ("toutwet", r.toutwet);
    return juce::var (o);
}

// A source without a path is the built-in demo, written as a JSON null.
juce::var entreeJson (const Source& source)
{
    return ! source.chemin ? juce::var() : juce::var (affichage (*source.chemin));
}

} // namespace

// The set of keys is stable: an option that was not given yields null instead of a missing key.
// "auto" is the exception, present only with --auto.
juce::var bilanJson (const Rendu& r)
{
    const auto& m = r.m;
    const double tempo = r.p.tempoHote();
    auto* j = new juce::DynamicObject();
    j->setProperty ("entree", entreeJson (r.source));
    j->setProperty ("sortie", r.o.sortieStandard() ? juce::String ("-") : affichage (r.cible));
    j->setProperty ("etat_sortie", r.o.etatSortie ? juce::var (affichage (r.cibleEtat)) : juce::var());
    j->setProperty ("frequence", r.source.frequence);
    j->setProperty ("canaux", r.source.canaux);
    j->setProperty ("mono_en_stereo", monoEnStereo (r.o, r.source));
    j->setProperty ("trames_entree", r.source.longueur);
    j->setProperty ("format", r.format.nom);
    j->setProperty ("bits", r.format.bits);
    j->setProperty ("flottant", r.format.flottant);
    j->setProperty ("dither", r.format.dither);
    juce::Array<juce::var> avertissements;
    // fromUTF8 is needed for these std::string texts, because the plain const char* constructor of
    // juce::String expects ASCII and would garble accents.
    for (const auto& a : r.source.avertissements)
        avertissements.add (juce::String::fromUTF8 (a.c_str()));
    if (m.nonFinis > 0)
        avertissements.add (juce::String (m.nonFinis)
                            + u8 (" échantillons non finis produits, remplacés par des zéros"));
    // An empty text means there is nothing to warn about. The raw count goes out below in either
    // case, as "echantillons_ecretes".
    if (const auto e = avertissementEcretage (m, r.format); ! e.empty())
        avertissements.add (juce::String::fromUTF8 (e.c_str()));
    j->setProperty ("avertissements", avertissements);
    j->setProperty ("echantillons_ecretes", m.ecretes);
    j->setProperty ("trames", m.total);
    j->setProperty ("queue_s", arrondi (m.queueS));
    j->setProperty ("bloc", r.o.blocHote());
    // The tempo asked for on the command line, or null; "tempo_utilise" below is the one that took
    // effect.
    j->setProperty ("tempo", r.o.tempo ? juce::var (*r.o.tempo) : juce::var());
    j->setProperty ("tempo_utilise", reverbe::tempoEffectif (tempo));
    // Written as a negation so that zero, a negative value and NaN all count as no host tempo.
    j->setProperty ("tempo_par_defaut", ! (tempo > 0.0));
    j->setProperty ("contourne", r.o.contourne);
    // The name that nomPrereglage resolved, which can differ from what was typed;
    // texteSourceReglages shows both.
    j->setProperty ("prereglage", r.o.prereglage
                                      ? juce::var (juce::String::fromUTF8 (nomPrereglage (*r.o.prereglage).c_str()))
                                      : juce::var());
    j->setProperty ("source_reglages", texteSourceReglages (r.o));
    j->setProperty ("reglages", reglagesJson (r.p));
    j->setProperty ("parametres", parametresJson (r.p));
    if (r.o.autoReglage)
        j->setProperty ("auto", r.resultatAuto);
    j->setProperty ("notes", r.notes);
    j->setProperty ("lien", r.o.lien ? juce::var (m.lien) : juce::var());
    // Levels are linear and can be very small, hence nine decimals: with four, a peak of 0.00003
    // would be written as 0.
    j->setProperty ("crete_entree", arrondi (m.entree.crete, 9));
    j->setProperty ("rms_entree", arrondi (m.entree.rms(), 9));
    j->setProperty ("crete_sortie", arrondi (m.sortie.crete, 9));
    j->setProperty ("rms_sortie", arrondi (m.sortie.rms(), 9));
    j->setProperty ("temps_calcul_s", arrondi (m.calculS, 4));
    // Seconds of audio produced per second of computation: 480000 frames at 48000 Hz computed in
    // 0.5 s give 20. A measured time of zero yields 0 instead of a division by zero.
    j->setProperty ("facteur_temps_reel",
                    arrondi (m.calculS > 0.0 ? (double) m.total / r.source.frequence / m.calculS : 0.0, 2));
    return juce::var (j);
}

// The readable counterpart of bilanJson, made from the same Rendu. A figure added to one usually
// belongs in the other as well.
std::string bilanTexte (const Rendu& r)
{
    const auto& m = r.m;
    // m.total includes the tail, so this is the length of the output and not of the input; the
    // tail's share is printed separately.
    const double dureeS = (double) m.total / r.source.frequence;
    const double facteur = m.calculS > 0.0 ? dureeS / m.calculS : 0.0;
    juce::String t;
    if (r.o.autoReglage)
        t << r.resultatAuto["message"].toString() << "\n";
    t << (! r.source.chemin ? u8 ("démo intégrée") : affichage (*r.source.chemin)) << " -> "
      << (r.o.sortieStandard() ? u8 ("sortie standard") : affichage (r.cible)) << "\n"
      << "  " << nombreFr (r.source.frequence) << " Hz, "
      << (monoEnStereo (r.o, r.source) ? u8 ("mono rendu en stéréo")
                                       : juce::String (r.source.canaux) + (r.source.canaux == 1 ? " canal" : " canaux"))
      << ", " << r.format.texte() << ", " << nombreFr (dureeS, 2) << " s dont "
      << nombreFr ((double) m.queue / r.source.frequence, 2) << " s de queue"
      << (r.o.contourne ? u8 (", contourné") : juce::String()) << "\n"
      << "  " << texteSourceReglages (r.o) << "\n"
      << "  " << texteReglages (r.p) << "\n";
    for (const auto& n : r.notes)
        t << "  " << n << "\n";
    // Tests the text itself, whereas bilanJson tests the --link option.
    if (m.lien.isNotEmpty())
        t << "  " << m.lien << "\n";
    t << u8 ("  crête ") << decibels (m.entree.crete) << " -> " << decibels (m.sortie.crete) << ", RMS "
      << decibels (m.entree.rms()) << " -> " << decibels (m.sortie.rms()) << "\n";
    if (const auto e = avertissementEcretage (m, r.format); ! e.empty())
        t << "  avertissement : " << u8 (e.c_str()) << "\n";
    t << "  calcul " << nombreFr (m.calculS, 2) << " s (" << nombreFr (facteur, 1) << u8 (" x temps réel)") << "\n";
    if (r.o.etatSortie)
        t << u8 ("  état enregistré : ") << affichage (r.cibleEtat) << "\n";
    return t.toStdString();
}

// The --dry-run report. Nothing has been rendered, so there is no Rendu to pass to the functions
// above, and the values come in separately. The keys it writes have the same names as in
// bilanJson, so a reader can treat both alike; those about output and levels are absent.
Bilan simulationAuto (const Options& o, const Source& source, const juce::var& resultatAuto,
                      const juce::StringArray& notes)
{
    Bilan b;
    auto* j = new juce::DynamicObject();
    j->setProperty ("entree", entreeJson (source));
    j->setProperty ("auto", resultatAuto);
    j->setProperty ("notes", notes);
    j->setProperty ("prereglage", o.prereglage
                                      ? juce::var (juce::String::fromUTF8 (nomPrereglage (*o.prereglage).c_str()))
                                      : juce::var());
    j->setProperty ("source_reglages", texteSourceReglages (o));
    b.json = juce::var (j);
    auto texte = resultatAuto["message"].toString() + "\n  " + texteSourceReglages (o) + "\n";
    for (const auto& n : notes)
        texte << "  " << n << "\n";
    b.texte = texte.toStdString();
    return b;
}

// One line giving the settings in use. The mix is printed at its own value even when "100 % wet"
// is on, which then appears as a suffix: "mix 30 %, 100 % wet".
juce::String texteReglages (ReverbeProcessor& p)
{
    using reverbe::Affichage;
    const auto r = p.reglagesActuels();
    auto texte = [] (Affichage a, double v) { return juce::String::fromUTF8 (reverbe::texteFr (a, v).c_str()); };
    return juce::String (reverbe::caractere (reverbe::typeDe (r.type)).nom) + u8 (", durée ")
           + texte (Affichage::secondes, r.duree) + ", " + textePredelai (predelaiUtilise (p)) + ", taille "
           + texte (Affichage::pourcent, r.taille) + ", aigus " + texte (Affichage::hertz, r.aigus) + ", graves "
           + texte (Affichage::hertz, r.graves) + ", largeur " + texte (Affichage::pourcent, r.largeur) + ", ducking "
           + texte (Affichage::pourcent, r.ducking) + ", mix " + texte (Affichage::pourcent, r.mix)
           + (r.toutwet ? ", 100 % wet" : "");
}

// Lists the steps in the order they are applied, later ones overriding earlier ones: preset,
// state, Auto, then --set. A preset with --auto and one --set reads "réglages : préréglage « X »,
// puis Auto, puis --set". With none of them, the text says the defaults are in use.
juce::String texteSourceReglages (const Options& o)
{
    juce::StringArray etapes;
    if (o.prereglage)
    {
        bool personnel = false;
        // The second argument is filled by the call and tells a user preset from a factory one,
        // which changes the wording below.
        const auto nom = nomPrereglage (*o.prereglage, &personnel);
        auto t = (personnel ? u8 ("préréglage personnel « ") : u8 ("préréglage « "))
                 + juce::String::fromUTF8 (nom.c_str()) + u8 (" »");
        // After a forgiving match, what was typed as well.
        if (nom != *o.prereglage)
            t << u8 (" (pour « ") << juce::String::fromUTF8 (chemins::abrege (*o.prereglage).c_str()) << u8 (" »)");
        etapes.add (t);
    }
    if (o.etatEntree)
        etapes.add (u8 ("état ") + juce::String::fromUTF8 (chemins::court (chemins::absolu (*o.etatEntree)).c_str()));
    // Auto sets the reverb over the preset and the state; the --set values go over Auto.
    if (o.autoReglage)
        etapes.add ("Auto");
    if (! o.reglages.empty())
        etapes.add ("--set");
    return etapes.isEmpty() ? u8 ("réglages par défaut") : u8 ("réglages : ") + etapes.joinIntoString (", puis ");
}

bool monoEnStereo (const Options& o, const Source& source)
{
    // The null test must come before canaux() is called. A source without a reader gives false, so
    // --stereo has no effect on what is reported for it.
    return o.stereo && source.lecteur != nullptr && source.lecteur->canaux() == 1;
}
} // namespace rendu
