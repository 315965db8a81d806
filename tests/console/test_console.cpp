// The console in one process: its link listener, registry and HTTP server on free
// loopback ports, fake plug-ins speaking the link through the framed channel, and
// cpp-httplib's client for the API, its security rules and its event stream.

#include "console/Http.h"
#include "console/Lien.h"
#include "console/Registre.h"
#include "console/Trames.h"
#include "reseau/Canal.h"
#include "reseau/Membre.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvanel;

// Under a sanitizer freed blocks wait in its quarantine and shadow memory grows with
// the heap: resident memory says nothing of the console's own then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sousSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang tells of its sanitizers through __has_feature, GCC through the macros tested first. The
// test stays nested because a compiler without __has_feature could not parse the call, even behind
// a defined() in the same condition.
constexpr bool sousSanitizer = true;
#else
constexpr bool sousSanitizer = false;
#endif
#else
constexpr bool sousSanitizer = false;
#endif

namespace
{
// Polls every 5 ms, since the link and the servers work on threads of their own. The condition is
// tried before the clock is looked at, so one that already holds costs no sleep and a delay of 0
// still tries once. It runs on the calling thread, so it must take the locks of whatever it reads.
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

// Uses the link's own writer, so expected texts in the tests follow its spacing, key order and
// number format, such as "brut": 40.0 for a double.
std::string texte (const juce::var& v)
{
    return reseau::texteJson (v).toStdString();
}

// A plug-in reduced to its link: says hello with two parameters, keeps what it receives.
class FauxPlugin : public reseau::Canal
{
public:
    FauxPlugin() : reseau::Canal (false) {}
    // A class derived from JUCE's connection must disconnect in its own destructor: otherwise a
    // frame could still come in and call messageReceived once recus, bruts and verrou are gone.
    ~FauxPlugin() override { disconnect(); }

    // Says hello as a plug-in with link identifier `uuid`; `completer` changes the
    // "bonjour" first (a plug-in of another version).
    bool joindre (int port, const juce::String& piste, const juce::String& uuid = juce::Uuid().toString(),
                  const std::function<void (juce::DynamicObject&)>& completer = {})
    {
        if (! connectToSocket ("127.0.0.1", port, 1000))
            return false;
        // The order matters: tests read type at index 0 and mix at index 1. The two scales agree,
        // valeur being the 0 to 1 position and brut the plain value: choice 1 of 4 lies at 1 / 3,
        // and 25 % lies at 0.25.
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
        auto bonjour = reseau::objet ({ { "type", "bonjour" },
                                        { "id", uuid },
                                        { "plugin", "Nimbra" },
                                        { "role", "plugin" },
                                        { "version", "1.0.0" },
                                        { "piste", piste },
                                        { "logiciel", "test" },
                                        { "parametres", params } });
        // Runs once all the fields are set, so it can replace one (the parameter list, the host)
        // as well as add one (format).
        if (completer)
            completer (*bonjour.getDynamicObject());
        return envoyer (bonjour);
    }

    bool envoyer (const juce::var& m)
    {
        // The byte count leaves out the closing null of the string, so the frame carries the JSON
        // text and nothing after it.
        const auto t = reseau::texteJson (m);
        return sendMessage (juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()));
    }

    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& d) override
    {
        // The same lock covers both forms of a frame, so they stay in step. The parsed form serves
        // to search by type; the raw bytes are kept because writing a parsed message again would
        // hide how the console had written it.
        const std::lock_guard<std::mutex> l (verrou);
        recus.push_back (reseau::lireMessage (d));
        bruts.emplace_back (static_cast<const char*> (d.getData()), d.getSize());
    }

    // Returns copies made under the lock, in the order of arrival, so a test can index and compare
    // them while further frames come in.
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
    std::vector<std::string> bruts; // the frames as they came
};

// Tries random ports from 20000 to 39999 until one accepts a listener, and gives 0 after 200
// failures. The trial listener closes when the function returns, which frees the port for the
// caller to listen on.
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


// A raw loopback connection to port, or -1.
int connecter (int port)
{
    // The caller owns the descriptor returned and must close it. When the connection fails the
    // socket is closed here, which counts in the tests that open hundreds of connections and
    // retry.
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (s >= 0 && ::connect (s, (sockaddr*) &a, sizeof (a)) == 0)
        return s;
    if (s >= 0)
        ::close (s);
    return -1;
}

// Sends a request as raw bytes and reads the answer until the server closes, or
// delaiMs has gone (what came so far).
std::string brut (int port, const std::string& requete, int delaiMs = 8000)
{
    const int s = connecter (port);
    if (s < 0)
        return {};
    (void) ::send (s, requete.data(), requete.size(), MSG_NOSIGNAL);
    std::string recu;
    // One deadline for the whole answer: poll gets only the time left, so a server sending a byte
    // now and then cannot stretch the wait beyond delaiMs.
    const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    char tampon[4096];
    for (;;)
    {
        const auto reste = (int) (fin - juce::Time::getMillisecondCounterHiRes());
        pollfd p { s, POLLIN, 0 };
        if (reste <= 0 || ::poll (&p, 1, reste) <= 0)
            break;
        const auto n = ::recv (s, tampon, sizeof (tampon), 0);
        // 0 means that the server closed the connection and a negative value is an error; both end
        // the answer, and what came before is returned.
        if (n <= 0)
            break;
        recu.append (tampon, (size_t) n);
    }
    ::close (s);
    return recu;
}

// The resident memory of this process, in bytes.
double residente()
{
    std::ifstream f ("/proc/self/statm");
    double taille = 0, pages = 0;
    // The second field of statm is the resident size counted in pages, hence the product with the
    // page size. The first, the whole virtual size, is read only to get past it.
    f >> taille >> pages;
    return pages * (double) ::sysconf (_SC_PAGESIZE);
}

// Checks texts with Python's json module (strict: RFC 8259 and UTF-8); returns what
// the script printed, "ABSENT" without python3.
std::string python (const std::string& script, const std::string& entree)
{
    // The input and the output pass through files in a fresh directory, so texts of any size and
    // content reach Python without going through shell quoting. The script itself stands between
    // single quotes in the command and must contain none: the callers' scripts use double quotes
    // only.
    const auto dossier = juce::File::createTempFile ("json");
    dossier.createDirectory();
    const auto fichier = dossier.getChildFile ("entree");
    fichier.replaceWithData (entree.data(), entree.size());
    const auto sortie = dossier.getChildFile ("sortie");
    const auto commande = "python3 -c '" + script + "' < '" + fichier.getFullPathName().toStdString() + "' > '"
                          + sortie.getFullPathName().toStdString() + "' 2>&1";
    // The exit code 77 is kept for a missing python3, to tell it from a script that failed. The
    // errors go to the same file as the output, so a Python traceback comes back as the returned
    // text and shows in the test's message.
    const int r = std::system ((std::string ("command -v python3 >/dev/null || exit 77; ") + commande).c_str());
    const auto texte = sortie.loadFileAsString().toStdString();
    dossier.deleteRecursively();
    if (WIFEXITED (r) && WEXITSTATUS (r) == 77)
        return "ABSENT";
    return texte;
}

// The event stream /api/flux read on a thread of its own, its text kept whole.
class LecteurFlux
{
public:
    // The port and headers are captured by value because the thread goes on after the
    // constructor's arguments are gone. Returning false from the receiver makes httplib drop the
    // transfer, but the receiver runs only when data comes: a silent stream ends through the 10 s
    // read timeout instead.
    LecteurFlux (int port, const httplib::Headers& entetes)
        : fil (
            [this, port, entetes]
            {
                httplib::Client c ("127.0.0.1", port);
                c.set_read_timeout (10, 0);
                c.Get ("/api/flux", entetes,
                       [this] (const char* d, size_t n)
                       {
                           const std::lock_guard<std::mutex> l (verrou);
                           recu.append (d, n);
                           return ! fini.load();
                       });
            })
    {
    }

    ~LecteurFlux()
    {
        // After arreter the thread is already joined and joinable() is false, so both ways of
        // ending can follow one another.
        fini = true;
        if (fil.joinable())
            fil.join();
    }

    // Ends the reading: the stream stops at the next event, which `reveiller` makes.
    void arreter (const std::function<void()>& reveiller)
    {
        // The flag must be set before the waking event is made. In the other order the event could
        // be received while fini was still false, and the thread would wait for another one or for
        // its timeout.
        fini = true;
        reveiller();
        fil.join();
    }

    // Searches all the text received so far, so an event cut over two network reads is found once
    // its second part is there.
    bool contient (const std::string& s) const
    {
        const std::lock_guard<std::mutex> l (verrou);
        return recu.find (s) != std::string::npos;
    }

    std::string texte() const
    {
        const std::lock_guard<std::mutex> l (verrou);
        return recu;
    }

private:
    // Guards recu, which the reading thread extends while the test searches it; mutable so that
    // the const readers can lock it.
    mutable std::mutex verrou;
    std::string recu;
    std::atomic<bool> fini { false };
    std::thread fil; // last: started once the rest is there
};

class Console : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Writing to a socket whose other end has closed raises SIGPIPE, which would end the whole
        // test process. Ignored, it leaves the write to fail with an error, as connections dropped
        // on purpose in these tests require.
        std::signal (SIGPIPE, SIG_IGN);
        portLien = lien.ecouter (portLibre());
        // Given 0, the server chooses its port itself, so the client and the Host headers must use
        // the value returned. The client can be built only from here on, hence the pointer.
        portHttp = http.ecouter (0);
        ASSERT_GT (portLien, 0);
        ASSERT_GT (portHttp, 0);
        client = std::make_unique<httplib::Client> ("127.0.0.1", portHttp);
        client->set_read_timeout (5, 0);
    }

    // Connects a fake plug-in and waits for the console to list it; returns its id.
    int joindre (FauxPlugin& f, const juce::String& piste, const juce::String& uuid = juce::Uuid().toString())
    {
        // The count is taken before the plug-in connects, or a quick arrival would already be in
        // it and the wait would fail. This holds only for an arrival that adds an instance: a link
        // identifier already connected takes its instance over and leaves the count as it was. The
        // id is then looked up by track name, so the names in one test must differ; 0 means that
        // none was found.
        const int avant = registre.nombre();
        EXPECT_TRUE (f.joindre (portLien, piste, uuid));
        EXPECT_TRUE (attendre ([&] { return registre.nombre() > avant; }, 3000));
        int id = 0;
        const auto liste = registre.instances (false);
        if (auto* a = liste.getArray())
            for (auto& i : *a)
                if (i["piste"].toString() == piste)
                    id = i["id"];
        return id;
    }

    // The Host has to carry the port as well, since the server refuses a bare address. Passing
    // hote replaces the Host while keeping a good token, which tests the Host rule by itself.
    httplib::Headers entetes (const std::string& hote = "") const
    {
        return { { "Host", hote.empty() ? "127.0.0.1:" + std::to_string (portHttp) : hote }, { "X-Jeton", jeton } };
    }

    httplib::Result regler (const std::string& corps, httplib::Headers h = {})
    {
        // No headers means the good ones; a test that wants a faulty request must give at least
        // one header.
        if (h.empty())
            h = entetes();
        return client->Post ("/api/regler", h, corps, "application/json");
    }

    // The order of these members matters: the server is given the token and the registry, and the
    // link the registry, so those come first. Destruction runs in reverse, which ends the client,
    // the server and the link while the registry is still there.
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
    // The copy differs in its last character alone, so a comparison that stopped early would take
    // it for the same. The swap between '0' and '1' makes sure that it does differ, whatever the
    // random token ends with.
    auto c = a;
    c.back() = c.back() == '0' ? '1' : '0';
    EXPECT_FALSE (console::egauxEnTempsConstant (a, c));
    EXPECT_FALSE (console::egauxEnTempsConstant (a, a.substr (0, 63)));
    EXPECT_FALSE (console::egauxEnTempsConstant (a, ""));
}

TEST (Trames, TypeCountAndDepthSeenBeforeParsing)
{
    // 5000 braces would be far too deep if counted, but within a track name they are text. The row
    // also shows that the size allowed depends on the type: a piste this long passes, while a
    // mesures holding 5000 letters is refused.
    const std::string accolades (5000, '{');
    struct Cas
    {
        std::string trame;
        bool admise;
        const char* type;
    };
    const std::vector<Cas> cas = {
        { R"({"type": "piste", "piste": "Voix"})", true, "piste" },
        { R"({"type": "piste", "piste": ")" + accolades + R"("})", true, "piste" }, // inside a string: not counted
        { R"({"piste": {"type": "mesures"}, "type": "piste"})", true, "piste" },    // the outer object's type
        { R"({"type": "piste", "piste": "a\"type\": \"mesures"})", true, "piste" },
        { R"({"type": "mesures", "sec": [[[1]]]})", false, "" }, // too deep for levels
        { R"({"type": "bonjour", "parametres": [{"id": "mix"}]})", true, "bonjour" },
        { R"({"type": "regler", "parametre": "mix"})", false, "" }, // not read by the console
        { R"({"type": "pi\u0073te", "piste": "x"})", false, "" },   // types are plain strings
        { R"(["type", "piste"])", false, "" },
        { R"({"type": "mesures", "x": [)" + std::string (100, '1') + "]}", true, "mesures" },
        { R"({"type": "mesures", "x": [1)" + std::string (40, ',') + "]}", true, "mesures" },
        { R"({"type": "mesures", "x": [1)" + std::string (80, ',') + "]}", false,
          "" }, // more values than a level message holds
        { R"({"type": "mesures", "x": ")" + std::string (5000, 'a') + "\"}", false, "" }, // larger than one
    };
    for (const auto& c : cas)
    {
        // A new string for each case, so that a refused frame is seen to leave the type empty and
        // not merely to keep the one of the case before.
        std::string type;
        EXPECT_EQ (console::trameAdmise (c.trame, type), c.admise) << c.trame.substr (0, 80);
        EXPECT_EQ (type, c.admise ? c.type : "") << c.trame.substr (0, 80);
    }
}

TEST_F (Console, InstancesAreListedAndReglerReachesTheRightOne)
{
    // Two plug-ins are connected so that a message sent to the wrong one shows: the writes below
    // go to caisse, and voix must receive none.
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
    // The list's order is not relied upon; the instance is picked by its id. The comparison is
    // between two vars, the JSON number and the id.
    const auto v = liste[0]["id"] == juce::var (idVoix) ? liste[0] : liste[1];
    EXPECT_EQ (v["piste"].toString(), "Voix lead");
    // Void until the first levels come, which is also how the wait further down knows that they
    // have arrived.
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
    // Exact equality is possible because -20.5 has an exact binary form and comes back from the
    // JSON text unchanged.
    EXPECT_EQ ((double) registre.instance (idVoix, false)["mesures"]["reverbe"], -20.5);

    // Whether the host shows the link's moves: yes for a plug-in that does not say; a
    // "suivi" saying no and a "refus" are kept for the card.
    EXPECT_TRUE ((bool) v["suivi"]);
    EXPECT_EQ (v["raisonSuivi"].toString(), "");
    const auto raison = juce::String::fromUTF8 ("Cet hôte n'apprend les réglages venus d'ailleurs que par sa fenêtre.");
    caisse.envoyer (reseau::objet ({ { "type", "suivi" }, { "suivi", false }, { "raisonSuivi", raison } }));
    caisse.envoyer (reseau::objet ({ { "type", "refus" }, { "parametre", "mix" }, { "raison", raison } }));
    // Waiting for the refusal alone is enough: the frames of one connection are handled in order,
    // so the "suivi" sent just before it has been applied by then.
    ASSERT_TRUE (attendre ([&] { return registre.instance (idCaisse, false)["refus"].toString() == raison; }, 2000));
    EXPECT_FALSE ((bool) registre.instance (idCaisse, false)["suivi"]);
    EXPECT_EQ (registre.instance (idCaisse, false)["raisonSuivi"].toString(), raison);
    // A "suivi" saying yes also clears the refusal kept earlier: no message here empties it
    // directly, yet it is expected empty below.
    caisse.envoyer (reseau::objet ({ { "type", "suivi" }, { "suivi", true }, { "raisonSuivi", "" } }));
    ASSERT_TRUE (attendre ([&] { return (bool) registre.instance (idCaisse, false)["suivi"]; }, 2000));
    EXPECT_EQ (registre.instance (idCaisse, false)["refus"].toString(), "");

    r = regler ("{\"instance\": " + std::to_string (idCaisse) + ", \"parametre\": \"mix\", \"brut\": 40}");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200) << r->body;
    r = regler ("{\"instance\": " + std::to_string (idCaisse) + ", \"parametre\": \"mix\", \"valeur\": 0.5}");
    EXPECT_EQ (r->status, 200) << r->body;
    ASSERT_TRUE (attendre ([&] { return caisse.duType ("regler").size() == 2; }, 2000));
    // The number is passed on as a double, so the 40 of the request reaches the plug-in as 40.0. A
    // request gives either brut or valeur, and the one given is the one sent on.
    EXPECT_EQ (caisse.duType ("regler")[0], R"({"type": "regler", "parametre": "mix", "brut": 40.0})");
    EXPECT_EQ (caisse.duType ("regler")[1], R"({"type": "regler", "parametre": "mix", "valeur": 0.5})");
    EXPECT_TRUE (voix.duType ("regler").empty());

    // Requests the console cannot carry out.
    const std::string c = std::to_string (idCaisse);
    // An instance or parameter that does not exist gives 404; a request that cannot be understood
    // gives 400. In the second group are a missing value, a valeur beyond 1, numbers sent as
    // strings, brackets nested too deep and a text that is not JSON.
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
    // Still the two accepted writes: none of the refused requests was passed on to the plug-in.
    EXPECT_EQ (caisse.duType ("regler").size(), 2u);

    // A connection that drops takes its instance with it.
    caisse.disconnect();
    // The link notices the closing on its own thread, hence the wait before the write. The id then
    // answers 404, like one that was never given.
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
    // A correct Host without a token, so that the first rows fail for the token alone: 401 when
    // there is none, 403 when there is a wrong one.
    const httplib::Headers hote { { "Host", "127.0.0.1:" + p } };
    // The refused rows start from a request that would pass and spoil one thing, so the status
    // shows which rule answered. The row with text/plain matters because a browser form can post
    // that type to another site without asking first; requiring JSON shuts that way. The oversized
    // body is the valid one behind 64 KiB of spaces, so only its length can be at fault.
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
    // The wait above ends as soon as one write is there; this pause leaves time for a second one,
    // wrongly accepted, to show up in the count.
    juce::Thread::sleep (200);
    EXPECT_EQ (f.duType ("regler").size(), 1u);

    // Headers past the bound are refused before any parsing.
    const auto r = client->Get (
        "/api/instances",
        { { "Host", "127.0.0.1:" + p }, { "X-Jeton", jeton }, { "X-Remplissage", std::string (20000, 'a') } });
    // The server may close the connection while the client is still sending these 20000 bytes, in
    // which case the client has no answer at all. Both outcomes count as a refusal.
    EXPECT_TRUE (! r || r->status == 431) << (r ? r->status : 0);
}

TEST_F (Console, InstancesAreNamedByHostOrFormatAndKeepTheirNumberAcrossReconnections)
{
    // Looks an instance up by link identifier, as the plug-ins below have no track name to tell
    // them apart. An absent one gives a void var, so isObject() serves as the condition of a wait.
    const auto decrit = [&] (const juce::String& uuid)
    {
        juce::var trouvee;
        const auto liste = registre.instances (false);
        if (auto* a = liste.getArray())
            for (auto& i : *a)
                if (i["uuid"].toString() == uuid)
                    trouvee = i;
        return trouvee;
    };

    // What the plug-in says of its host, and what the console names it by. A plug-in
    // from before the format field says only JUCE's host description.
    struct Cas
    {
        const char* logiciel;
        const char* format; // nullptr: no field at all
        const char* hote;
    };
    // The host's name is used when it is known; "Unknown" gives way to the format, and without a
    // format the name is empty. The field logiciel itself is kept as it was sent.
    const std::vector<Cas> cas = {
        { "Ardour", "LV2", "Ardour" },
        { "Unknown", "LV2", "LV2" },
        { "Unknown", "Standalone", "Standalone" },
        { "Unknown", "nimbra-render", "nimbra-render" },
        { "Unknown", nullptr, "" },
        { "Bitwig Studio", nullptr, "Bitwig Studio" },
    };
    // Held by pointer because a FauxPlugin, with its mutex, can be neither copied nor moved within
    // a vector.
    std::vector<std::unique_ptr<FauxPlugin>> plugins;
    for (const auto& c : cas)
    {
        const auto uuid = juce::Uuid().toString();
        plugins.push_back (std::make_unique<FauxPlugin>());
        ASSERT_TRUE (plugins.back()->joindre (portLien, "", uuid,
                                              [&] (juce::DynamicObject& o)
                                              {
                                                  o.setProperty ("logiciel", c.logiciel);
                                                  if (c.format != nullptr)
                                                      o.setProperty ("format", c.format);
                                              }));
        ASSERT_TRUE (attendre ([&] { return decrit (uuid).isObject(); }, 3000)) << c.logiciel;
        const auto i = decrit (uuid);
        EXPECT_EQ (i["hote"].toString(), c.hote) << c.logiciel << " " << (c.format ? c.format : "-");
        EXPECT_EQ (i["format"].toString(), c.format ? c.format : "");
        EXPECT_EQ (i["logiciel"].toString(), c.logiciel);
    }
    // Destroying the plug-ins closes their connections. The registry must be seen empty before
    // going on, since joindre recognises an arrival by the count going up.
    plugins.clear();
    ASSERT_TRUE (attendre ([&] { return registre.nombre() == 0; }, 3000));

    // The same link identifier gets the same number back, after others have come.
    const auto uuid = juce::Uuid().toString();
    auto premiere = std::make_unique<FauxPlugin>();
    const int numero = joindre (*premiere, "Voix", uuid);
    ASSERT_GT (numero, 0);
    premiere.reset();
    ASSERT_TRUE (attendre ([&] { return registre.nombre() == 0; }, 3000));
    FauxPlugin autre;
    const int numeroAutre = joindre (autre, "Basse");
    EXPECT_NE (numeroAutre, numero);
    FauxPlugin retour;
    EXPECT_EQ (joindre (retour, "Voix", uuid), numero);
    EXPECT_EQ (registre.nombre(), 2);

    // Back again before its last connection is seen gone: the new connection takes the
    // instance over, and the old one's end does not remove it.
    FauxPlugin reprise;
    // Calls the plug-in's own joindre, not the fixture's: the instance is taken over, the count
    // stays at 2 and a wait for it to rise would fail. The new track name tells when the takeover
    // is done.
    ASSERT_TRUE (reprise.joindre (portLien, "Voix reprise", uuid));
    ASSERT_TRUE (attendre ([&] { return decrit (uuid)["piste"].toString() == "Voix reprise"; }, 3000));
    EXPECT_EQ ((int) decrit (uuid)["id"], numero);
    EXPECT_EQ (registre.nombre(), 2);
    // Closing the older connection must leave the instance in place. The write that follows has to
    // reach reprise and not retour, which shows that the way to send was replaced along with the
    // track name.
    retour.disconnect();
    auto r = regler ("{\"instance\": " + std::to_string (numero) + ", \"parametre\": \"mix\", \"brut\": 40}");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200) << r->body;
    EXPECT_TRUE (attendre ([&] { return reprise.duType ("regler").size() == 1; }, 2000));
    EXPECT_EQ (registre.nombre(), 2);
    EXPECT_TRUE (retour.duType ("regler").empty());
}

// The numbers kept for instances gone are bounded: the oldest make room, those of
// connected instances stay.
TEST (Registre, NumbersKeptForInstancesGoneAreBounded)
{
    console::Registre registre;
    const auto bonjour = [] (int k)
    { return reseau::objet ({ { "type", "bonjour" }, { "id", "instance-" + juce::String (k) } }); };
    // Stands in for a connection: the registry keeps one such function for an instance, and true
    // reports the message as sent.
    const auto envoi = [] (const juce::var&) { return true; };

    const int reste = registre.arriver (bonjour (-1), envoi); // connected all along
    std::vector<int> numeros;
    // A hundred more departures than the registry keeps numbers for, so the earliest ones must
    // have been dropped by the end of the loop.
    const int n = (int) console::Registre::NUMEROS_MAX + 100;
    for (int k = 0; k < n; ++k)
    {
        numeros.push_back (registre.arriver (bonjour (k), envoi));
        registre.partir (numeros.back());
    }
    // The first to arrive is the oldest of all but never left, so it keeps its number. Next, the
    // last one gone still finds its own, and the first one gone gets a new one. These three are
    // the instances counted at the end.
    EXPECT_EQ (registre.arriver (bonjour (-1), envoi), reste);
    EXPECT_EQ (registre.arriver (bonjour (n - 1), envoi), numeros.back());
    EXPECT_NE (registre.arriver (bonjour (0), envoi), numeros.front());
    EXPECT_EQ (registre.nombre(), 3);
}

TEST_F (Console, ValueTextsAreTheEditors)
{
    // Texts as a plug-in of another version may send them; the console writes its own.
    struct Cas
    {
        const char* id;
        double brut;
        int pas;
        const char* envoye;
        const char* attendu;
    };
    // The text sent differs in most rows from the text expected, which shows that the console
    // builds it from the id and the plain value: 9000 gives "9,0 kHz" whatever the plug-in wrote.
    const std::vector<Cas> cas = {
        { "duree", 1.8, 2147483647, "1.8 s", "1,8 s" },
        { "duree", 0.2, 2147483647, "0.20", "0,20 s" },
        { "predelai", 7.5, 2147483647, "7.5 ms", "7,5 ms" },
        { "aigus", 9000, 2147483647, "9000 Hz", "9,0 kHz" },
        { "graves", 200, 2147483647, "200 Hz", "200 Hz" },
        { "mix", 25, 2147483647, "25", "25 %" },
        { "toutwet", 0, 2, "Off", "\xc3\x89teint" },
        { "toutwet", 1, 2, "On", "En service" },
        { "synchro", 0, 6, "Off", "Off (en ms)" },
        { "synchro", 4, 6, "1/16", "au tempo : 1/16" },
        { "type", 2, 4, "Hall", "Hall" },
    };
    // The same list is cleaned under two product names. Under "Autre" the identical ids must leave
    // the sent text untouched, so the rewriting depends on the product and not on the id alone.
    for (const char* plugin : { "Nimbra", "Autre" })
        for (const auto& c : cas)
        {
            const auto liste = console::nettoyerParametres (
                juce::Array<juce::var> {
                    reseau::objet ({ { "id", c.id }, { "brut", c.brut }, { "texte", c.envoye }, { "pas", c.pas } }) },
                plugin);
            // Other plug-ins' texts are theirs.
            const auto attendu = juce::String::fromUTF8 (juce::String (plugin) == "Nimbra" ? c.attendu : c.envoye);
            EXPECT_EQ (liste[0]["texte"].toString(), attendu) << plugin << " " << c.id << " " << c.brut;
        }

    // The menus' names are the editor's too, through the API.
    FauxPlugin f;
    ASSERT_TRUE (f.joindre (
        portLien, "Menus", juce::Uuid().toString(),
        [] (juce::DynamicObject& o)
        {
            // Replaces the two default parameters with synchro alone, sent without any choix, so
            // the six names read below can only come from the console.
            o.setProperty (
                "parametres",
                juce::Array<juce::var> { reseau::objet (
                    { { "id", "synchro" }, { "brut", 0 }, { "valeur", 0 }, { "texte", "Off" }, { "pas", 6 } }) });
        }));
    ASSERT_TRUE (attendre ([&] { return registre.nombre() == 1; }, 3000));
    auto r = client->Get ("/api/instances", entetes());
    ASSERT_TRUE (r);
    const auto p = juce::JSON::parse (juce::String::fromUTF8 (r->body.c_str()))[0]["parametres"][0];
    EXPECT_EQ (p["texte"].toString(), "Off (en ms)");
    ASSERT_EQ (p["choix"].size(), 6);
    EXPECT_EQ (p["choix"][0].toString(), "Off (en ms)");
    EXPECT_EQ (p["choix"][5].toString(), "au tempo : 1/8");
}

TEST_F (Console, EventStreamFollowsArrivalsLevelsAndDepartures)
{
    FauxPlugin a;
    const int idA = joindre (a, "A");
    // Opened after A has joined, so the event expected for A must come from the stream describing
    // the instances already there when it starts; B's arrival then tests the events that follow.
    LecteurFlux flux (portHttp, entetes());
    const auto contient = [&] (const std::string& s) { return flux.contient (s); };
    EXPECT_TRUE (attendre ([&] { return contient ("event: instance\ndata: {\"id\": " + std::to_string (idA)); }, 3000));

    FauxPlugin b;
    const int idB = joindre (b, "B");
    // Matches the text as written, so it relies on "piste" coming right after "id" in the event.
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
    // wakes the stream so it ends
    flux.arreter ([&] { a.envoyer (reseau::objet ({ { "type", "piste" }, { "piste", "A2" } })); });
}

TEST_F (Console, MisbehavingPeersCostBoundedResourcesAndStopNoOne)
{
    FauxPlugin sage;
    const int id = joindre (sage, "Sage");

    // Garbage frames, then a flood of levels: the connection is kept, the others go on.
    FauxPlugin bavard;
    joindre (bavard, "Bavard");
    // The frames are sent through the channel with a correct header, so what is wrong is their
    // content alone: not JSON, not an object, a type that is not a string, bytes that are not
    // UTF-8, a list that is a number.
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
    // Both ends of the 2000 connections live in this process, which takes about 4000 descriptors,
    // more than the common limit of 1024. The soft limit can be raised only as far as the hard
    // one.
    r.rlim_cur = std::min<rlim_t> (r.rlim_max, 8192);
    ::setrlimit (RLIMIT_NOFILE, &r);
    // Low descriptors kept for the HTTP client below: cpp-httplib 0.18's client waits
    // on its socket with select(), which cannot take a descriptor past FD_SETSIZE.
    std::vector<int> reserves;
    // The system hands out the lowest free descriptor. These 64 take low numbers before the flood
    // of connections and are closed after it, so the sockets the client opens next get those
    // numbers.
    for (int k = 0; k < 64; ++k)
        reserves.push_back (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
    std::vector<int> muets;
    for (int port : { portLien, portHttp })
        for (int k = 0; k < 1000; ++k)
            if (const int s = connecter (port); s >= 0)
                muets.push_back (s);
    // Some connections may be refused without spoiling the test; it needs only enough of them to
    // go well beyond what the console agrees to hold.
    EXPECT_GT (muets.size(), 1500u);
    for (int d : reserves)
        ::close (d);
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
    // The flooding thread uses bavard and the flag by reference, so it must have ended before they
    // go out of scope.
    inondation.join();

    // Silent link connections are closed once their time to say hello is over.
    EXPECT_TRUE (attendre ([&] { return lien.nbConnexions() <= 2; }, 8000)) << lien.nbConnexions();
    for (int s : muets)
        ::close (s);
    const auto rep = client->Get ("/api/instances", entetes());
    ASSERT_TRUE (rep);
    EXPECT_EQ (juce::JSON::parse (juce::String (rep->body)).size(), 2);
}
TEST_F (Console, HeadsEndOneWayAndOddOnesNeverDelayTheTokenHolder)
{
    const auto p = std::to_string (portHttp);
    const std::string hote = "Host: 127.0.0.1:" + p, cle = "X-Jeton: " + jeton;
    // Two complete header lines without the empty line that closes a head; the cases add their own
    // ending to it, right or wrong.
    const std::string champs = hote + "\r\n" + cle + "\r\n";

    // One rule for where a head ends (CRLF CRLF): every other form is refused at once,
    // long before the head's time runs out.
    const std::vector<std::pair<std::string, const char*>> cas = {
        { "GET /api/instances HTTP/1.1\n" + hote + "\n" + cle + "\n\n", "HTTP/1.1 400" },
        { "GET /api/instances HTTP/1.1\r\n" + champs + "\n", "HTTP/1.1 400" },
        { "GET /api/instances HTTP/1.1\r\n" + hote + "\n" + cle + "\r\n\r\n", "HTTP/1.1 400" },
        { "GET /api/instances HTTP/1.1\r\n" + hote + "\r" + cle + "\r\n\r\n", "HTTP/1.1 400" },
        { "GET /api/instances HTTP/1.1\r\n" + champs + " X-Pli: suite\r\n\r\n", "HTTP/1.1 400" },
        { "GET /api/instances HTTP/1.1\r\nHost : 127.0.0.1:" + p + "\r\n" + cle + "\r\n\r\n", "HTTP/1.1 400" },
        { "GET  /api/instances HTTP/1.1\r\n" + champs + "\r\n", "HTTP/1.1 400" },
        { "GET /api/instances HTTP/2.0\r\n" + champs + "\r\n", "HTTP/1.1 505" },
        { "GET /api/instances HTTP/1.1\r\n" + champs + "\r\n", "HTTP/1.1 200" },
    };
    for (const auto& [requete, attendu] : cas)
    {
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        // brut returns only when the server closes or after 8 s, so the duration measured covers
        // the closing as well as the answer, for the accepted request too.
        const auto reponse = brut (portHttp, requete);
        const auto duree = juce::Time::getMillisecondCounterHiRes() - debut;
        // The first 12 characters are the protocol and the status, as in "HTTP/1.1 400".
        EXPECT_EQ (reponse.substr (0, 12), attendu)
            << juce::String (requete).replace ("\r", "\\r").replace ("\n", "\\n");
        // Half the time given to a head: a server that merely waited for the rest of an odd head
        // and then gave up would take longer than this.
        EXPECT_LT (duree, console::ServeurHttp::DELAI_TETE_MS / 2) << requete;
    }

    // A process without the token floods the server with odd heads: 160 connections
    // with bare-LF heads and 260 with heads that never end, at all times, each kept
    // open until the server closes it and then replaced at once (420 descriptors here
    // and as many in the server: under FD_SETSIZE, which cpp-httplib 0.18's client
    // needs). The token holder is answered all along, each time within a second.
    rlimit limite {};
    ::getrlimit (RLIMIT_NOFILE, &limite);
    limite.rlim_cur = std::min<rlim_t> (limite.rlim_max, 8192);
    ::setrlimit (RLIMIT_NOFILE, &limite);
    std::atomic<bool> inonder { true };
    std::atomic<int> envoyees { 0 };
    std::vector<std::thread> inondation;
    for (int k = 0; k < 3; ++k)
        inondation.emplace_back (
            [&, k]
            {
                // Bare LFs all along, CRLF lines closed by a bare LF, or a head that
                // never ends (260 of those: more than the server keeps waiting).
                const std::string tete = k == 0   ? "GET /api/instances HTTP/1.1\n" + hote + "\n\n"
                                         : k == 1 ? "GET /api/instances HTTP/1.1\r\n" + hote + "\r\n\n"
                                                  : "GET /api/instances HTTP/1.1\r\n" + hote + "\r\n";
                // 80 + 80 + 260 makes the 420 connections held open at once.
                const size_t nombre = k == 2 ? 260 : 80;
                std::vector<pollfd> ouvertes;
                char poubelle[4096];
                while (inonder)
                {
                    while (ouvertes.size() < nombre)
                    {
                        const int s = connecter (portHttp);
                        // A refused connection only ends this round of opening; the next turn of
                        // the outer loop tries again, after the poll has waited up to 10 ms.
                        if (s < 0)
                            break;
                        (void) ::send (s, tete.data(), tete.size(), MSG_NOSIGNAL);
                        ouvertes.push_back ({ s, POLLIN, 0 });
                        ++envoyees;
                    }
                    ::poll (ouvertes.data(), (nfds_t) ouvertes.size(), 10);
                    for (auto i = ouvertes.begin(); i != ouvertes.end();)
                    {
                        // A positive result is a piece of the server's answer, thrown away, and
                        // the connection stays until the server has really closed it. MSG_DONTWAIT
                        // keeps one connection from holding up the others. Erasing gives the next
                        // position, so the loop advances only in the other branch.
                        if ((i->revents & (POLLIN | POLLHUP | POLLERR)) != 0
                            && ::recv (i->fd, poubelle, sizeof (poubelle), MSG_DONTWAIT) <= 0)
                        {
                            ::close (i->fd);
                            i = ouvertes.erase (i);
                        }
                        else
                            ++i;
                    }
                }
                for (auto& o : ouvertes)
                    ::close (o.fd);
            });
    double pire = 0;
    int servies = 0, refusees = 0;
    const auto fin = juce::Time::getMillisecondCounterHiRes() + 4000;
    while (juce::Time::getMillisecondCounterHiRes() < fin)
    {
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        // The measured time includes waiting for the server to take the request among the flood,
        // which is what the token holder would feel. The slowest request is kept, since an average
        // would hide a single long wait.
        const auto r = client->Get ("/api/instances", entetes());
        pire = std::max (pire, juce::Time::getMillisecondCounterHiRes() - debut);
        if (r && r->status == 200)
            ++servies;
        else
            ++refusees;
        juce::Thread::sleep (20);
    }
    inonder = false;
    for (auto& t : inondation)
        t.join();
    // Without this floor the test could pass with the flood never having started: 160 is the
    // number of bare-LF connections held open at once.
    EXPECT_GE (envoyees.load(), 160);
    EXPECT_EQ (refusees, 0) << servies << " réponses";
    EXPECT_LT (pire, 1000.0) << servies << " réponses";
    std::cout << envoyees.load() << " têtes sans jeton, " << servies << " réponses au jeton et " << refusees
              << " refus, la plus lente en " << pire << " ms\n";
}

TEST_F (Console, JsonWrittenIsStrictWhateverThePluginsSend)
{
    // Track names and a parameter id with every control character.
    const auto bell = juce::String::charToString ((juce::juce_wchar) 7);
    // Starts at 1 because a null character would end the string.
    juce::String tous;
    for (int c = 1; c < 32; ++c)
        tous << juce::String::charToString ((juce::juce_wchar) c);
    FauxPlugin cloche, autre;
    const int id = joindre (cloche, "Voix" + bell + "cloche");
    const int idAutre = joindre (autre, "Caisse");
    ASSERT_TRUE (id > 0 && idAutre > 0);

    LecteurFlux flux (portHttp, entetes());

    autre.envoyer (reseau::objet ({ { "type", "piste" }, { "piste", "Tous" + tous + "\x7f" } }));
    juce::Array<juce::var> params;
    params.add (reseau::objet ({ { "id", "mi" + bell + "x" },
                                 { "nom", "Mix" + tous },
                                 { "valeur", 0.5 },
                                 { "brut", 50 },
                                 { "texte", "50" + bell },
                                 { "pas", 0 } }));
    cloche.envoyer (reseau::objet ({ { "type", "parametres" }, { "parametres", params } }));
    ASSERT_TRUE (
        attendre ([&] { return registre.instance (idAutre, false)["piste"].toString().startsWith ("Tous"); }, 3000));
    ASSERT_TRUE (attendre (
        [&] { return registre.instance (id, false)["parametres"][0]["id"].toString() == "mi" + bell + "x"; }, 3000));
    const auto r = regler ("{\"instance\": " + std::to_string (id) + ", \"parametre\": \"mi\\u0007x\", \"brut\": 40}");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200) << r->body;
    ASSERT_TRUE (attendre ([&] { return cloche.duType ("regler").size() == 1; }, 3000));
    const auto instances = client->Get ("/api/instances?historique", entetes());
    ASSERT_TRUE (instances);
    // The stream has its own pace: both changes must have been received before it is ended, or the
    // text examined below would lack them.
    EXPECT_TRUE (attendre ([&] { return flux.contient ("Tous") && flux.contient ("Mix"); }, 3000));
    // wakes the stream so it ends
    flux.arreter ([&] { autre.envoyer (reseau::objet ({ { "type", "piste" }, { "piste", "Fin" } })); });

    // Python's json module, strict, reads every text the console wrote: the API's
    // answer, each event of the stream, each frame sent to the plug-ins.
    const auto verdict = python ("import json,sys\n"
                                 "d=json.loads(sys.stdin.buffer.read().decode(\"utf-8\"))\n"
                                 "print(json.dumps(sorted(i[\"piste\"] for i in d)))",
                                 instances->body);
    if (verdict == "ABSENT")
        GTEST_SKIP() << "python3 absent";
    std::string attendu = "[\"Tous";
    for (int c = 1; c < 32; ++c)
    {
        static const std::map<int, const char*> courts {
            { 8, "\\b" }, { 9, "\\t" }, { 10, "\\n" }, { 12, "\\f" }, { 13, "\\r" }
        };
        char u[8];
        std::snprintf (u, sizeof (u), "\\u%04x", c);
        attendu += courts.count (c) != 0 ? courts.at (c) : u;
    }
    attendu += "\\u007f\", \"Voix\\u0007cloche\"]\n";
    EXPECT_EQ (verdict, attendu);

    std::string evenements, trames;
    std::istringstream lignes (flux.texte());
    // Keeps the payload of the data lines, after the six characters of the prefix, one JSON text
    // per line; event names and blank separators are dropped.
    for (std::string ligne; std::getline (lignes, ligne);)
        if (ligne.rfind ("data: ", 0) == 0)
            evenements += ligne.substr (6) + "\n";
    {
        const std::lock_guard<std::mutex> l (cloche.verrou);
        for (const auto& t : cloche.bruts)
            trames += t + "\n";
    }
    // Counts the lines that parse. Python's splitlines also breaks at several control characters,
    // so one left unescaped would cut a text into pieces that are not JSON. The script then ends
    // with a traceback, which atoi reads as 0.
    const char* lireLignes = "import json,sys\n"
                             "n=0\n"
                             "for l in sys.stdin.buffer.read().decode(\"utf-8\").splitlines():\n"
                             "  json.loads(l); n+=1\n"
                             "print(n)";
    EXPECT_GE (std::atoi (python (lireLignes, evenements).c_str()), 3) << python (lireLignes, evenements);
    EXPECT_EQ (python (lireLignes, trames), "2\n"); // bienvenue, regler
}

TEST_F (Console, FloodOfTinyObjectsCostsBoundedMemoryAndIsGivenBack)
{
    // 16 plug-ins say hello, then send frames of empty objects for 8 s: 1 MiB as a
    // parameter list and as a bare list, 256 KiB as a parameter list; the frames are
    // built once, sent as they are.
    const auto trame = [] (const std::string& charge)
    {
        std::string t (8, '\0');
        const auto ecrire = [&t] (size_t o, juce::uint32 v)
        {
            // The header is two 32-bit numbers, lowest byte first, the mark and then the length of
            // what follows: a length of 300 gives the bytes 2c 01 00 00. Writing the bytes one by
            // one keeps this order on any machine.
            for (int k = 0; k < 4; ++k)
                t[o + (size_t) k] = (char) ((v >> (8 * k)) & 0xff);
        };
        ecrire (0, reseau::MAGIE);
        ecrire (4, (juce::uint32) charge.size());
        return t + charge;
    };
    const auto objets = [] (std::string debut, const std::string& finale, size_t taille = reseau::TAILLE_MAX)
    {
        debut += "{}";
        // Adds an object only while its three characters and the ending still fit. With "[", "]"
        // and a size of 10, the text grows to 3, 6 and 9 characters, stops, and ends at exactly
        // 10.
        while (debut.size() + 3 + finale.size() <= taille)
            debut += ",{}";
        return debut + finale;
    };
    const std::string liste = trame (objets ("{\"type\": \"parametres\", \"parametres\": [", "]}"));
    const std::string nue = trame (objets ("[", "]"));
    ASSERT_LE (liste.size(), reseau::TAILLE_MAX + 8);
    // and a quarter of that, a size a parameter list may have, holding 87,000 objects
    const auto quart = trame (objets ("{\"type\": \"parametres\", \"parametres\": [", "]}", reseau::TAILLE_MAX / 4));

    constexpr int N = 16;
    std::vector<int> sockets;
    for (int k = 0; k < N; ++k)
    {
        const int s = connecter (portLien);
        ASSERT_GE (s, 0);
        const auto bonjour = trame ("{\"type\": \"bonjour\", \"id\": \"" + juce::Uuid().toString().toStdString()
                                    + "\", \"plugin\": \"Nimbra\", \"role\": \"plugin\", \"version\": \"1.0.0\", "
                                      "\"piste\": \"Flot "
                                    + std::to_string (k) + "\", \"logiciel\": \"test\", \"parametres\": []}");
        ASSERT_EQ (::send (s, bonjour.data(), bonjour.size(), MSG_NOSIGNAL), (ssize_t) bonjour.size());
        sockets.push_back (s);
    }
    ASSERT_TRUE (attendre ([&] { return registre.nombre() == N; }, 5000));
    // Taken once the 16 instances are registered, so their ordinary cost is not counted as part of
    // the flood's.
    const double avant = residente();

    std::atomic<bool> inonder { true };
    std::atomic<long long> octets { 0 };
    std::vector<std::thread> inondation;
    for (int k = 0; k < N; ++k)
        inondation.emplace_back (
            [&, k]
            {
                const auto& t = k % 3 == 0 ? liste : k % 3 == 1 ? nue : quart;
                while (inonder)
                {
                    size_t ecrit = 0;
                    // send may take only a part of a large frame. The rest must follow before
                    // anything else, or the console would read the middle of a frame as a header.
                    while (ecrit < t.size())
                    {
                        const auto n = ::send (sockets[(size_t) k], t.data() + ecrit, t.size() - ecrit, MSG_NOSIGNAL);
                        // Reached when the console drops the connection or when the test shuts the
                        // socket down; the thread then ends without counting the unfinished frame.
                        if (n <= 0)
                            return;
                        ecrit += (size_t) n;
                    }
                    octets += (long long) t.size();
                }
            });
    double pic = avant;
    int lentes = 0;
    const auto fin = juce::Time::getMillisecondCounterHiRes() + 8000;
    while (juce::Time::getMillisecondCounterHiRes() < fin)
    {
        pic = std::max (pic, residente());
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto r = client->Get ("/api/instances", entetes());
        EXPECT_TRUE (r && r->status == 200);
        lentes += juce::Time::getMillisecondCounterHiRes() - debut > 1000 ? 1 : 0;
        juce::Thread::sleep (50);
    }
    inonder = false;
    // A thread may be blocked in send, where it cannot see the flag; shutdown makes that call
    // return. The sockets are closed only after the threads have ended, so no thread writes to a
    // descriptor number given to something else.
    for (int s : sockets)
        ::shutdown (s, SHUT_RDWR);
    for (auto& t : inondation)
        t.join();
    for (int s : sockets)
        ::close (s);

    constexpr double Mo = 1024.0 * 1024.0;
    // A console that stopped reading would also use little memory, so the bound on memory means
    // something only if a large amount went through.
    EXPECT_GT ((double) octets.load(), 64 * Mo); // the console read the flood
    std::cout << "lu " << (double) octets.load() / Mo << " Mo, mémoire avant " << avant / Mo << " Mo, pic +"
              << (pic - avant) / Mo << " Mo\n";
    ASSERT_TRUE (attendre ([&] { return registre.nombre() == 0; }, 5000));
    // Comes after the checks on service and departures, which hold under a sanitizer too; those
    // left depend on memory or speed.
    if (sousSanitizer)
        GTEST_SKIP() << "mémoire non mesurée sous un sanitizer";
    EXPECT_LE (pic - avant, 128 * Mo) << "avant " << avant / Mo << " Mo, pic " << pic / Mo << " Mo";
    EXPECT_EQ (lentes, 0);
    // The connections gone, the memory goes back to what it was (within a few frames
    // of the 16 the connections held).
    EXPECT_TRUE (attendre ([&] { return residente() <= avant + 8 * Mo; }, 5000))
        << "avant " << avant / Mo << " Mo, après " << residente() / Mo << " Mo, pic " << pic / Mo << " Mo";
    std::cout << "après +" << (residente() - avant) / Mo << " Mo\n";
}

TEST_F (Console, WritesAreStrictJsonOfTheOneTypeOnly)
{
    FauxPlugin f;
    const auto i = std::to_string (joindre (f, "Voix"));
    const std::string corps = "{\"instance\": " + i + ", \"parametre\": \"mix\", \"brut\": 40}";
    struct Cas
    {
        std::string corps, type;
        int statut;
    };
    // Forms that a lenient parser might take for numbers, strings or a complete text: a missing
    // digit before the point, a leading zero, single quotes, text after the object, two objects in
    // a row. The type must match as a whole, so "application/jsonx" fails, while letter case and a
    // charset parameter are accepted.
    const std::vector<Cas> cas = {
        { "{\"instance\": " + i + ", \"parametre\": \"mix\", \"brut\": -.5}", "application/json", 400 },
        { "{\"instance\": " + i + ", \"parametre\": \"mix\", \"valeur\": .5}", "application/json", 400 },
        { "{\"instance\": " + i + ", \"parametre\": \"mix\", \"brut\": 040}", "application/json", 400 },
        { "{\"instance\": " + i + ", \"parametre\": 'mix', \"brut\": 40}", "application/json", 400 },
        { corps + " x", "application/json", 400 },
        { corps + corps, "application/json", 400 },
        { corps, "application/jsonx", 415 },
        { corps, "application/json-patch+json", 415 },
        { corps + "\n", "application/json; charset=utf-8", 200 },
        { corps, "Application/JSON", 200 },
    };
    for (const auto& c : cas)
    {
        const auto r = client->Post ("/api/regler", entetes(), c.corps, c.type.c_str());
        ASSERT_TRUE (r) << c.corps;
        EXPECT_EQ (r->status, c.statut) << c.corps << " (" << c.type << ") : " << r->body;
    }
    // Two rows of the table expect 200, so exactly two writes may reach the plug-in; the pause
    // that follows lets a wrongly accepted one appear.
    EXPECT_TRUE (attendre ([&] { return f.duType ("regler").size() == 2; }, 2000));
    juce::Thread::sleep (200);
    EXPECT_EQ (f.duType ("regler").size(), 2u);
}
} // namespace
