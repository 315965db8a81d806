/*
 * Feeds command lines to analyserArguments in-process and checks either the options it fills in or
 * the message it returns. A small helper turns a list of words into a C-style argv, and the tests
 * read the outcome through reussie(), then options or erreur. The accepted lines assert reussie()
 * before options is dereferenced. The refused lines sit in one table and share a single loop. The
 * last two tests cover the strict number readers and compare the help text with its own synopsis.
 */
#include "Arguments.h"

#include <gtest/gtest.h>

#include <sstream>

#include <initializer_list>
#include <vector>

using rendu::analyserArguments;

namespace
{
rendu::Analyse analyser (std::initializer_list<const char*> args)
{
    // Slot 0 holds the program name, as main() receives it, so the words under test start at slot
    // 1.
    std::vector<const char*> argv { "nimbra-render" };
    argv.insert (argv.end(), args.begin(), args.end());
    // The closing null follows the C rule argv[argc] == nullptr and is left out of the count:
    // three arguments give five pointers and an argc of 4.
    argv.push_back (nullptr);
    return analyserArguments ((int) argv.size() - 1, argv.data());
}
} // namespace

TEST (RenduArguments, SansArgumentDemoParDefaut)
{
    const auto a = analyser ({});
    ASSERT_TRUE (a.reussie()) << a.erreur;
    const auto& o = *a.options;
    EXPECT_TRUE (o.entrees.empty());
    // sortie and tempo test false when absent, so "not given" stays distinct from any value a user
    // could type.
    EXPECT_FALSE (o.sortie);
    EXPECT_FALSE (o.tempo);
    EXPECT_EQ (o.blocHote(), 512);
    EXPECT_FALSE (o.sansQueue || o.contourne || o.json || o.forcer || o.silencieux || o.listerParametres);
}

TEST (RenduArguments, ToutesLesOptionsSousLeursDeuxFormes)
{
    // Mixes "--option value" with "--option=value" and puts the input between options, so neither
    // the form nor the position may matter.
    const auto a = analyser ({ "--set", "type=Hall", "in.wav", "-o", "out.wav", "--set=duree=3.5",
                               "--tempo=98.5", "--block", "7", "--no-tail", "--bypass", "--state-in", "a.etat",
                               "--state-out=b.etat", "--list-params", "--json", "--force", "-q" });
    ASSERT_TRUE (a.reussie()) << a.erreur;
    const auto& o = *a.options;
    EXPECT_EQ (o.entrees, std::vector<std::string> { "in.wav" });
    EXPECT_EQ (o.sortie, "out.wav");
    // Order kept, and a value may itself contain '='.
    ASSERT_EQ (o.reglages.size(), 2u);
    EXPECT_EQ (o.reglages[0], (std::pair<std::string, std::string> { "type", "Hall" }));
    // "--set=duree=3.5" is cut twice: the first '=' ends the option name, the second separates
    // "duree" from "3.5".
    EXPECT_EQ (o.reglages[1], (std::pair<std::string, std::string> { "duree", "3.5" }));
    EXPECT_EQ (o.tempo, 98.5);
    EXPECT_EQ (o.blocHote(), 7);
    EXPECT_TRUE (o.sansQueue && o.contourne && o.listerParametres && o.json && o.forcer && o.silencieux);
    EXPECT_EQ (o.etatEntree, "a.etat");
    EXPECT_EQ (o.etatSortie, "b.etat");
}

TEST (RenduArguments, LotEtFormats)
{
    // c.aif comes after the options and still becomes the third input; the values of -d, -j and
    // the others must not be taken for inputs.
    const auto a = analyser ({ "a.wav", "b.flac", "-d", "rendus", "-j", "2", "--format", "FLAC", "--bits", "24", "c.aif" });
    ASSERT_TRUE (a.reussie()) << a.erreur;
    const auto& o = *a.options;
    EXPECT_EQ (o.entrees, (std::vector<std::string> { "a.wav", "b.flac", "c.aif" }));
    EXPECT_TRUE (o.enLot());
    EXPECT_EQ (o.dossier, "rendus");
    EXPECT_EQ (o.taches, 2);
    // The format name is stored in lower case whatever the case typed.
    EXPECT_EQ (o.format, "flac");
    EXPECT_EQ (o.bits, 24);

    const auto images = analyser ({ "--ir", "ir.wav", "--plot=courbes.png" });
    ASSERT_TRUE (images.reussie()) << images.erreur;
    EXPECT_EQ (images.options->reponse, "ir.wav");
    EXPECT_EQ (images.options->courbes, "courbes.png");
}

TEST (RenduArguments, DoubleTiretPermetUnNomCommencantParUnTiret)
{
    // After "--" a leading dash no longer marks an option; without it, "-bizarre.wav" would be
    // read like the refused "-x" below.
    const auto a = analyser ({ "--json", "--", "-bizarre.wav" });
    ASSERT_TRUE (a.reussie()) << a.erreur;
    EXPECT_EQ (a.options->entrees, std::vector<std::string> { "-bizarre.wav" });
    EXPECT_TRUE (a.options->json);
}

TEST (RenduArguments, LignesRefuseesAvecUnMessageQuiNommeLeProbleme)
{
    struct Cas
    {
        std::vector<const char*> args;
        // A fragment searched for in the message, so a row may give just its beginning.
        const char* attendu;
    };
    // The numeric rows sit at or beyond the limits. 99999999999999999999 does not fit in 64 bits,
    // so overflow must end in a refusal and not in a wrapped value.
    const Cas cas[] = {
        { { "--frob" }, "option inconnue « --frob »" },
        { { "-x" }, "option inconnue « -x »" },
        { { "a.wav", "b.wav", "-o", "x.wav" }, "l'option -o ne va qu'avec un seul fichier d'entrée (2 donnés) : -d DOSSIER pour un lot" },
        { { "a.wav", "b.wav", "--state-out", "x.etat" }, "--state-out ne va qu'avec un seul fichier d'entrée" },
        { { "a.wav", "b.wav", "--plot", "x.png" }, "--plot ne va qu'avec un seul fichier d'entrée" },
        { { "a.wav", "b.wav", "--list-params" }, "--list-params ne va qu'avec un seul fichier d'entrée" },
        { { "-o", "x.wav", "-d", "d" }, "-o et -d s'excluent" },
        { { "--jobs", "0" }, "nombre de tâches invalide « 0 » : un entier de 1 à 256" },
        { { "-j", "deux" }, "nombre de tâches invalide" },
        { { "--format", "mp3" }, "format inconnu « mp3 » : wav, flac, aiff ou caf" },
        { { "--bits", "8" }, "profondeur invalide « 8 » : 16, 24 (entiers) ou 32 (flottants)" },
        { { "--format", "flac", "--bits", "32" }, "le FLAC ne stocke que des entiers" },
        { { "--ir", "" }, "chemin vide pour --ir" },
        { { "--set" }, "--set attend une valeur" },
        { { "--set", "duree" }, "--set attend ID=VALEUR (reçu « duree »)" },
        { { "--set", "=3" }, "--set attend ID=VALEUR" },
        { { "--tempo", "0" }, "tempo invalide « 0 »" },
        { { "--tempo", "1" }, "tempo invalide « 1 »" },
        { { "--tempo", "1000" }, "tempo invalide « 1000 »" },
        { { "--tempo", "-120" }, "tempo invalide" },
        { { "--tempo", "nan" }, "tempo invalide" },
        { { "--tempo", "inf" }, "tempo invalide" },
        { { "--tempo", "0x40" }, "tempo invalide" },
        { { "--tempo", "120 " }, "tempo invalide" },
        { { "--tempo", "120bpm" }, "tempo invalide" },
        { { "--tempo", "120", "--tempo", "130" }, "--tempo est donnée deux fois" },
        { { "--block", "0" }, "taille de bloc invalide « 0 »" },
        { { "--block", "65537" }, "taille de bloc invalide" },
        { { "--block", "1.5" }, "taille de bloc invalide" },
        { { "--block", "99999999999999999999" }, "taille de bloc invalide" },
        { { "--block" }, "--block attend une valeur" },
        { { "-o", "" }, "chemin vide pour -o" },
        { { "-o", "a.wav", "-o", "b.wav" }, "-o est donnée deux fois" },
        { { "--json=1" }, "--json ne prend pas de valeur" },
        { { "" }, "nom de fichier d'entrée vide" },
    };
    for (const auto& c : cas)
    {
        // No null is appended here, so argc is the full size. A lone "--set" gives argc 2, and the
        // missing value has to be noticed from that count.
        std::vector<const char*> argv { "nimbra-render" };
        argv.insert (argv.end(), c.args.begin(), c.args.end());
        const auto a = analyserArguments ((int) argv.size(), argv.data());
        std::string ligne;
        for (auto* s : c.args)
            ligne += std::string (s) + " ";
        EXPECT_FALSE (a.reussie()) << ligne;
        EXPECT_NE (a.erreur.find (c.attendu), std::string::npos) << ligne << "-> " << a.erreur;
        EXPECT_EQ (a.erreur.find ('\n'), std::string::npos) << ligne;
    }
}

TEST (RenduArguments, NombresStricts)
{
    EXPECT_EQ (rendu::lireNombre ("3.5"), 3.5);
    EXPECT_EQ (rendu::lireNombre ("+2"), 2.0);
    EXPECT_EQ (rendu::lireNombre ("-0.25"), -0.25);
    EXPECT_EQ (rendu::lireNombre ("1e3"), 1000.0);
    EXPECT_EQ (rendu::lireNombre ("120,5"), 120.5); // the decimal comma, as --set takes it
    EXPECT_EQ (rendu::lireNombre ("-0,25"), -0.25);
    // Two separators, a lone comma and trailing letters are refused, as are forms strtod would
    // take: a leading space, hexadecimal, NaN and infinity. 1e999 overflows a double.
    for (const char* refuse : { "", " 1", "1,5,0", "1.5,0", ",", "+-1", "1e999", "NaN", "infinity", "0x1p3", "3.5s" })
        EXPECT_FALSE (rendu::lireNombre (refuse)) << refuse;
    EXPECT_EQ (rendu::lireEntier ("512"), 512);
    // 3000000000 is above the 32-bit maximum of 2147483647, and "5.0" is refused although its
    // value is whole.
    for (const char* refuse : { "", "5.0", "1e3", "3000000000", "12a" })
        EXPECT_FALSE (rendu::lireEntier (refuse)) << refuse;
}

// The synopsis names every option the help describes.
TEST (RenduArguments, SynopsisCompletDesOptions)
{
    const std::string aide = rendu::texteAide();
    // The first blank line separates the synopsis from the descriptions.
    const auto fin = aide.find ("\n\n");
    ASSERT_NE (fin, std::string::npos);
    const auto synopsis = aide.substr (0, fin);
    std::istringstream lignes (aide.substr (fin));
    std::string ligne;
    int vues = 0;
    while (std::getline (lignes, ligne))
    {
        // "  -o, --output SORTIE   …" or "  --tempo BPM   …": the short form if any, else the long one.
        if (ligne.rfind ("  -", 0) != 0)
            continue;
        std::istringstream mots (ligne);
        std::string court, longue;
        mots >> court;
        // "-o," announces a long form as the next word; "--tempo" has no comma, so longue stays
        // empty.
        if (court.back() == ',')
            court.pop_back(), mots >> longue;
        // A leading "[" or "| " is required, so a mention in running text does not count. An empty
        // name is rejected first because "[" alone would match.
        auto dedans = [&] (const std::string& o)
        { return ! o.empty() && (synopsis.find ("[" + o) != std::string::npos || synopsis.find ("| " + o) != std::string::npos); };
        ++vues;
        EXPECT_TRUE (dedans (court) || dedans (longue)) << court << " manque au synopsis";
    }
    // Guards against an empty pass: if the help layout changed and no line began with "  -", the
    // loop would have checked nothing.
    EXPECT_GT (vues, 20);
}
