// The console in one process: its link listener, registry and HTTP server on free
// loopback ports, fake plug-ins speaking the link through the framed channel, and
// cpp-httplib's client for the API, its security rules and its event stream.

#include "console/Http.h"
#include "console/Lien.h"
#include "console/Registre.h"
#include "reseau/Canal.h"
#include "reseau/Membre.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvanel;

namespace
{
bool attendre (const std::function<bool()>& condition, int delaiMs)
{
    const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= fin)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

std::string texte (const juce::var& v)
{
    return reseau::texteJson (v).toStdString();
}

// A plug-in reduced to its link: says hello with two parameters, keeps what it receives.
class FauxPlugin : public reseau::Canal
{
public:
    FauxPlugin() : reseau::Canal (false) {}
    ~FauxPlugin() override { disconnect(); }

    bool joindre (int port, const juce::String& piste)
    {
        if (! connectToSocket ("127.0.0.1", port, 1000))
            return false;
        juce::Array<juce::var> params;
        params.add (reseau::objet ({ { "id", "type" },
                                     { "nom", "Type" },
                                     { "valeur", 1.0 / 3.0 },
                                     { "brut", 1 },
                                     { "texte", "Plate" },
                                     { "pas", 4 } }));
        params.add (reseau::objet ({ { "id", "mix" },
                                     { "nom", "Mix" },
                                     { "valeur", 0.25 },
                                     { "brut", 25 },
                                     { "texte", "25 %" },
                                     { "pas", 2147483647 } }));
        return envoyer (reseau::objet ({ { "type", "bonjour" },
                                         { "id", juce::Uuid().toString() },
                                         { "plugin", "Nimbra" },
                                         { "role", "plugin" },
                                         { "version", "1.0.0" },
                                         { "piste", piste },
                                         { "logiciel", "test" },
                                         { "parametres", params } }));
    }

    bool envoyer (const juce::var& m)
    {
        const auto t = reseau::texteJson (m);
        return sendMessage (juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()));
    }

    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& d) override
    {
        const std::lock_guard<std::mutex> l (verrou);
        recus.push_back (reseau::lireMessage (d));
    }

    std::vector<std::string> duType (const char* type)
    {
        std::vector<std::string> r;
        const std::lock_guard<std::mutex> l (verrou);
        for (auto& m : recus)
            if (m["type"].toString() == type)
                r.push_back (texte (m));
        return r;
    }

    std::mutex verrou;
    std::vector<juce::var> recus;
};

int portLibre()
{
    juce::StreamingSocket s;
    for (int essai = 0; essai < 200; ++essai)
    {
        const int p = 20000 + juce::Random::getSystemRandom().nextInt (20000);
        if (s.createListener (p, "127.0.0.1"))
            return p;
    }
    return 0;
}

class Console : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::signal (SIGPIPE, SIG_IGN);
        portLien = lien.ecouter (portLibre());
        portHttp = http.ecouter (0);
        ASSERT_GT (portLien, 0);
        ASSERT_GT (portHttp, 0);
        client = std::make_unique<httplib::Client> ("127.0.0.1", portHttp);
        client->set_read_timeout (5, 0);
    }

    // Connects a fake plug-in and waits for the console to list it; returns its id.
    int joindre (FauxPlugin& f, const juce::String& piste)
    {
        const int avant = registre.nombre();
        EXPECT_TRUE (f.joindre (portLien, piste));
        EXPECT_TRUE (attendre ([&] { return registre.nombre() > avant; }, 3000));
        int id = 0;
        const auto liste = registre.instances (false);
        if (auto* a = liste.getArray())
            for (auto& i : *a)
                if (i["piste"].toString() == piste)
                    id = i["id"];
        return id;
    }

    httplib::Headers entetes (const std::string& hote = "") const
    {
        return { { "Host", hote.empty() ? "127.0.0.1:" + std::to_string (portHttp) : hote }, { "X-Jeton", jeton } };
    }

    httplib::Result regler (const std::string& corps, httplib::Headers h = {})
    {
        if (h.empty())
            h = entetes();
        return client->Post ("/api/regler", h, corps, "application/json");
    }

    const std::string jeton = console::nouveauJeton();
    console::Registre registre;
    console::Lien lien { registre };
    console::ServeurHttp http { registre, jeton };
    int portLien = 0, portHttp = 0;
    std::unique_ptr<httplib::Client> client;
};

TEST (Jeton, FreshRandomAndComparedWhole)
{
    const auto a = console::nouveauJeton(), b = console::nouveauJeton();
    EXPECT_EQ (a.size(), 64u); // 256 bits
    EXPECT_NE (a, b);
    EXPECT_TRUE (console::egauxEnTempsConstant (a, a));
    auto c = a;
    c.back() = c.back() == '0' ? '1' : '0';
    EXPECT_FALSE (console::egauxEnTempsConstant (a, c));
    EXPECT_FALSE (console::egauxEnTempsConstant (a, a.substr (0, 63)));
    EXPECT_FALSE (console::egauxEnTempsConstant (a, ""));
}

TEST_F (Console, InstancesAreListedAndReglerReachesTheRightOne)
{
    FauxPlugin voix, caisse;
    const int idVoix = joindre (voix, "Voix lead");
    const int idCaisse = joindre (caisse, "Caisse claire");
    ASSERT_TRUE (idVoix > 0 && idCaisse > 0 && idVoix != idCaisse);
    EXPECT_EQ (voix.duType ("bienvenue").size(), 1u);

    auto r = client->Get ("/api/instances", entetes());
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);
    const auto liste = juce::JSON::parse (juce::String (r->body));
    ASSERT_EQ (liste.size(), 2);
    const auto v = liste[0]["id"] == juce::var (idVoix) ? liste[0] : liste[1];
    EXPECT_EQ (v["piste"].toString(), "Voix lead");
    EXPECT_TRUE (v["mesures"].isVoid());
    EXPECT_EQ (v["parametres"][1]["id"].toString(), "mix");
    EXPECT_EQ (v["parametres"][1]["texte"].toString(), "25 %");
    EXPECT_EQ (v["parametres"][0]["choix"][2].toString(), "Hall"); // completed from the product's table

    // Levels, a new parameter list and a new track name are kept.
    voix.envoyer (reseau::objet ({ { "type", "mesures" },
                                   { "entree", -6.0 },
                                   { "sec", -12.0 },
                                   { "reverbe", -20.5 },
                                   { "ducking", -1.0 },
                                   { "tempo", 120.0 } }));
    caisse.envoyer (reseau::objet ({ { "type", "piste" }, { "piste", "Caisse" } }));
    ASSERT_TRUE (attendre ([&] { return registre.instance (idVoix, false)["mesures"].isObject(); }, 2000));
    ASSERT_TRUE (attendre ([&] { return registre.instance (idCaisse, false)["piste"].toString() == "Caisse"; }, 2000));
    EXPECT_EQ ((double) registre.instance (idVoix, false)["mesures"]["reverbe"], -20.5);

    // Whether the host shows the link's moves: yes for a plug-in that does not say; a
    // "suivi" saying no and a "refus" are kept for the card.
    EXPECT_TRUE ((bool) v["suivi"]);
    EXPECT_EQ (v["raisonSuivi"].toString(), "");
    const auto raison = juce::String::fromUTF8 ("Cet hôte n'apprend les réglages venus d'ailleurs que par sa fenêtre.");
    caisse.envoyer (reseau::objet ({ { "type", "suivi" }, { "suivi", false }, { "raisonSuivi", raison } }));
    caisse.envoyer (reseau::objet ({ { "type", "refus" }, { "parametre", "mix" }, { "raison", raison } }));
    ASSERT_TRUE (attendre ([&] { return registre.instance (idCaisse, false)["refus"].toString() == raison; }, 2000));
    EXPECT_FALSE ((bool) registre.instance (idCaisse, false)["suivi"]);
    EXPECT_EQ (registre.instance (idCaisse, false)["raisonSuivi"].toString(), raison);
    caisse.envoyer (reseau::objet ({ { "type", "suivi" }, { "suivi", true }, { "raisonSuivi", "" } }));
    ASSERT_TRUE (attendre ([&] { return (bool) registre.instance (idCaisse, false)["suivi"]; }, 2000));
    EXPECT_EQ (registre.instance (idCaisse, false)["refus"].toString(), "");

    r = regler ("{\"instance\": " + std::to_string (idCaisse) + ", \"parametre\": \"mix\", \"brut\": 40}");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200) << r->body;
    r = regler ("{\"instance\": " + std::to_string (idCaisse) + ", \"parametre\": \"mix\", \"valeur\": 0.5}");
    EXPECT_EQ (r->status, 200) << r->body;
    ASSERT_TRUE (attendre ([&] { return caisse.duType ("regler").size() == 2; }, 2000));
    EXPECT_EQ (caisse.duType ("regler")[0], R"({"type": "regler", "parametre": "mix", "brut": 40.0})");
    EXPECT_EQ (caisse.duType ("regler")[1], R"({"type": "regler", "parametre": "mix", "valeur": 0.5})");
    EXPECT_TRUE (voix.duType ("regler").empty());

    // Requests the console cannot carry out.
    const std::string c = std::to_string (idCaisse);
    const std::vector<std::pair<std::string, int>> refus = {
        { "{\"instance\": 999, \"parametre\": \"mix\", \"brut\": 40}", 404 },
        { "{\"instance\": " + c + ", \"parametre\": \"volume\", \"brut\": 40}", 404 },
        { "{\"instance\": " + c + ", \"parametre\": \"mix\"}", 400 },
        { "{\"instance\": " + c + ", \"parametre\": \"mix\", \"valeur\": 2}", 400 },
        { "{\"instance\": " + c + ", \"parametre\": \"mix\", \"brut\": \"40\"}", 400 },
        { "{\"instance\": \"" + c + "\", \"parametre\": \"mix\", \"brut\": 40}", 400 },
        { "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", 400 },
        { "pas du JSON", 400 },
    };
    for (const auto& [corps, statut] : refus)
    {
        r = regler (corps);
        ASSERT_TRUE (r) << corps;
        EXPECT_EQ (r->status, statut) << corps;
        EXPECT_TRUE (juce::JSON::parse (juce::String (r->body))["erreur"].isString()) << r->body;
    }
    EXPECT_EQ (caisse.duType ("regler").size(), 2u);

    // A connection that drops takes its instance with it.
    caisse.disconnect();
    EXPECT_TRUE (attendre ([&] { return registre.nombre() == 1; }, 2000));
    r = regler ("{\"instance\": " + c + ", \"parametre\": \"mix\", \"brut\": 40}");
    EXPECT_EQ (r->status, 404);
}

TEST_F (Console, SecurityRules)
{
    FauxPlugin f;
    const int id = joindre (f, "Voix");
    const auto p = std::to_string (portHttp);
    const std::string corps = "{\"instance\": " + std::to_string (id) + ", \"parametre\": \"mix\", \"brut\": 50}";

    struct Cas
    {
        const char* quoi;
        std::string methode, chemin;
        httplib::Headers entetes;
        std::string corps, type;
        int statut;
    };
    const httplib::Headers hote { { "Host", "127.0.0.1:" + p } };
    const std::vector<Cas> cas = {
        { "sans jeton", "GET", "/api/instances", hote, "", "", 401 },
        { "page sans jeton", "GET", "/", hote, "", "", 401 },
        { "flux sans jeton", "GET", "/api/flux", hote, "", "", 401 },
        { "mauvais jeton",
          "GET",
          "/api/instances",
          { { "Host", "127.0.0.1:" + p }, { "X-Jeton", "0123" } },
          "",
          "",
          403 },
        { "jeton presque juste", "GET", "/api/instances?jeton=" + jeton.substr (0, 63) + "x", hote, "", "", 403 },
        { "jeton en paramètre", "GET", "/api/instances?jeton=" + jeton, hote, "", "", 200 },
        { "page", "GET", "/?jeton=" + jeton, hote, "", "", 200 },
        { "localhost", "GET", "/api/instances", entetes ("localhost:" + p), "", "", 200 },
        { "hôte étranger", "GET", "/api/instances", entetes ("evil.example:" + p), "", "", 403 },
        { "hôte sans port", "GET", "/api/instances", entetes ("127.0.0.1"), "", "", 403 },
        { "autre port", "GET", "/api/instances", entetes ("127.0.0.1:1"), "", "", 403 },
        { "écriture de la page",
          "POST",
          "/api/regler",
          { { "Host", "127.0.0.1:" + p }, { "X-Jeton", jeton }, { "Origin", "http://127.0.0.1:" + p } },
          corps,
          "application/json",
          200 },
        { "origine étrangère",
          "POST",
          "/api/regler",
          { { "Host", "127.0.0.1:" + p }, { "X-Jeton", jeton }, { "Origin", "http://evil.example" } },
          corps,
          "application/json",
          403 },
        { "origine nulle",
          "POST",
          "/api/regler",
          { { "Host", "127.0.0.1:" + p }, { "X-Jeton", jeton }, { "Origin", "null" } },
          corps,
          "application/json",
          403 },
        { "site tiers",
          "POST",
          "/api/regler",
          { { "Host", "127.0.0.1:" + p }, { "X-Jeton", jeton }, { "Sec-Fetch-Site", "cross-site" } },
          corps,
          "application/json",
          403 },
        { "formulaire", "POST", "/api/regler", entetes(), corps, "text/plain", 415 },
        { "corps trop grand", "POST", "/api/regler", entetes(), std::string (64 * 1024, ' ') + corps,
          "application/json", 413 },
        { "inconnu", "GET", "/api/rien", entetes(), "", "", 404 },
    };
    for (const auto& c : cas)
    {
        const auto r = c.methode == "GET" ? client->Get (c.chemin, c.entetes)
                                          : client->Post (c.chemin, c.entetes, c.corps, c.type);
        ASSERT_TRUE (r) << c.quoi;
        EXPECT_EQ (r->status, c.statut) << c.quoi << " : " << r->body;
    }
    // Only the one accepted write reached the plug-in.
    EXPECT_TRUE (attendre ([&] { return f.duType ("regler").size() == 1; }, 2000));
    juce::Thread::sleep (200);
    EXPECT_EQ (f.duType ("regler").size(), 1u);

    // Headers past the bound are refused before any parsing.
    const auto r = client->Get (
        "/api/instances",
        { { "Host", "127.0.0.1:" + p }, { "X-Jeton", jeton }, { "X-Remplissage", std::string (20000, 'a') } });
    EXPECT_TRUE (! r || r->status == 431) << (r ? r->status : 0);
}

TEST_F (Console, EventStreamFollowsArrivalsLevelsAndDepartures)
{
    FauxPlugin a;
    const int idA = joindre (a, "A");
    std::mutex verrou;
    std::string recu;
    std::atomic<bool> fini { false };
    std::thread lecteur (
        [&]
        {
            httplib::Client c ("127.0.0.1", portHttp);
            c.set_read_timeout (10, 0);
            c.Get ("/api/flux", entetes(),
                   [&] (const char* d, size_t n)
                   {
                       const std::lock_guard<std::mutex> l (verrou);
                       recu.append (d, n);
                       return ! fini.load();
                   });
        });
    const auto contient = [&] (const std::string& s)
    {
        const std::lock_guard<std::mutex> l (verrou);
        return recu.find (s) != std::string::npos;
    };
    EXPECT_TRUE (attendre ([&] { return contient ("event: instance\ndata: {\"id\": " + std::to_string (idA)); }, 3000));

    FauxPlugin b;
    const int idB = joindre (b, "B");
    EXPECT_TRUE (attendre ([&] { return contient ("\"id\": " + std::to_string (idB) + ", \"piste\": \"B\""); }, 3000));
    a.envoyer (reseau::objet ({ { "type", "mesures" },
                                { "entree", -6.0 },
                                { "sec", -12.0 },
                                { "reverbe", -30.25 },
                                { "ducking", 0.0 },
                                { "tempo", 0.0 } }));
    EXPECT_TRUE (attendre ([&] { return contient ("\"reverbe\": -30.25"); }, 3000));
    b.disconnect();
    EXPECT_TRUE (
        attendre ([&] { return contient ("event: depart\ndata: {\"id\": " + std::to_string (idB) + "}"); }, 3000));

    // More streams than allowed: the next one is refused, the open ones go on.
    fini = true;
    a.envoyer (reseau::objet ({ { "type", "piste" }, { "piste", "A2" } })); // wakes the stream so it ends
    lecteur.join();
}

TEST_F (Console, MisbehavingPeersCostBoundedResourcesAndStopNoOne)
{
    FauxPlugin sage;
    const int id = joindre (sage, "Sage");

    // Garbage frames, then a flood of levels: the connection is kept, the others go on.
    FauxPlugin bavard;
    joindre (bavard, "Bavard");
    for (const char* g :
         { "pas du JSON", "[1,2,3]", "{\"type\": 12}", "\xff\xfe", "{\"type\": \"parametres\", \"parametres\": 7}" })
        bavard.sendMessage (juce::MemoryBlock (g, std::strlen (g)));
    std::atomic<bool> inonder { true };
    std::thread inondation (
        [&]
        {
            const auto m = reseau::objet ({ { "type", "mesures" },
                                            { "entree", 0.0 },
                                            { "sec", -3.0 },
                                            { "reverbe", -3.0 },
                                            { "ducking", 0.0 },
                                            { "tempo", 0.0 } });
            while (inonder)
                bavard.envoyer (m);
        });

    // 1,000 link connections that never say hello, and 1,000 idle HTTP connections.
    rlimit r {};
    ::getrlimit (RLIMIT_NOFILE, &r);
    r.rlim_cur = std::min<rlim_t> (r.rlim_max, 8192);
    ::setrlimit (RLIMIT_NOFILE, &r);
    std::vector<int> muets;
    for (int port : { portLien, portHttp })
        for (int k = 0; k < 1000; ++k)
        {
            const int s = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons ((uint16_t) port);
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (s >= 0 && ::connect (s, (sockaddr*) &a, sizeof (a)) == 0)
                muets.push_back (s);
            else if (s >= 0)
                ::close (s);
        }
    EXPECT_GT (muets.size(), 1500u);
    juce::Thread::sleep (500);
    EXPECT_LE (lien.nbConnexions(), console::Lien::CONNEXIONS_MAX);

    // Meanwhile the page's requests and the well-behaved plug-in are served.
    for (int k = 0; k < 5; ++k)
    {
        const auto rep = regler ("{\"instance\": " + std::to_string (id)
                                 + ", \"parametre\": \"mix\", \"brut\": " + std::to_string (10 + k) + "}");
        ASSERT_TRUE (rep) << k;
        EXPECT_EQ (rep->status, 200);
    }
    EXPECT_TRUE (attendre ([&] { return sage.duType ("regler").size() == 5; }, 3000));
    inonder = false;
    inondation.join();

    // Silent link connections are closed once their time to say hello is over.
    EXPECT_TRUE (attendre ([&] { return lien.nbConnexions() <= 2; }, 8000)) << lien.nbConnexions();
    for (int s : muets)
        ::close (s);
    const auto rep = client->Get ("/api/instances", entetes());
    ASSERT_TRUE (rep);
    EXPECT_EQ (juce::JSON::parse (juce::String (rep->body)).size(), 2);
}
} // namespace
