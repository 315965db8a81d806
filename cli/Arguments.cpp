/*
 * Turns argv into an Options value or a single French error message, and holds the usage text.
 * analyserArguments walks the arguments once, looks options up in a table and calls the handler
 * found there, which validates the value and stores it in the Options being built. The rules that
 * involve several options run after the walk, so they do not depend on the order of typing. The
 * first error ends the parse, and the caller receives the Options only when both stages succeed.
 */
#include "Arguments.h"
#include "Sorties.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace rendu
{
namespace
{
// A value quoted in a message, cut after 80 characters.
std::string cite (std::string_view s)
{
    return "« " + chemins::abrege (s) + " »";
}

// One option of the command line. A handler returns an error message, or nothing.
struct Definition
{
    const char* nom;   // long form, "--tempo"
    const char* court; // short form ("-o") or nullptr
    // True: the value comes after '=' or from the next argument. False: the option is a flag, and
    // a value attached with '=' is refused.
    bool avecValeur;
    // A plain function pointer, so the lambdas in the table cannot capture anything: what they
    // change is reached through the Options argument. The view may point into argv, so a handler
    // copies what it keeps.
    std::optional<std::string> (*appliquer) (Options&, std::string_view valeur);
};

// Stores a first value and refuses a second, even an equal one: "--tempo 120 --tempo 120" is an
// error, where a plain assignment would let the last one win silently. nom is the fixed spelling
// used in the message, so a repeated --output is reported as -o.
template <typename T> std::optional<std::string> poserUneFois (std::optional<T>& champ, T valeur, const char* nom)
{
    if (champ.has_value())
        return std::string ("l'option ") + nom + " est donnée deux fois";
    champ = std::move (valeur);
    return std::nullopt;
}

// The empty test comes first, so "--output=" fails here and a path option that is set holds at
// least one character. A lone "-" passes unchanged; sortieStandard recognises it later.
std::optional<std::string> chemin (std::optional<std::string>& champ, std::string_view v, const char* nom)
{
    if (v.empty())
        return std::string ("chemin vide pour ") + nom;
    return poserUneFois (champ, std::string (v), nom);
}

// Names are unique, so the order of the entries does not change what is found. An option stored
// through poserUneFois may appear once, --set accumulates, and a flag may be repeated since its
// handler merely sets a bool to true again. A new option also needs its text in texteAide, which
// is written by hand.
const Definition DEFINITIONS[] = {
    { "--output", "-o", true, [] (Options& o, std::string_view v) { return chemin (o.sortie, v, "-o"); } },
    { "--set", nullptr, true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          // The first '=' splits, so a value may hold others: "a=b=c" gives "a" and "b=c". "=5" is
          // refused for its missing ID, while "mix=" passes with an empty value, because IDs and
          // values are checked later. The form "--set=mix=50" also works, as the main loop removes
          // just the first '='.
          const auto egal = v.find ('=');
          if (egal == std::string_view::npos || egal == 0)
              return "--set attend ID=VALEUR (reçu " + cite (v) + ")";
          // Appended without looking for an earlier entry with the same ID, so duplicates are kept
          // in the order typed.
          o.reglages.emplace_back (std::string (v.substr (0, egal)), std::string (v.substr (egal + 1)));
          return std::nullopt;
      } },
    { "--tempo", nullptr, true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          const auto bpm = lireNombre (v);
          // Both bounds are strict: 1 and 1000 are refused, 1.5 and "120,5" are accepted. The
          // message spells the bounds out, so it has to change along with TEMPO_MIN and TEMPO_MAX.
          if (! bpm || ! (*bpm > TEMPO_MIN && *bpm < TEMPO_MAX))
              return "tempo invalide " + cite (v) + " : un nombre de BPM entre 1 et 1000, bornes exclues";
          return poserUneFois (o.tempo, *bpm, "--tempo");
      } },
    { "--block", nullptr, true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          const auto n = lireEntier (v);
          if (! n || *n < BLOC_MIN || *n > BLOC_MAX)
              return "taille de bloc invalide " + cite (v) + " : un entier de 1 à 65536";
          // The range test above makes this cast lossless. The bounds in the message are literals
          // and must follow BLOC_MIN and BLOC_MAX.
          return poserUneFois (o.bloc, (int) *n, "--block");
      } },
    { "--dir", "-d", true, [] (Options& o, std::string_view v) { return chemin (o.dossier, v, "-d"); } },
    { "--jobs", "-j", true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          const auto n = lireEntier (v);
          // 0 is an error, not a way to ask for the default: the default is expressed by leaving
          // the option out, which keeps taches empty. Here the message takes its upper bound from
          // the constant.
          if (! n || *n < 1 || *n > TACHES_MAX)
              return "nombre de tâches invalide " + cite (v) + " : un entier de 1 à " + std::to_string (TACHES_MAX);
          return poserUneFois (o.taches, (int) *n, "--jobs");
      } },
    { "--format", nullptr, true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          std::string f (v);
          // Lower case is what gets stored, so "FLAC" is accepted and later comparisons with
          // "flac" hold. The cast to unsigned char is required: std::tolower has undefined
          // behaviour for the negative values a plain char can take on accented bytes.
          for (auto& c : f)
              c = (char) std::tolower ((unsigned char) c);
          if (f != "wav" && f != "flac" && f != "aiff" && f != "caf")
              return "format inconnu " + cite (v) + " : wav, flac, aiff ou caf";
          return poserUneFois (o.format, f, "--format");
      } },
    { "--bits", nullptr, true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          const auto n = lireEntier (v);
          // A set of three values, not a range: 20 is refused although it lies between 16 and 24.
          if (! n || (*n != 16 && *n != 24 && *n != 32))
              return "profondeur invalide " + cite (v) + " : 16, 24 (entiers) ou 32 (flottants)";
          return poserUneFois (o.bits, (int) *n, "--bits");
      } },
    { "--ir", nullptr, true, [] (Options& o, std::string_view v) { return chemin (o.reponse, v, "--ir"); } },
    { "--plot", nullptr, true, [] (Options& o, std::string_view v) { return chemin (o.courbes, v, "--plot"); } },
    { "--no-tail", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.sansQueue = true;
          // The return type of this lambda is deduced, so the exact optional type has to be
          // returned. With std::nullopt it would be nullopt_t, and the lambda would no longer
          // convert to the function pointer in Definition. The other flags follow the same form.
          return std::optional<std::string>();
      } },
    { "--stereo", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.stereo = true;
          return std::optional<std::string>();
      } },
    { "--bypass", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.contourne = true;
          return std::optional<std::string>();
      } },
    { "--link", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.lien = true;
          return std::optional<std::string>();
      } },
    { "--state-in", nullptr, true,
      [] (Options& o, std::string_view v) { return chemin (o.etatEntree, v, "--state-in"); } },
    { "--state-out", nullptr, true,
      [] (Options& o, std::string_view v) { return chemin (o.etatSortie, v, "--state-out"); } },
    { "--preset", nullptr, true,
      [] (Options& o, std::string_view v) { return poserUneFois (o.prereglage, std::string (v), "--preset"); } },
    { "--save-preset", nullptr, true,
      [] (Options& o, std::string_view v) -> std::optional<std::string>
      {
          if (v.empty())
              return std::string ("nom vide pour --save-preset");
          return poserUneFois (o.enregistrerPrereglage, std::string (v), "--save-preset");
      } },
    { "--list-presets", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.listerPrereglages = true;
          return std::optional<std::string>();
      } },
    { "--list-params", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.listerParametres = true;
          return std::optional<std::string>();
      } },
    { "--json", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.json = true;
          return std::optional<std::string>();
      } },
    { "--force", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.forcer = true;
          return std::optional<std::string>();
      } },
    { "--quiet", "-q", false,
      [] (Options& o, std::string_view)
      {
          o.silencieux = true;
          return std::optional<std::string>();
      } },
    { "--help", "-h", false,
      [] (Options& o, std::string_view)
      {
          o.aide = true;
          return std::optional<std::string>();
      } },
    { "--version", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.version = true;
          return std::optional<std::string>();
      } },
    { "--auto", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.autoReglage = true;
          return std::optional<std::string>();
      } },
    { "--track", nullptr, true,
      [] (Options& o, std::string_view v) { return poserUneFois (o.piste, std::string (v), "--track"); } },
    { "--dry-run", nullptr, false,
      [] (Options& o, std::string_view)
      {
          o.simulation = true;
          return std::optional<std::string>();
      } },
};

// Options that only make sense together, or not together.
// Standard input and output: one input only, and an output named for it.
std::optional<std::string> verifierFlux (const Options& o)
{
    // entreeStandard finds "-" at any position, so "a.wav -" is refused, and so is "- -", which
    // would read the same stream twice.
    if (o.entreeStandard() && o.entrees.size() > 1)
        return std::string ("l'entrée standard (-) ne va qu'avec une seule entrée");
    // The default output name is built from the input's name, and a stream has none. -d does not
    // lift this requirement, since it gives a folder and no file name. Listing parameters and
    // --dry-run are exempt because they write no audio.
    if (o.entreeStandard() && ! o.sortie && ! o.listerParametres && ! o.simulation)
        return std::string ("l'entrée standard (-) demande -o SORTIE (ou -o - pour la sortie standard)");
    if (o.sortieStandard() && o.lien)
        return std::string ("-o - et --link s'excluent");
    return std::nullopt;
}

// Runs once, on the finished Options, and reports the first broken rule. The order therefore
// decides the message: two inputs with both -o and -d are told that -o needs a single input, not
// that -o and -d exclude each other.
std::optional<std::string> verifierEnsemble (const Options& o)
{
    // When both options are present without --auto, the message names --track.
    if (! o.autoReglage && (o.piste || o.simulation))
        return std::string ("l'option ") + (o.piste ? "--track" : "--dry-run") + " va avec --auto";
    if (o.enLot())
    {
        // Absent options leave a nullptr in the list, and the first non-null entry is the one
        // reported. In the message, option[1] is 'o' for "-o" alone, since the long names have '-'
        // there. Thus "a.wav b.wav -o x.wav" yields "(2 donnés)" followed by the hint about -d,
        // and --ir in its place yields no hint.
        for (const auto* option :
             { o.sortie ? "-o" : nullptr, o.etatSortie ? "--state-out" : nullptr, o.lien ? "--link" : nullptr,
               o.reponse ? "--ir" : nullptr, o.courbes ? "--plot" : nullptr,
               o.enregistrerPrereglage ? "--save-preset" : nullptr })
            if (option != nullptr)
                return std::string ("l'option ") + option + " ne va qu'avec un seul fichier d'entrée ("
                       + std::to_string (o.entrees.size()) + " donnés)"
                       + (option[1] == 'o' ? " : -d DOSSIER pour un lot" : "");
    }
    if (o.enLot() && o.listerParametres)
        return std::string ("l'option --list-params ne va qu'avec un seul fichier d'entrée");
    // A batch with -o has already returned above, so this concerns a single input or the built-in
    // demo.
    if (o.sortie && o.dossier)
        return std::string ("-o et -d s'excluent : -o nomme le fichier, -d le dossier");
    if (auto erreur = verifierFlux (o))
        return erreur;
    // Both options must be explicit for this test to apply. With "-o x.flac --bits 32", format is
    // still empty here, because the output's extension is not examined during parsing.
    if (o.format && o.bits && *o.format == "flac" && *o.bits == 32)
        return std::string ("le FLAC ne stocke que des entiers : --bits 16 ou 24");
    return std::nullopt;
}

// Exact, case-sensitive comparison: abbreviations such as "--out", grouped letters such as "-qh"
// and attached values such as "-j4" are not found. The result points into the static table, so it
// stays valid and must not be freed; nullptr means unknown.
const Definition* chercher (std::string_view nom)
{
    for (const auto& d : DEFINITIONS)
        if (nom == d.nom || (d.court != nullptr && nom == d.court))
            return &d;
    return nullptr;
}
} // namespace

std::optional<double> lireNombre (std::string_view texteBrut)
{
    // A decimal comma as French writes it ("120,5"): one comma, and no point beside it.
    std::string avecPoint (texteBrut);
    // "120,5" becomes "120.5". "1,234.5" and "1,2,3" keep their commas, so parsing stops at the
    // first one and the text is refused. A lone comma is taken as decimal even in "1,234", which
    // reads as 1.234.
    if (std::count (avecPoint.begin(), avecPoint.end(), ',') == 1 && avecPoint.find ('.') == std::string::npos)
        avecPoint[avecPoint.find (',')] = '.';
    // A view of the local copy, valid until this function returns; the two pointers below depend
    // on it as well.
    const std::string_view texte = avecPoint;
    // Must come before *debut is read, since an empty view has no first character.
    if (texte.empty())
        return std::nullopt;
    double v = 0.0;
    const auto* debut = texte.data();
    const auto* fin = texte.data() + texte.size();
    // from_chars refuses a leading '+'; accept it as people write it.
    if (*debut == '+' && texte.size() > 1 && debut[1] != '-')
        ++debut;
    // from_chars ignores the locale and does not skip leading spaces. The '+' of "+-5" was left in
    // place above, so that text is refused here instead of being read as -5.
    const auto [p, ec] = std::from_chars (debut, fin, v, std::chars_format::general);
    // Three separate refusals: ec catches text that is no number and overflow such as "1e999", p
    // != fin catches trailing text such as "120 BPM", and isfinite catches "inf" and "nan", which
    // from_chars accepts.
    if (ec != std::errc() || p != fin || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

std::optional<long long> lireEntier (std::string_view texte)
{
    if (texte.empty())
        return std::nullopt;
    long long v = 0;
    const auto* debut = texte.data();
    const auto* fin = texte.data() + texte.size();
    // Same rule as in lireNombre: "+5" reads as 5, while "+-5" keeps its '+' and fails.
    if (*debut == '+' && texte.size() > 1 && debut[1] != '-')
        ++debut;
    const auto [p, ec] = std::from_chars (debut, fin, v, 10);
    // Parsing in long long and then limiting to int lets callers cast the result without loss:
    // 3000000000 is parsed correctly, then refused. "12.0" stops at the point and fails on p !=
    // fin; the decimal comma is not accepted either.
    if (ec != std::errc() || p != fin || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return v;
}

// On return, either options is set and erreur is empty, or options is empty and erreur holds the
// message. The strings kept in Options are copies, so the result does not depend on argv staying
// alive.
Analyse analyserArguments (int argc, const char* const* argv)
{
    Analyse resultat;
    // Built apart from the result and moved in at the very end, so an error return cannot expose
    // half-filled options.
    Options o;
    bool finDesOptions = false;

    for (int i = 1; i < argc; ++i)
    {
        if (argv[i] == nullptr)
            break;
        const std::string_view arg (argv[i]);

        // Inputs are a lone "-", whatever does not start with '-', and everything after "--". The
        // empty argument enters this branch to be refused, and its test must precede arg[0].
        if (finDesOptions || arg.empty() || arg[0] != '-' || arg == "-")
        {
            if (arg.empty())
            {
                resultat.erreur = "nom de fichier d'entrée vide";
                return resultat;
            }
            o.entrees.emplace_back (arg);
            continue;
        }

        // Reached for the first "--" only; a second one is taken by the branch above as an input
        // with that name.
        if (arg == "--")
        {
            finDesOptions = true;
            continue;
        }

        // "--name=value" or "--name value"
        std::string_view nom = arg;
        // The optional separates "--tempo=", a value that is present but empty, from "--tempo",
        // which must still fetch one.
        std::optional<std::string_view> valeur;
        // Only long options are split at '='. "-o=x" is looked up whole and reported as unknown.
        if (arg.size() > 2 && arg[1] == '-')
        {
            const auto egal = arg.find ('=');
            if (egal != std::string_view::npos)
            {
                nom = arg.substr (0, egal);
                valeur = arg.substr (egal + 1);
            }
        }

        const auto* d = chercher (nom);
        if (d == nullptr)
        {
            resultat.erreur = "option inconnue " + cite (nom) + " (voir --help)";
            return resultat;
        }

        if (d->avecValeur && ! valeur.has_value())
        {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
            {
                resultat.erreur = std::string ("l'option ") + d->nom + " attend une valeur";
                return resultat;
            }
            // The next argument is taken as it stands, even with a leading dash: "-o -" depends on
            // this. It also means that "--output --force" names a file "--force". Advancing i
            // keeps the value from being parsed again as an argument.
            valeur = std::string_view (argv[++i]);
        }
        else if (! d->avecValeur && valeur.has_value())
        {
            resultat.erreur = std::string ("l'option ") + d->nom + " ne prend pas de valeur";
            return resultat;
        }

        // A flag receives an empty view, which its handler ignores.
        if (auto erreur = d->appliquer (o, valeur.value_or (std::string_view())))
        {
            resultat.erreur = std::move (*erreur);
            return resultat;
        }
    }

    // No option ends the loop early, --help included, so these rules apply to a command line that
    // asks for help too.
    if (auto erreur = verifierEnsemble (o))
    {
        resultat.erreur = std::move (*erreur);
        return resultat;
    }

    resultat.options = std::move (o);
    return resultat;
}

// Returns a string literal, so the caller has nothing to free. Defaults and limits such as 512 and
// 65536 are plain text here and must be kept in step with blocHote and the constants in the
// header.
const char* texteAide()
{
    return "Usage : nimbra-render [ENTREE...] [-o SORTIE | -d DOSSIER] [--set NOM=VALEUR]...\n"
           "                      [--auto [--track NOM] [--dry-run]] [--format wav|flac|aiff|caf]\n"
           "                      [--bits 16|24|32] [--jobs N] [--tempo BPM] [--block N] [--no-tail]\n"
           "                      [--stereo] [--bypass] [--state-in FICHIER] [--state-out FICHIER] [--preset NOM]\n"
           "                      [--save-preset NOM] [--list-presets] [--ir FICHIER.wav] [--plot FICHIER.png]\n"
           "                      [--list-params] [--json] [--force] [--quiet] [--link] [--help] [--version]\n"
           "\n"
           "Passe des fichiers audio (WAV, AIFF, FLAC, Ogg, CAF…, mono ou stéréo) dans la réverbération\n"
           "Nimbra et écrit chacun à la même fréquence, au même nombre de canaux et dans le même format\n"
           "(un FLAC 16 bits donne un FLAC 16 bits ; une entrée avec pertes, un WAV 32 bits flottants).\n"
           "Sans ENTREE, traite une démo intégrée (notes frappées et pincées, stéréo, 48 kHz).\n"
           "Plusieurs entrées forment un lot : mêmes réglages pour toutes (Auto écoute chacune), rendues\n"
           "en parallèle ; une entrée en échec n'arrête pas les autres.\n"
           "\n"
           "  -o, --output SORTIE   fichier écrit (défaut : NOM-nimbra.wav à côté de l'entrée,\n"
           "                        ou nimbra-demo.wav dans le dossier courant) ; une seule entrée ;\n"
           "                        -o - écrit un flux WAV (ou --format) sur la sortie standard, les\n"
           "                        messages allant alors sur l'erreur standard. ENTREE « - » lit\n"
           "                        l'entrée standard\n"
           "  -d, --dir DOSSIER     dossier des fichiers écrits (créé au besoin)\n"
           "  -j, --jobs N          fichiers rendus en même temps (défaut : un par cœur)\n"
           "  --set NOM=VALEUR      règle un paramètre, par son ID ou son nom, en toutes lettres :\n"
           "                        --set duree=3,5  --set \"Decay=3.5 s\"  --set \"mix=50 %\"\n"
           "                        --set aigus=9k  --set \"predelai=120 ms\"  --set synchro=1/16\n"
           "                        --set type=hall  --set toutwet=on (--list-params : les plages)\n"
           "  --auto                Auto écoute l'entrée, lue en boucle comme une sélection (six\n"
           "                        secondes audibles, 25 s de lecture au plus), et règle la\n"
           "                        réverbération ; les --set passent ensuite par-dessus\n"
           "  --track NOM           nom de piste donné par l'hôte, pour reconnaître l'instrument\n"
           "  --dry-run             avec --auto : affiche le résultat sans rien écrire\n"
           "  --format F            wav, flac, aiff ou caf (défaut : selon le nom de SORTIE, sinon celui\n"
           "                        de l'entrée, sinon wav)\n"
           "  --bits N              16 ou 24 (entiers ; 16 avec dither TPDF) ou 32 (flottants) ; défaut :\n"
           "                        celui de l'entrée, sinon 32 (24 en FLAC)\n"
           "  --tempo BPM           tempo annoncé par la tête de lecture (défaut : aucun ; la synchro\n"
           "                        du pré-délai compte alors 120 BPM)\n"
           "  --block N             taille des blocs de l'hôte, 1 à 65536 (défaut : 512)\n"
           "  --no-tail             garde la longueur de l'entrée (sans queue de réverbération)\n"
           "  --stereo              une entrée mono passe en stéréo (le même signal sur les deux\n"
           "                        entrées), pour que Width et l'espace stéréo s'appliquent ; le\n"
           "                        résumé le dit (« mono rendu en stéréo »)\n"
           "  --bypass              traite par le rappel « contourné » de l'hôte\n"
           "  --state-in FICHIER    restaure un état enregistré avant le traitement : un fichier de\n"
           "                        --state-out, ou la chaîne d'état qu'enregistre un hôte LV2 (seule,\n"
           "                        dans son state.ttl, ou le dossier de l'état)\n"
           "  --state-out FICHIER   enregistre l'état après le traitement\n"
           "  --preset NOM          part d'un préréglage, d'usine ou personnel (avant --state-in et --set) ;\n"
           "                        il laisse 100 % Wet comme il est\n"
           "  --save-preset NOM     garde les réglages (après --preset, --state-in, --set et --auto) comme\n"
           "                        préréglage personnel, dans $XDG_DATA_HOME/Nimbra (défaut :\n"
           "                        ~/.local/share/Nimbra) ; sans ENTREE, ne rend rien ; --force remplace\n"
           "                        un préréglage personnel du même nom\n"
           "  --list-presets        liste les préréglages d'usine puis personnels et s'arrête\n"
           "  --ir FICHIER.wav      écrit la réponse impulsionnelle des réglages (100 % wet, stéréo)\n"
           "  --plot FICHIER.png    dessine sa décroissance par octave (125 Hz à 8 kHz) avec le RT60\n"
           "                        de chaque bande ; sans ENTREE, seules ces images sont écrites\n"
           "  --list-params         liste les paramètres (ID, nom, plage, défaut, valeur) et s'arrête\n"
           "  --json                JSON sur la sortie standard (un tableau pour un lot)\n"
           "  --force               remplace les fichiers de sortie et le préréglage existants\n"
           "  -q, --quiet           n'affiche rien en cas de succès\n"
           "  --link                rejoint l'analyseur local pendant le rendu, comme dans un hôte\n"
           "                        (sans cette option, aucune connexion n'est tentée) ; une seule entrée ;\n"
           "                        le rendu attend que l'analyseur réponde, 2,5 s au plus, et le dit\n"
           "  -h, --help            affiche cette aide\n"
           "  --version             affiche la version\n";
}
} // namespace rendu
