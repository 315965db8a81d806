// nimbra-moniteur: plays the analyser's side of the link on the loopback address,
// for anyone debugging the link or writing their own analyser.

#include "Moniteur.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace
{
// Raised by a signal or by "quitter"; lireCommandes tests it on each turn of its loop.
std::atomic<bool> arret { false };

void surSignal (int)
{
    // Little is allowed inside a signal handler, so it only raises the flag and leaves the closing
    // to the main thread.
    arret = true;
}

void aide()
{
    std::cout << "usage : nimbra-moniteur [--port N] [--json] [--regler ID=VALEUR]... [--valeur ID=X]... [--duree S]\n"
                 "  --port N            écoute sur 127.0.0.1:N (par défaut : le premier port libre de la plage\n"
                 "                      que les plug-ins parcourent, 47860..47865 ou ORVANEL_PORT_ESSAI..+5)\n"
                 "  --json              affiche chaque message tel quel (JSON sur une ligne)\n"
                 "  --regler ID=VALEUR  envoie une valeur brute (unité du paramètre) à chaque plug-in qui se présente\n"
                 "  --valeur ID=X       envoie une valeur normalisée 0..1 à chaque plug-in qui se présente\n"
                 "  --duree S           s'arrête après S secondes\n"
                 "commandes (entrée standard) : regler ID VALEUR | valeur ID X | niveaux | aide | quitter\n";
}

// Splits at the first "=": "ID=3.5" gives "ID" and 3.5, while "=3.5" is refused for want of an
// identifier. id and x may have been written even when the result is false.
bool separer (const juce::String& arg, juce::String& id, double& x)
{
    if (! arg.containsChar ('='))
        return false;
    id = arg.upToFirstOccurrenceOf ("=", false, false).trim();
    x = arg.fromFirstOccurrenceOf ("=", false, false).trim().getDoubleValue();
    return id.isNotEmpty();
}

struct Options
{
    // 0 asks ecouter to look for a free port itself.
    int port = 0;
    bool json = false;
    // Negative means no time limit.
    double duree = -1.0;
    struct Demande
    {
        bool brut;
        juce::String id;
        double x;
    };
    std::vector<Demande> demandes;
};

// Reads the command line into o. Returns the exit code when the program stops there
// (help asked for, or an argument it does not know), -1 to go on.
int lireArguments (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const bool suivant = i + 1 < argc;
        juce::String id;
        double x = 0.0;
        if (a == "--json")
            o.json = true;
        else if (a == "--port" && suivant)
            o.port = juce::String (argv[++i]).getIntValue();
        else if (a == "--duree" && suivant)
            o.duree = juce::String (argv[++i]).getDoubleValue();
        else if ((a == "--regler" || a == "--valeur") && suivant && separer (argv[i + 1], id, x))
        {
            o.demandes.push_back ({ a == "--regler", id, x });
            ++i;
        }
        else if (a == "--help" || a == "-h" || a == "--aide")
        {
            aide();
            return 0;
        }
        else
        {
            std::cerr << "nimbra-moniteur : argument inconnu ou incomplet : " << argv[i] << "\n";
            aide();
            return 2;
        }
    }
    if (o.port < 0 || o.port > 65535)
    {
        std::cerr << "nimbra-moniteur : port invalide\n";
        return 2;
    }
    return -1;
}

// Runs the commands read from standard input, one a line, until a signal, "quitter",
// or the end of `duree` seconds (never when it is negative). Once the input is closed
// it only waits.
void lireCommandes (orvanel::moniteur::Moniteur& moniteur, double duree)
{
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    bool entreeOuverte = true;
    std::string tampon;
    while (! arret)
    {
        // Checked between waits of at most 100 ms, so an idle run ends within about that time of
        // its limit.
        if (duree >= 0.0 && juce::Time::getMillisecondCounterHiRes() - debut >= duree * 1000.0)
            break;

        pollfd p { STDIN_FILENO, POLLIN, 0 };
        // A closed input would make poll return at once and the loop spin, hence the sleep
        // instead. A result of 0 or less covers a timeout and a wait cut short by a signal; both
        // go back to test arret.
        if (! entreeOuverte || ::poll (&p, 1, 100) <= 0)
        {
            if (! entreeOuverte)
                juce::Thread::sleep (100);
            continue;
        }

        char morceau[512];
        const auto n = ::read (STDIN_FILENO, morceau, sizeof (morceau));
        // 0 is the end of the input and a negative result an error; either way nothing more is
        // read.
        if (n <= 0)
        {
            entreeOuverte = false;
            continue;
        }
        // A read may stop mid-line or bring several lines: "niveaux\nreg" runs "niveaux" and keeps
        // "reg" for the next read. Decoding only whole lines also keeps an accented character
        // intact when two reads split it.
        tampon.append (morceau, (size_t) n);
        for (auto fin = tampon.find ('\n'); fin != std::string::npos; fin = tampon.find ('\n'))
        {
            const auto ligne = juce::String::fromUTF8 (tampon.data(), (int) fin);
            tampon.erase (0, fin + 1);
            if (! moniteur.commande (ligne))
                arret = true;
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (const int code = lireArguments (argc, argv, o); code >= 0)
        return code;

    std::signal (SIGINT, surSignal);
    std::signal (SIGTERM, surSignal);
    // Otherwise writing to a connection or pipe closed at the other end would kill the process;
    // now the write just fails.
    std::signal (SIGPIPE, SIG_IGN);

    orvanel::moniteur::Moniteur moniteur ([] (const juce::String& ligne) { std::cout << ligne << std::endl; }, o.json);
    // Stored before listening starts, so the first plug-in to greet already receives them. Nobody
    // is connected yet, so the number reached is of no interest.
    for (auto& d : o.demandes)
    {
        if (d.brut)
            moniteur.regler (d.id, d.x, true);
        else
            moniteur.reglerNormalise (d.id, d.x, true);
    }

    if (moniteur.ecouter (o.port) == 0)
        return 1;

    lireCommandes (moniteur, o.duree);

    moniteur.arreter();
    return 0;
}
