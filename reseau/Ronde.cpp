#include "reseau/Ronde.h"

#include <cmath>
#include <limits>

namespace orvanel::reseau
{
namespace
{
constexpr double JAMAIS = std::numeric_limits<double>::infinity();

double maintenantMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

std::shared_ptr<Ronde> Ronde::partagee()
{
    static std::mutex verrouPartage;
    static std::weak_ptr<Ronde> actuelle;

    const std::lock_guard<std::mutex> l (verrouPartage);
    auto r = actuelle.lock();
    if (r == nullptr)
    {
        r.reset (new Ronde());
        r->startThread (juce::Thread::Priority::low);
        actuelle = r;
    }
    return r;
}

Ronde::Ronde() : juce::Thread (NOM) {}

Ronde::~Ronde()
{
    signalThreadShouldExit();
    notify();
    stopThread (3000);
}

int Ronde::ajouter (Tache tache)
{
    int cle;
    {
        const std::lock_guard<std::mutex> l (verrou);
        cle = prochaineCle++;
        taches.push_back (std::make_shared<Entree> (Entree { cle, std::move (tache), maintenantMs() }));
    }
    notify();
    return cle;
}

void Ronde::retirer (int cle)
{
    std::unique_lock<std::mutex> l (verrou);
    taches.remove_if ([cle] (const std::shared_ptr<Entree>& e) { return e->cle == cle; });
    fini.wait (l, [this, cle] { return enCours != cle; });
}

void Ronde::reveiller (int cle)
{
    {
        const std::lock_guard<std::mutex> l (verrou);
        for (auto& e : taches)
        {
            if (e->cle == cle)
            {
                e->echeance = maintenantMs();
                e->reveil = true;
            }
        }
    }
    notify();
}

void Ronde::run()
{
    while (! threadShouldExit())
    {
        std::shared_ptr<Entree> prete;
        double prochaine = JAMAIS;
        {
            const std::lock_guard<std::mutex> l (verrou);
            const double t = maintenantMs();
            for (auto& e : taches)
            {
                if (e->echeance <= t && (prete == nullptr || e->echeance < prete->echeance))
                    prete = e;
                prochaine = std::min (prochaine, e->echeance);
            }
            if (prete != nullptr)
            {
                enCours = prete->cle;
                prete->reveil = false;
            }
            else if (prochaine != JAMAIS)
            {
                prochaine -= t;
            }
        }

        if (prete == nullptr)
        {
            // Woken early by ajouter(), reveiller() and the destructor.
            wait (prochaine == JAMAIS ? -1 : juce::jmax (1, (int) std::ceil (prochaine)));
            continue;
        }

        int delai;
        try
        {
            delai = prete->tache();
        }
        catch (...)
        {
            delai = 1000; // nothing may leave this thread; try again later
        }

        {
            const std::lock_guard<std::mutex> l (verrou);
            enCours = 0;
            if (! prete->reveil)
            {
                const double t = maintenantMs();
                prete->echeance = delai < 0    ? JAMAIS
                                  : delai == 0 ? t
                                               : (std::floor (t / delai) + 1.0) * delai;
            }
        }
        fini.notify_all();
    }
}
} // namespace orvanel::reseau
