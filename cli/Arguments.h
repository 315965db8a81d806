#pragma once

// Command-line parsing of nimbra-render. Pure: no file system, no JUCE, no globals, so
// it can be driven by a fuzzer or a table of cases. Checking parameter IDs and values
// needs the processor's parameter tree and happens in the renderer.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rendu
{
struct Options
{
    std::vector<std::string> entrees;   // audio files to process; none: the built-in demo
    std::optional<std::string> sortie;  // -o (one input only); absent: the default name
    std::optional<std::string> dossier; // -d: folder of the outputs; absent: beside each input
    std::optional<int> taches;          // --jobs: files rendered at once (default: the cores)
    std::optional<std::string> format;  // --format wav|flac|aiff|caf; absent: from the output's name
    std::optional<int> bits;            // --bits 16|24|32; absent: 32-bit float
    std::optional<std::string> reponse; // --ir: the wet impulse response written as a WAV
    std::optional<std::string> courbes; // --plot: its decay curves drawn as a PNG
    std::vector<std::pair<std::string, std::string>> reglages; // --set ID=VALUE, in order
    std::optional<double> tempo;                               // --tempo BPM; absent: the play head reports none
    std::optional<int> bloc;                                   // --block: host block size (512 when absent)
    bool sansQueue = false;                                    // --no-tail
    bool contourne = false;                                    // --bypass
    bool stereo = false; // --stereo: a mono input goes through the stereo layout (same signal on both inputs)
    std::optional<std::string> etatEntree; // --state-in
    std::optional<std::string> etatSortie; // --state-out
    std::optional<std::string> prereglage; // --preset NAME: a factory or user preset, before --state-in and --set
    std::optional<std::string> enregistrerPrereglage; // --save-preset NAME: the settings kept as a user preset
    bool listerPrereglages = false;                   // --list-presets
    bool listerParametres = false;                    // --list-params
    bool json = false;                                // --json
    bool forcer = false;                              // --force
    bool silencieux = false;                          // --quiet
    bool aide = false;                                // --help
    bool version = false;                             // --version
    bool autoReglage = false;                         // --auto: Auto listens to the input and sets the reverb first
    std::optional<std::string> piste;                 // --track NAME: the host's track name (with --auto)
    bool simulation = false;                          // --dry-run: with --auto, print the result and render nothing
    bool lien = false;                                // --link: join the local analyser during the render

    int blocHote() const { return bloc.value_or (512); }
    // "-" as the input reads standard input; "-o -" writes the audio to standard output.
    bool entreeStandard() const { return std::find (entrees.begin(), entrees.end(), "-") != entrees.end(); }
    bool sortieStandard() const { return sortie && *sortie == "-"; }
    bool enLot() const { return entrees.size() > 1; }
};

// Either the options, or a one-line message naming what is wrong with the command line.
struct Analyse
{
    std::optional<Options> options;
    std::string erreur;

    bool reussie() const { return options.has_value(); }
};

Analyse analyserArguments (int argc, const char* const* argv);

// A decimal number, the whole text and nothing else ("3.5", "-2", "1e3"); no hex, no
// infinities, no NaN, no surrounding spaces.
std::optional<double> lireNombre (std::string_view texte);

// A whole decimal number in int range, the whole text and nothing else.
std::optional<long long> lireEntier (std::string_view texte);

// Allowed host tempo, both bounds excluded (the processor ignores anything else).
constexpr double TEMPO_MIN = 1.0;
constexpr double TEMPO_MAX = 1000.0;

// Allowed number of parallel renders.
constexpr int TACHES_MAX = 256;

// Allowed host block sizes.
constexpr int BLOC_MIN = 1;
constexpr int BLOC_MAX = 65536;

// The usage text printed by --help.
const char* texteAide();
} // namespace rendu
