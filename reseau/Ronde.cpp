/*
 * Runs periodic tasks from many owners on one shared low-priority thread. Callers add, wake and
 * remove entries under one mutex. The loop gathers the due entries under that mutex, then releases
 * it and runs them one after another, so a task may itself take other locks or wake an entry. Each
 * task's return value sets its next due time. Removal waits for a run in progress, so an owner can
 * destroy what its task uses once removal returns.
 */
#include "reseau/Ronde.h"

#include <cmath>
#include <limits>
#include <vector>

namespace orvanel::reseau
{
namespace
{
// Due time of an idle task: it never compares as due and adds no timeout to the wait.
constexpr double JAMAIS = std::numeric_limits<double>::infinity();

double maintenantMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

std::shared_ptr<Ronde> Ronde::partagee()
{
    static std::mutex verrouPartage;
    // Weak, so that this static does not keep the thread alive; a later call after the last holder
    // has gone starts a new instance.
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
    taches.remove_if (
        [cle] (const std::shared_ptr<Entree>& e)
        {
            if (e->cle != cle)
                return false;
            e->retiree = true; // also skipped if already taken for this round
            return true;
        });
    // The wait releases verrou, letting the loop finish the task and clear enCours. A task
    // removing itself would wait here for its own end.
    ++attentes;
    fini.wait (l, [this, cle] { return enCours != cle; });
    --attentes;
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
                // Tells a run already in progress not to overwrite this due time when it ends.
                e->reveil = true;
            }
        }
    }
    notify();
}

void Ronde::run()
{
    std::vector<std::shared_ptr<Entree>> pretes;
    while (! threadShouldExit())
    {
        // Every task due now, taken in one pass: dozens of instances share a period.
        pretes.clear();
        double prochaine = JAMAIS;
        {
            const std::lock_guard<std::mutex> l (verrou);
            const double t = maintenantMs();
            for (auto& e : taches)
            {
                if (e->echeance <= t)
                    pretes.push_back (e);
                else
                    prochaine = std::min (prochaine, e->echeance - t);
            }
        }

        if (pretes.empty())
        {
            // Woken early by ajouter(), reveiller() and the destructor.
            wait (prochaine == JAMAIS ? -1 : juce::jmax (1, (int) std::ceil (prochaine)));
            continue;
        }

        for (auto& prete : pretes)
        {
            {
                const std::lock_guard<std::mutex> l (verrou);
                if (prete->retiree)
                    continue;
                enCours = prete->cle;
                prete->reveil = false;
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
                    // Rounds up to the next multiple of the delay: with a delay of 250, a task
                    // ending at 1100 is due at 1250, like its neighbours ending at 1010 or 1240.
                    prete->echeance = delai < 0 ? JAMAIS : delai == 0 ? t : (std::floor (t / delai) + 1.0) * delai;
                }
                if (attentes == 0)
                    continue;
            }
            fini.notify_all();
        }
    }
}
} // namespace orvanel::reseau
