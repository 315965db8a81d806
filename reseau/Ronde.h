#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace orvanel::reseau
{
// One low-priority thread per process for the periodic work of every plug-in
// instance: the link's port scans and parameter checks, the measurement
// summaries. A session of dozens of instances thus wakes one thread a few times
// a second instead of two threads per instance.
//
// A task runs on this thread only, one task at a time. It returns the delay in
// milliseconds before its next run, or a negative value to stay idle until it is
// woken with reveiller(). Next runs fall on multiples of that delay counted from
// a common origin, so that the tasks of every instance sharing a period run in
// the same wake-up. A task that is due runs as soon as the one before it ends.
class Ronde : private juce::Thread
{
public:
    using Tache = std::function<int()>;

    // The process's shared instance, made on first use; its thread stops when the
    // last holder lets go.
    static std::shared_ptr<Ronde> partagee();

    ~Ronde() override;

    // Adds a task whose first run happens at once; returns its key.
    int ajouter (Tache tache);

    // Removes a task. When this returns the task is not running and will never
    // run again. Not to be called from a task.
    void retirer (int cle);

    // Runs a task as soon as possible, whatever its due time.
    void reveiller (int cle);

    // Name of the thread.
    static constexpr const char* NOM = "Nimbra ronde";

private:
    struct Entree
    {
        int cle;
        Tache tache;
        double echeance; // ms, juce::Time::getMillisecondCounterHiRes(); < 0: idle
        bool reveil = false;
        bool retiree = false;
    };

    Ronde();
    void run() override;

    std::mutex verrou; // taches, enCours, prochaineCle
    std::condition_variable fini;
    std::list<std::shared_ptr<Entree>> taches;
    int enCours = 0;
    int attentes = 0; // callers of retirer() waiting for a task to end
    int prochaineCle = 1;

    JUCE_DECLARE_NON_COPYABLE (Ronde)
};
} // namespace orvanel::reseau
