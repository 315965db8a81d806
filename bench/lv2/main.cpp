// banc_lv2: plays a WAV file through an LV2 plug-in and times its run() alone;
// or holds a session of many idle instances and measures what they cost.
//
//   banc_lv2 URI ENTREE.wav [--bloc N] [--passages P] [--secondes S] [--set CLE=VALEUR]...
//            [--sortie SORTIE.wav] [--automatiser CLE=A:B[,CLE=A:B]... [--tous N] [--chauffe B]
//            [--temps TEMPS.txt]]
//   banc_lv2 --session URI [--instances N] [--secondes S] [--set CLE=VALEUR]... [--entree ENTREE.wav]
//   banc_lv2 --parametres URI
//
// CLE is a control port symbol or a parameter (patch:writable) named by its URI or
// the end of it; JUCE's LV2 plug-ins take their parameters as patch:Set messages,
// in plain (not normalised) values. Under callgrind, --toggle-collect='banc::lancer*'
// counts the plug-in's run() and nothing else.
//
// --automatiser switches each named setting between A and B every N blocks (--tous,
// default 10; A from the start, B from block N on, and so on) and times every block
// apart: per pass, the median block, the 99th percentile and the worst, the first B
// blocks of each pass left out (--chauffe, default 100: caches and first allocations).
// The resultat line gives the median over the passes of each, and of each pass's
// worst / median; and, over three passes or more, pire_stable: the worst of the blocks'
// fastest times over the passes, over their median. A block slowed by the machine
// (an interrupt, a switch to another process that emptied the caches) is seldom slowed
// in every pass; one slowed by the plug-in's own work at that point of the file is.
// --temps writes every block's time, one "pass block ns" line each.

#include "Hote.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Options
{
    std::string uri, entree, sortie, temps;
    int bloc = 256;
    int passages = 5;
    double secondes = 0.0; // 0: the whole file (measure) or 10 s (session)
    int instances = 64;
    bool session = false, lister = false;
    std::vector<banc::Reglage> reglages;
    // --automatiser: a setting and its two values.
    struct Alternance
    {
        std::string cle;
        float a = 0.0f, b = 0.0f;
    };
    std::vector<Alternance> alternances;
    int tous = 10, chauffe = 100;
};

[[noreturn]] void usage (const std::string& erreur)
{
    if (! erreur.empty())
        std::cerr << "banc_lv2 : " << erreur << "\n";
    std::cerr << "Usage : banc_lv2 URI ENTREE.wav [--bloc N] [--passages P] [--secondes S]\n"
                 "                 [--set CLE=VALEUR]... [--sortie SORTIE.wav]\n"
                 "                 [--automatiser CLE=A:B[,CLE=A:B]... [--tous N] [--chauffe B] [--temps TEMPS.txt]]\n"
                 "        banc_lv2 --session URI [--instances N] [--secondes S] [--set CLE=VALEUR]...\n"
                 "                 [--entree ENTREE.wav]\n"
                 "        banc_lv2 --parametres URI\n";
    std::exit (2);
}

double nombre (const std::string& texte, const char* option)
{
    char* fin = nullptr;
    const double v = std::strtod (texte.c_str(), &fin);
    // The whole text must be a number: "12x" stops at the x and is refused. strtod also accepts
    // "nan" and "inf", which the finiteness test turns away. Callers that need an integer then
    // truncate, so "256.9" becomes 256.
    if (texte.empty() || *fin != '\0' || ! std::isfinite (v))
        usage (std::string (option) + " attend un nombre (reçu « " + texte + " »)");
    return v;
}

// CLE=A:B[,CLE=A:B]...
void lireAlternances (const std::string& texte, std::vector<Options::Alternance>& alternances)
{
    std::istringstream liste (texte);
    std::string v;
    while (std::getline (liste, v, ','))
    {
        const auto egal = v.find ('=');
        const auto deux = v.find (':', egal == std::string::npos ? 0 : egal);
        if (egal == std::string::npos || egal == 0 || deux == std::string::npos)
            usage ("--automatiser attend CLE=A:B (reçu « " + v + " »)");
        alternances.push_back ({ v.substr (0, egal),
                                 (float) nombre (v.substr (egal + 1, deux - egal - 1), "--automatiser"),
                                 (float) nombre (v.substr (deux + 1), "--automatiser") });
    }
}

Options lire (int argc, char** argv)
{
    Options o;
    std::vector<std::string> libres;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto valeur = [&]() -> std::string
        {
            if (i + 1 >= argc)
                usage (a + " attend une valeur");
            return argv[++i];
        };
        if (a == "--session")
            o.session = true;
        else if (a == "--parametres")
            o.lister = true;
        else if (a == "--bloc")
            o.bloc = (int) nombre (valeur(), "--bloc");
        else if (a == "--passages")
            o.passages = (int) nombre (valeur(), "--passages");
        else if (a == "--secondes")
            o.secondes = nombre (valeur(), "--secondes");
        else if (a == "--instances")
            o.instances = (int) nombre (valeur(), "--instances");
        else if (a == "--entree")
            o.entree = valeur();
        else if (a == "--sortie")
            o.sortie = valeur();
        else if (a == "--temps")
            o.temps = valeur();
        else if (a == "--set")
        {
            const auto v = valeur();
            const auto egal = v.find ('=');
            if (egal == std::string::npos || egal == 0)
                usage ("--set attend CLE=VALEUR (reçu « " + v + " »)");
            o.reglages.push_back ({ v.substr (0, egal), (float) nombre (v.substr (egal + 1), "--set") });
        }
        else if (a == "--automatiser")
            lireAlternances (valeur(), o.alternances);
        else if (a == "--tous")
            o.tous = (int) nombre (valeur(), "--tous");
        else if (a == "--chauffe")
            o.chauffe = (int) nombre (valeur(), "--chauffe");
        else if (a == "-h" || a == "--help")
            usage ("");
        else if (! a.empty() && a[0] == '-')
            usage ("option inconnue « " + a + " »");
        else
            libres.push_back (a);
    }
    if (libres.empty())
        usage ("URI du greffon manquante");
    o.uri = libres[0];
    if (! o.session && ! o.lister)
    {
        if (libres.size() != 2)
            usage ("il faut un greffon et un fichier WAV");
        o.entree = libres[1];
    }
    else if (libres.size() != 1)
        usage ("un seul greffon attendu");
    if (o.bloc < 1 || o.bloc > 8192 || o.passages < 1 || o.instances < 1 || o.secondes < 0.0 || o.tous < 1
        || o.chauffe < 0)
        usage ("--bloc 1..8192, --passages, --instances et --tous au moins 1, --secondes et --chauffe positifs");
    return o;
}

// A stereo file in memory, two planar channels.
struct Audio
{
    double frequence = 48000.0;
    std::vector<float> canaux[2];
    // Both channels have the same length, so the first one speaks for both.
    size_t images() const { return canaux[0].size(); }
};

Audio charger (const std::string& chemin)
{
    SF_INFO info {};
    SNDFILE* f = sf_open (chemin.c_str(), SFM_READ, &info);
    if (f == nullptr)
        throw std::runtime_error ("lecture impossible de « " + chemin + " » : " + sf_strerror (nullptr));
    std::vector<float> entrelace ((size_t) info.frames * (size_t) info.channels);
    // The count actually read may be lower than the header claims; the channels are sized from it,
    // not from info.frames.
    const auto lu = sf_readf_float (f, entrelace.data(), info.frames);
    sf_close (f);
    Audio a;
    a.frequence = info.samplerate;
    for (int c = 0; c < 2; ++c)
    {
        a.canaux[c].resize ((size_t) lu);
        // A mono file feeds both channels from source 0, and channels beyond the second are
        // ignored. In a stereo file, frame 3 of the right channel is read at 3 * 2 + 1 = 7.
        const int source = std::min (c, info.channels - 1);
        for (sf_count_t i = 0; i < lu; ++i)
            a.canaux[c][(size_t) i] = entrelace[(size_t) i * (size_t) info.channels + (size_t) source];
    }
    if (lu <= 0)
        throw std::runtime_error ("« " + chemin + " » ne contient aucun échantillon");
    return a;
}

void ecrire (const std::string& chemin, const Audio& a)
{
    SF_INFO info {};
    info.samplerate = (int) a.frequence;
    info.channels = 2;
    // Float samples keep output above full scale unclipped.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open (chemin.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        throw std::runtime_error ("écriture impossible de « " + chemin + " »");
    std::vector<float> entrelace (a.images() * 2);
    for (size_t i = 0; i < a.images(); ++i)
        for (int c = 0; c < 2; ++c)
            entrelace[i * 2 + (size_t) c] = a.canaux[c][i];
    sf_writef_float (f, entrelace.data(), (sf_count_t) a.images());
    sf_close (f);
}

// CPU time of the calling thread, in nanoseconds. Thread time rather than wall
// time: on a shared machine the measuring thread is often preempted, and the
// time it spends waiting for a core is not the plug-in's cost.
double nsFil()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

// What two back-to-back readings of nsFil() add to a measured interval.
double surcoutLecture()
{
    // The middle of 501 sorted readings (index 250) is used rather than the mean, so a few
    // interrupted readings do not shift it.
    std::vector<double> v;
    for (int i = 0; i < 501; ++i)
    {
        const double t0 = nsFil();
        v.push_back (nsFil() - t0);
    }
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Settings switched between two values every `tous` blocks while playing.
struct Automation
{
    std::vector<int> reglages; // Instance::reglable()'s handles
    std::vector<Options::Alternance> valeurs;
    int tous = 10;
    std::vector<double>* parBloc = nullptr; // each block's nanoseconds in run()
};

// Plays frames [debut, debut + n) of the audio through the instance; returns the
// nanoseconds spent in run(), the output going to `sortie` when given.
double jouer (banc::Instance& inst, const Audio& a, size_t debut, size_t n, int bloc, Audio* sortie,
              Automation* automation = nullptr)
{
    static const double surcout = surcoutLecture();
    std::vector<float> g ((size_t) bloc), d ((size_t) bloc);
    float* sorties[2] = { g.data(), d.data() };
    double ns = 0.0;
    long numero = 0;
    for (size_t i = debut; i < debut + n; i += (size_t) bloc, ++numero)
    {
        const int m = (int) std::min ((size_t) bloc, debut + n - i);
        const float* entrees[2] = { a.canaux[0].data() + i, a.canaux[1].data() + i };
        if (automation != nullptr && numero > 0 && numero % automation->tous == 0)
        {
            const bool versB = (numero / automation->tous) % 2 == 1;
            for (size_t k = 0; k < automation->reglages.size(); ++k)
                inst.changer (automation->reglages[k], versB ? automation->valeurs[k].b : automation->valeurs[k].a);
        }
        inst.entrer (entrees, m);
        const double t0 = nsFil();
        inst.executer (m);
        const double duree = nsFil() - t0 - surcout;
        ns += duree;
        if (automation != nullptr && automation->parBloc != nullptr)
            automation->parBloc->push_back (duree);
        inst.sortir (sorties, m);
        if (sortie != nullptr)
            for (int c = 0; c < 2; ++c)
                std::copy (sorties[c], sorties[c] + m, sortie->canaux[c].begin() + (long) (i - debut));
    }
    return ns;
}

// Takes a copy because it sorts. With an even count it averages the two middle values: 1, 2, 3, 10
// gives 2.5. The list must not be empty, which holds because at least one pass is required.
double mediane (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The value below which a fraction q of v lies (nearest rank).
double quantile (std::vector<double> v, double q)
{
    std::sort (v.begin(), v.end());
    const auto rang = (size_t) std::ceil (q * (double) v.size());
    return v[std::clamp<size_t> (rang, 1, v.size()) - 1];
}

// The blocks' times of the passes under automation.
struct Statistiques
{
    // Per pass: the median block, its 99th percentile, the worst, worst / median (µs).
    std::vector<double> medianes, p99s, pires, rapports;
    // Each block's fastest time over the passes so far.
    std::vector<double> plusRapides;

    // One pass's block times (ns), its first `chauffe` blocks left out.
    void ajouter (const std::vector<double>& parBloc, int chauffe)
    {
        if (parBloc.size() <= (size_t) chauffe)
            throw std::runtime_error ("pas de bloc mesuré après la chauffe (--chauffe trop grand)");
        const std::vector<double> mesures (parBloc.begin() + chauffe, parBloc.end());
        if (plusRapides.empty())
            plusRapides = mesures;
        for (size_t b = 0; b < mesures.size(); ++b)
            plusRapides[b] = std::min (plusRapides[b], mesures[b]);
        medianes.push_back (mediane (mesures) / 1000.0);
        p99s.push_back (quantile (mesures, 0.99) / 1000.0);
        pires.push_back (*std::max_element (mesures.begin(), mesures.end()) / 1000.0);
        rapports.push_back (pires.back() / medianes.back());
    }

    // The worst of the fastest times over their median, from three passes on (else 0).
    double pireStable() const
    {
        return medianes.size() >= 3 ? *std::max_element (plusRapides.begin(), plusRapides.end()) / mediane (plusRapides)
                                    : 0.0;
    }
};

std::string nomDuGreffon (const LilvPlugin* p)
{
    LilvNode* n = lilv_plugin_get_name (p);
    // The text is copied before the node that owns it is freed.
    std::string s = n != nullptr ? lilv_node_as_string (n) : "?";
    lilv_node_free (n);
    return s;
}

int mesurer (const Options& o, banc::Monde& monde, const LilvPlugin* plugin)
{
    const Audio a = charger (o.entree);
    const size_t images = o.secondes > 0.0 ? std::min (a.images(), (size_t) (o.secondes * a.frequence)) : a.images();
    banc::Instance inst (monde, plugin, a.frequence, o.bloc, o.reglages);

    // Each setting starts at its first value, before the first block.
    Automation automation;
    automation.tous = o.tous;
    automation.valeurs = o.alternances;
    for (const auto& alt : o.alternances)
    {
        automation.reglages.push_back (inst.reglable (plugin, alt.cle));
        inst.changer (automation.reglages.back(), alt.a);
    }
    const bool automatise = ! o.alternances.empty();
    Statistiques stats;
    std::vector<double> parBloc;
    parBloc.reserve (images / (size_t) o.bloc + 1);
    automation.parBloc = &parBloc;

    std::ofstream fichierTemps;
    if (! o.temps.empty())
    {
        fichierTemps.open (o.temps);
        if (! fichierTemps)
            throw std::runtime_error ("écriture impossible de « " + o.temps + " »");
    }

    Audio sortie;
    sortie.frequence = a.frequence;
    for (auto& c : sortie.canaux)
        c.assign (images, 0.0f);

    std::vector<double> parImage;
    parImage.reserve ((size_t) std::max (o.passages, 0));
    for (int p = 0; p < o.passages; ++p)
    {
        parBloc.clear();
        parImage.push_back (
            jouer (inst, a, 0, images, o.bloc, p == 0 ? &sortie : nullptr, automatise ? &automation : nullptr)
            / (double) images);
        if (automatise)
            stats.ajouter (parBloc, o.chauffe);
        for (size_t b = 0; fichierTemps.is_open() && b < parBloc.size(); ++b)
            fichierTemps << p << ' ' << b << ' ' << (long) parBloc[b] << '\n';
    }

    double energie = 0.0;
    for (auto& c : sortie.canaux)
        for (float x : c)
            energie += (double) x * x;
    const double rms = std::sqrt (energie / (2.0 * (double) images));
    if (! o.sortie.empty())
        ecrire (o.sortie, sortie);

    std::printf ("%s : %zu images stéréo à %.0f Hz, blocs de %d, sortie %.1f dBFS RMS\n", nomDuGreffon (plugin).c_str(),
                 images, a.frequence, o.bloc, rms > 0.0 ? 20.0 * std::log10 (rms) : -999.0);
    std::printf ("  passages (ns par image) :");
    for (double x : parImage)
        std::printf (" %.1f", x);
    if (automatise)
    {
        std::printf ("\n  automatisation tous les %d blocs, %d blocs de chauffe ; par passage, pire ÷ médiane :",
                     o.tous, o.chauffe);
        for (double x : stats.rapports)
            std::printf (" %.2f", x);
        std::printf ("\nresultat images=%zu ns_par_image=%.1f mediane_us=%.2f p99_us=%.2f pire_us=%.2f "
                     "pire_sur_mediane=%.3f pire_stable=%.3f\n",
                     images, mediane (parImage), mediane (stats.medianes), mediane (stats.p99s), mediane (stats.pires),
                     mediane (stats.rapports), stats.pireStable());
    }
    else
        std::printf ("\nresultat images=%zu ns_par_image=%.1f\n", images, mediane (parImage));
    return std::isfinite (rms) ? 0 : 1;
}

//------------------------------------------------------------------------------ session
long lireEntier (const std::string& chemin, const std::string& cle)
{
    std::ifstream f (chemin);
    std::string ligne;
    while (std::getline (f, ligne))
        if (ligne.compare (0, cle.size(), cle) == 0)
            return std::strtol (ligne.c_str() + cle.size(), nullptr, 10);
    return 0;
}

long rssKio()
{
    return lireEntier ("/proc/self/status", "VmRSS:");
}

// user + system clock ticks of the whole process, threads that ended included.
long long ticksProcessus()
{
    std::ifstream f ("/proc/self/stat");
    std::string texte ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    // The second field is the process name in parentheses and may itself hold spaces or
    // parentheses, so reading resumes after the last one. The next field is then number 3, where
    // the loop's count begins.
    std::istringstream apres (texte.substr (texte.rfind (')') + 2));
    std::string champ;
    long long utime = 0, stime = 0;
    for (int i = 3; apres >> champ; ++i)
    {
        // In /proc/self/stat, field 14 is user time and field 15 system time, both in clock ticks.
        if (i == 14)
            utime = std::atoll (champ.c_str());
        if (i == 15)
        {
            stime = std::atoll (champ.c_str());
            break;
        }
    }
    return utime + stime;
}

// Per thread name: nanoseconds on the CPU and context switches (wake-ups).
struct Fil
{
    long long ns = 0, reveils = 0;
    int nombre = 0;
};

// Threads that share a name are added together in one entry, with nombre telling how many there
// are.
std::map<std::string, Fil> fils()
{
    std::map<std::string, Fil> r;
    DIR* d = opendir ("/proc/self/task");
    if (d == nullptr)
        return r;
    while (auto* e = readdir (d))
    {
        // Skips "." and ".."; the other entries are thread numbers.
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string ("/proc/self/task/") + e->d_name;
        std::string nom;
        std::getline (std::ifstream (base + "/comm") >> std::ws, nom);
        long long ns = 0;
        // The first number in schedstat is the time spent on the CPU, in nanoseconds. If the
        // thread has ended meanwhile the read fails and ns stays 0.
        std::ifstream (base + "/schedstat") >> ns;
        auto& f = r[nom];
        f.ns += ns;
        f.reveils += lireEntier (base + "/status", "voluntary_ctxt_switches:")
                     + lireEntier (base + "/status", "nonvoluntary_ctxt_switches:");
        ++f.nombre;
    }
    closedir (d);
    return r;
}

// A short music-like stretch when no file is given: decaying noise bursts.
Audio extraitParDefaut (double frequence)
{
    Audio a;
    a.frequence = frequence;
    const size_t n = (size_t) (0.5 * frequence);
    // A fixed seed gives the same signal on every run.
    uint32_t graine = 12345;
    for (auto& c : a.canaux)
        c.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned overflow wraps modulo 2^32 by definition, and the generator relies on it.
        graine = graine * 1664525u + 1013904223u;
        // Dividing by 2^32 maps the state to 0..1, then to -1..1.
        const float bruit = (float) ((double) graine / 4294967296.0 * 2.0 - 1.0);
        // The envelope restarts every 0.125 s: at 48 kHz that is every 6000 frames with a decay
        // constant of 960, so four bursts fit in the half second.
        const float env = std::exp (-(float) (i % (size_t) (0.125 * frequence)) / (float) (0.02 * frequence));
        a.canaux[0][i] = a.canaux[1][i] = 0.3f * bruit * env;
    }
    return a;
}

int session (const Options& o, banc::Monde& monde, const LilvPlugin* plugin)
{
    const Audio a = o.entree.empty() ? extraitParDefaut (48000.0) : charger (o.entree);
    // Plays at most half a second, or the whole file if it is shorter.
    const size_t extrait = std::min (a.images(), (size_t) (0.5 * a.frequence));
    const double secondes = o.secondes > 0.0 ? o.secondes : 10.0;

    // Memory is read before the first instance, after it and after the last. The first difference
    // includes what is loaded only once, such as the plug-in's library; the second shows what each
    // further instance adds.
    const long rssAvant = rssKio();
    std::vector<std::unique_ptr<banc::Instance>> instances;
    long rssUne = 0;
    // Each instance is created, activated and plays half a second, as in a
    // session that was just played and stopped; then nothing calls run().
    for (int i = 0; i < o.instances; ++i)
    {
        // The vector keeps every instance alive until the function returns, so all of them are
        // present during the idle measurement.
        instances.push_back (std::make_unique<banc::Instance> (monde, plugin, a.frequence, o.bloc, o.reglages));
        jouer (*instances.back(), a, 0, extrait, o.bloc, nullptr);
        if (i == 0)
            rssUne = rssKio();
    }
    const long rssToutes = rssKio();

    std::this_thread::sleep_for (std::chrono::seconds (2)); // past the last audible second
    const auto fils0 = fils();
    const long long ticks0 = ticksProcessus();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (secondes));
    const long long ticks1 = ticksProcessus();
    // The elapsed time is measured, not assumed, because a sleep may last longer than asked.
    const double duree = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    const auto fils1 = fils();

    // Ticks over ticks per second give CPU seconds. With 100 ticks per second, 50 ticks in 10 s
    // make 5 %. Several busy cores can take the figure above 100.
    const double cpu = (double) (ticks1 - ticks0) / (double) sysconf (_SC_CLK_TCK) / duree * 100.0;
    int nbFils = 0;
    long long reveils = 0;
    for (auto& [nom, f] : fils1)
    {
        nbFils += f.nombre;
        const auto avant = fils0.find (nom);
        // A thread name absent from the first snapshot appeared during the wait, so its whole
        // count is taken.
        reveils += f.reveils - (avant != fils0.end() ? avant->second.reveils : 0);
    }

    std::printf ("%d instances de %s, transport arrêté, %.1f s mesurées\n", o.instances, nomDuGreffon (plugin).c_str(),
                 duree);
    std::printf ("  processeur : %.2f %% d'un cœur pour l'ensemble (tous les fils du processus)\n", cpu);
    std::printf ("  fils : %d, %.0f réveils par seconde\n", nbFils, (double) reveils / duree);
    // VmRSS is in KiB, so dividing by 1024 gives Mio. The increase after the first instance is
    // shared among the others, 63 for a session of 64; a single instance prints 0 to avoid
    // dividing by zero.
    std::printf ("  mémoire : %.1f Mio pour la première instance, %.2f Mio par instance supplémentaire\n",
                 (double) (rssUne - rssAvant) / 1024.0,
                 o.instances > 1 ? (double) (rssToutes - rssUne) / 1024.0 / (o.instances - 1) : 0.0);
    std::printf ("  par nom de fil (nombre, %% d'un cœur, réveils par seconde) :\n");
    for (auto& [nom, f] : fils1)
    {
        const auto avant = fils0.find (nom);
        const long long ns = f.ns - (avant != fils0.end() ? avant->second.ns : 0);
        const long long rev = f.reveils - (avant != fils0.end() ? avant->second.reveils : 0);
        std::printf ("    %-20s %3d  %6.3f %%  %7.1f\n", nom.c_str(), f.nombre, (double) ns / 1e9 / duree * 100.0,
                     (double) rev / duree);
    }
    std::printf ("resultat instances=%d cpu_pourcent=%.2f fils=%d reveils_par_seconde=%.0f mio_par_instance=%.2f\n",
                 o.instances, cpu, nbFils, (double) reveils / duree,
                 o.instances > 1 ? (double) (rssToutes - rssUne) / 1024.0 / (o.instances - 1) : 0.0);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Outside the try block, since bad arguments end the process inside usage rather than throw.
    const Options o = lire (argc, argv);
    try
    {
        // Declared before the calls that create instances, so it is destroyed after them; they
        // keep a reference to it and to its URID table.
        banc::Monde monde;
        const LilvPlugin* plugin = monde.trouver (o.uri);
        if (plugin == nullptr)
            throw std::runtime_error ("greffon LV2 introuvable : " + o.uri + " (voir LV2_PATH)");
        // Listing takes priority: with both --parametres and --session, only the parameters are
        // printed.
        if (o.lister)
        {
            for (const auto& uri : banc::parametres (monde, plugin))
                std::printf ("%s\n", uri.c_str());
            return 0;
        }
        return o.session ? session (o, monde, plugin) : mesurer (o, monde, plugin);
    }
    catch (const std::exception& e)
    {
        std::cerr << "banc_lv2 : " << e.what() << "\n";
        return 1;
    }
}
