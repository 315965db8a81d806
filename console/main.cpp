// nimbra-console: every Nimbra instance of the session on one local page. Listens for
// the plug-ins on the link's port range and serves the page and its API on
// 127.0.0.1; the first line written is the page's address with its access token.

#include "console/Http.h"
#include "console/Lien.h"
#include "console/Registre.h"

#include <atomic>
#include <csignal>
#include <iostream>

#include <sys/resource.h>

namespace
{
// Set by the signal handler and read by the wait loop in main. The handler does nothing but store
// this flag, so the real shutdown runs in normal code, where locks and allocation are allowed.
std::atomic<bool> arret { false };

void surSignal (int)
{
    arret = true;
}

void aide()
{
    std::cout << "usage : nimbra-console [--port N] [--http N] [--duree S] [--version]\n"
                 "  --port N   écoute les plug-ins sur 127.0.0.1:N (par défaut : le premier port libre de la\n"
                 "             plage qu'ils parcourent, 47860..47865 ou ORVANEL_PORT_ESSAI..+5)\n"
                 "  --http N   sert la page sur http://127.0.0.1:N/ (par défaut 47870 ; 0 : un port libre)\n"
                 "  --duree S  s'arrête après S secondes\n"
                 "La première ligne affichée est l'adresse de la page avec son jeton d'accès.\n";
}

// Accepts digits only, so a sign, a space or a decimal point is refused. `sortie` is written only
// on success, which leaves the default in place after a refusal.
bool entier (const char* texte, int min, int max, int& sortie)
{
    const juce::String t (texte);
    if (t.isEmpty() || ! t.containsOnly ("0123456789"))
        return false;
    const auto v = t.getLargeIntValue();
    // The length test also covers numbers too long for 64 bits, whose converted value means
    // nothing. Leading zeros count towards it: "000080" gives 80, "0000080" is refused.
    if (t.length() > 6 || v < min || v > max)
        return false;
    sortie = (int) v;
    return true;
}

struct Options
{
    int portLien = 0;
    int portHttp = 47870;
    // Zero or less means no time limit; main tests for > 0.
    double duree = -1.0;
};

// Reads the command line into `o`. Returns -1 to go on, otherwise the exit code
// (after --version, --help, or an argument refused with the usage).
int analyserArguments (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const bool suivant = i + 1 < argc;
        // The order of the tests matters: argv[i + 1] is read only once `suivant` holds. A missing
        // or refused value falls through to the last branch, which reports the option itself.
        if (a == "--port" && suivant && entier (argv[i + 1], 1, 65535, o.portLien))
            ++i;
        else if (a == "--http" && suivant && entier (argv[i + 1], 0, 65535, o.portHttp))
            ++i;
        else if (a == "--duree" && suivant && juce::String (argv[i + 1]).getDoubleValue() > 0.0)
            o.duree = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--version")
        {
            std::cout << "nimbra-console " << JucePlugin_VersionString << "\n";
            return 0;
        }
        else if (a == "--help" || a == "-h" || a == "--aide")
        {
            aide();
            return 0;
        }
        else
        {
            std::cerr << "nimbra-console : argument inconnu, incomplet ou hors limites : " << argv[i] << "\n";
            aide();
            return 2;
        }
    }
    return -1;
}

// Room for the connections the console accepts at most, whatever the default.
void agrandirLimiteDeDescripteurs()
{
    rlimit r {};
    if (::getrlimit (RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 4096)
    {
        // Only the soft limit moves, and no higher than the hard one, which an ordinary process
        // cannot exceed: soft 256 with hard 1024 gives 1024.
        r.rlim_cur = std::min<rlim_t> (4096, r.rlim_max);
        ::setrlimit (RLIMIT_NOFILE, &r);
    }
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (const int code = analyserArguments (argc, argv, o); code >= 0)
        return code;

    std::signal (SIGINT, surSignal);
    std::signal (SIGTERM, surSignal);
    // Writing to a socket the other side has closed then returns an error instead of ending the
    // process.
    std::signal (SIGPIPE, SIG_IGN);
    agrandirLimiteDeDescripteurs();

    const auto jeton = orvanel::console::nouveauJeton();
    if (jeton.empty())
    {
        std::cerr << "nimbra-console : pas de source aléatoire pour le jeton\n";
        return 1;
    }

    // Declared before the two servers built on it, so it is destroyed after them.
    orvanel::console::Registre registre;
    orvanel::console::Lien lien (registre);
    orvanel::console::ServeurHttp http (registre, jeton);

    // The port returned is the one to print: with --http 0 it differs from the one asked for. 0
    // means failure.
    const int ph = http.ecouter (o.portHttp);
    if (ph == 0)
    {
        std::cerr << "nimbra-console : le port HTTP 127.0.0.1:" << o.portHttp << " est pris\n";
        return 1;
    }
    const int pl = lien.ecouter (o.portLien);
    if (pl == 0)
    {
        std::cerr << "nimbra-console : aucun port libre pour les plug-ins"
                  << (o.portLien > 0 ? " (" + std::to_string (o.portLien) + ")" : std::string()) << "\n";
        return 1;
    }

    // std::endl flushes, so a program reading this through a pipe gets the address at once.
    std::cout << "http://127.0.0.1:" << ph << "/?jeton=" << jeton << std::endl;
    std::cout << "nimbra-console : plug-ins sur 127.0.0.1:" << pl << ", page sur http://127.0.0.1:" << ph << "/"
              << std::endl;

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    // The flag and the duration are checked about every 100 ms, so a stop can come that much late.
    while (! arret)
    {
        if (o.duree > 0.0 && juce::Time::getMillisecondCounterHiRes() - debut >= o.duree * 1000.0)
            break;
        juce::Thread::sleep (100);
    }

    http.arreter();
    lien.arreter();
    return 0;
}
