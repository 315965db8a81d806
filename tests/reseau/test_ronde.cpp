// The shared round: one thread for the periodic work of every instance of the
// process, and the link still found, greeted and fed by each instance.

#include "Commun.h"

#include "reseau/Ronde.h"

#include <dirent.h>
#include <fstream>
#include <set>
#include <thread>

using essai::attendre;
using essai::duType;
using orvanel::reseau::Ronde;

namespace
{
// Threads of this process whose name is `nom`.
int filsNommes (const std::string& nom)
{
    int n = 0;
    if (DIR* d = opendir ("/proc/self/task"))
    {
        while (auto* e = readdir (d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::string comm;
            std::getline (std::ifstream (std::string ("/proc/self/task/") + e->d_name + "/comm"), comm);
            n += comm == nom ? 1 : 0;
        }
        closedir (d);
    }
    return n;
}
} // namespace

TEST (Ronde, LesTachesDeMemePeriodeTournentEnsembleEtRetirerAttendLaFin)
{
    auto ronde = Ronde::partagee();
    std::mutex verrou;
    std::vector<double> a, b;
    auto noter = [&verrou] (std::vector<double>& v)
    {
        const std::lock_guard<std::mutex> l (verrou);
        v.push_back (juce::Time::getMillisecondCounterHiRes());
        return 100;
    };
    auto compte = [&verrou] (const std::vector<double>& v)
    {
        const std::lock_guard<std::mutex> l (verrou);
        return v.size();
    };
    // B joins off A's phase; both then run until B has run five times.
    const int cleA = ronde->ajouter ([&] { return noter (a); });
    std::this_thread::sleep_for (std::chrono::milliseconds (37));
    const int cleB = ronde->ajouter ([&] { return noter (b); });
    ASSERT_TRUE (attendre ([&] { return compte (b) >= 5; }, 10000)) << "B n'a pas tourné cinq fois en 10 s";
    ronde->retirer (cleA);
    ronde->retirer (cleB);
    {
        const std::lock_guard<std::mutex> l (verrou);
        ASSERT_GE (a.size(), 5u);
        // After their first runs both fall on the same 100 ms grid: every later run of
        // one happens in the same pass as a run of the other, and neither runs twice
        // within one period of the grid.
        for (size_t i = 1; i + 1 < b.size(); ++i)
        {
            const bool ensemble = std::any_of (a.begin(), a.end(), [&] (double t) { return std::abs (t - b[i]) < 15.0; });
            EXPECT_TRUE (ensemble) << i;
        }
        for (const auto* v : { &a, &b })
            for (size_t i = 1; i + 1 < v->size(); ++i)
                EXPECT_GT (std::floor ((*v)[i + 1] / 100.0), std::floor ((*v)[i] / 100.0)) << i;
    }

    // A witness that runs every millisecond: once it has run three times more, the
    // round has made passes in which any task due would have run.
    std::atomic<int> temoin { 0 };
    const int cleTemoin = ronde->ajouter ([&] { ++temoin; return 1; });
    auto passes = [&]
    {
        const int depart = temoin;
        return attendre ([&] { return temoin >= depart + 3; }, 10000);
    };

    // A task being run when it is removed finishes first; then it never runs again
    // (due at once after each run, it would run in the witness's next passes).
    std::atomic<int> tours { 0 };
    std::atomic<bool> dedans { false };
    const int cle = ronde->ajouter ([&]
    {
        dedans = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        ++tours;
        dedans = false;
        return 0;
    });
    ASSERT_TRUE (attendre ([&] { return dedans.load(); }, 10000)) << "la tâche n'a pas commencé en 10 s";
    ronde->retirer (cle);
    EXPECT_FALSE (dedans.load());
    const int apres = tours;
    ASSERT_TRUE (passes()) << "la ronde ne tourne plus";
    EXPECT_EQ (tours.load(), apres);

    // An idle task (negative delay) runs again only when woken.
    std::atomic<int> reveils { 0 };
    const int dormeuse = ronde->ajouter ([&] { ++reveils; return -1; });
    ASSERT_TRUE (attendre ([&] { return reveils >= 1; }, 10000)) << "la tâche n'a pas tourné en 10 s";
    ASSERT_TRUE (passes());
    EXPECT_EQ (reveils.load(), 1);
    ronde->reveiller (dormeuse);
    ASSERT_TRUE (attendre ([&] { return reveils >= 2; }, 10000)) << "réveillée, la tâche n'a pas tourné en 10 s";
    ASSERT_TRUE (passes());
    EXPECT_EQ (reveils.load(), 2);
    ronde->retirer (dormeuse);
    ronde->retirer (cleTemoin);
}

TEST (Ronde, SeizeInstancesUnSeulFilEtChacuneSaluePuisEnvoieSesMesures)
{
    // Nothing listens on the first two ports of the scan: every instance finds
    // the analyser on the third, whichever instance tried the refused ones.
    orvanel::moniteur::Moniteur moniteur { nullptr };
    ASSERT_EQ (moniteur.ecouter (essai::PORT + 2), essai::PORT + 2);

    std::vector<std::unique_ptr<ReverbeProcessor>> instances;
    for (int i = 0; i < 16; ++i)
    {
        instances.push_back (std::make_unique<ReverbeProcessor>());
        instances.back()->prepareToPlay (48000.0, 480);
        instances.back()->demarrerLien();
    }
    ASSERT_TRUE (attendre ([&] { return duType (moniteur, "bonjour").size() >= 16; }, 5000));

    // One thread for all (a thread it starts bears its name for a moment, until
    // that thread names itself: hence the short wait).
    EXPECT_TRUE (attendre ([] { return filsNommes (Ronde::NOM) == 1; }, 1000)) << filsNommes (Ronde::NOM);
    EXPECT_EQ (filsNommes ("Nimbra mesures"), 0);
    EXPECT_EQ (filsNommes ("Reseau Orvanel"), 0);
    std::set<juce::String> ids;
    for (auto& m : duType (moniteur, "bonjour"))
        ids.insert (m.message["id"].toString());
    EXPECT_EQ (ids.size(), 16u);

    // Audio through every instance for 1 s: each sends its own "mesures".
    const double debut = juce::Time::getMillisecondCounterHiRes();
    juce::AudioBuffer<float> tampon (2, 480);
    juce::MidiBuffer midi;
    for (int bloc = 0; bloc < 100; ++bloc)
    {
        for (auto& p : instances)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (tampon.getWritePointer (c), 0.5f, 480);
            p->processBlock (tampon, midi);
        }
        essai::pomper (10);
    }
    std::map<int, int> parClient;
    for (auto& m : duType (moniteur, "mesures", debut))
        ++parClient[m.client];
    EXPECT_EQ (parClient.size(), 16u);
    for (auto& [client, n] : parClient)
        EXPECT_GE (n, 2) << client;

    instances.clear();
    EXPECT_TRUE (attendre ([] { return filsNommes (Ronde::NOM) == 0; }, 1000));
}
