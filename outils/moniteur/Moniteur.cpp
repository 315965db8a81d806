/*
 * Accepts plug-in connections on a listening thread, logs and prints what each one sends, and
 * sends parameter requests back. Ecoute accepts a socket and wraps it in a Client, whose callbacks
 * lead to recevoir for each message and to perdu when the link drops. A lost Client is only marked
 * there; the listening thread removes it later through nettoyer. The client list, the journal and
 * the persistent requests are shared between threads under verrou, while printing has its own
 * lock. Clients are destroyed outside verrou, because their callbacks may be waiting for it.
 */
#include "Moniteur.h"

#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "ressources/Utf8.h"

namespace orvanel::moniteur
{
namespace lien = reseau::lien;
namespace champ = reseau::lien::champ;

namespace
{
juce::String nombre (const juce::var& v, int decimales)
{
    // A field absent from the message is a void var, which converts to 0 and prints as "0.0".
    return juce::String ((double) v, decimales);
}

using utf8::u8;

juce::String valeurParametre (const juce::var& p)
{
    return p[champ::TEXTE].toString();
}
} // namespace

//==============================================================================
class Moniteur::Client : public reseau::Canal
{
public:
    Client (Moniteur& m, int n) : reseau::Canal (false), moniteur (m), numero (n) {}
    // Disconnects while the overrides and fields below still exist; left to the base destructor, a
    // late callback could reach a Client already half destroyed.
    ~Client() override { disconnect(); }

    void connectionLost() override { moniteur.perdu (*this); }
    void messageReceived (const juce::MemoryBlock& d) override { moniteur.recevoir (*this, d); }

    Moniteur& moniteur;
    const int numero;
    // Atomic because perdu sets it without taking verrou, while other threads read it.
    std::atomic<bool> fini { false };
    bool salue = false;     // guarded by Moniteur::verrou
    juce::var liste;        // last parameter list, guarded by Moniteur::verrou
    juce::var mesures;      // last "mesures", guarded by Moniteur::verrou
    juce::String nomPlugin; // guarded by Moniteur::verrou
};

class Moniteur::Ecoute : public juce::Thread
{
public:
    Ecoute (Moniteur& m, std::unique_ptr<juce::StreamingSocket> s)
        : juce::Thread ("Moniteur ecoute"), moniteur (m), socket (std::move (s))
    {
    }

    // The thread must end before moniteur and socket go out of use. run notices the request within
    // its 100 ms wait when idle, well inside the 3 s limit.
    ~Ecoute() override
    {
        signalThreadShouldExit();
        stopThread (3000);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Lost clients are removed on this thread, which is none of the clients' own, on every
            // turn of the loop: about every 100 ms when nobody connects.
            moniteur.nettoyer();
            // 1 means a connection is waiting, 0 a timeout and -1 an error. The short wait is what
            // lets the loop see an exit request.
            if (socket->waitUntilReady (true, 100) != 1 || threadShouldExit())
                continue;
            std::unique_ptr<juce::StreamingSocket> client (socket->waitForNextConnection());
            if (client != nullptr)
                moniteur.accepter (std::move (client));
        }
        socket->close();
    }

    Moniteur& moniteur;
    std::unique_ptr<juce::StreamingSocket> socket;
};

//==============================================================================
Moniteur::Moniteur (Sortie s, bool j) : sortie (std::move (s)), json (j) {}

Moniteur::~Moniteur()
{
    // Clients and listener hold a reference to this object and use its locks and its output, so
    // they have to be gone before its members are destroyed.
    arreter();
}

int Moniteur::ecouter (int port)
{
    // Listening again starts afresh: the former listener and all its connections are closed first.
    arreter();
    int choisi = 0;
    if (auto s = reseau::ecouterAnalyseur (port, choisi))
    {
        ecoute = std::make_unique<Ecoute> (*this, std::move (s));
        ecoute->startThread();
        ecrire (u8 ("nimbra-moniteur : à l'écoute sur 127.0.0.1:") + juce::String (choisi));
        return choisi;
    }
    // Rebuilds the range for the message alone. A given port names itself at both ends; with 0, a
    // first port of 47860 and six ports give 47860 to 47865.
    const int premier = port > 0 ? port : reseau::premierPort();
    const int dernier = port > 0 ? port : premier + reseau::Membre::NB_PORTS - 1;
    ecrire ("nimbra-moniteur : aucun port libre de " + juce::String (premier) + u8 (" à ") + juce::String (dernier));
    return 0;
}

void Moniteur::arreter()
{
    // The listener goes first. While it runs, accepter could add a client after the list below has
    // been emptied.
    ecoute.reset();
    std::vector<std::unique_ptr<Client>> anciens;
    {
        const std::lock_guard<std::mutex> l (verrou);
        anciens.swap (clients);
    }
    anciens.clear(); // outside the lock: a closing connection may be inside a callback
}

int Moniteur::port() const
{
    return ecoute != nullptr ? ecoute->socket->getPort() : 0;
}

void Moniteur::ecrire (const juce::String& ligne) const
{
    // An empty std::function throws when called, so a monitor built without an output stays
    // silent.
    if (! sortie)
        return;
    // A lock apart from verrou keeps lines from several connections whole, without a slow output
    // holding up users of the client list.
    const std::lock_guard<std::mutex> l (verrouSortie);
    sortie (ligne);
}

void Moniteur::accepter (std::unique_ptr<juce::StreamingSocket> socket)
{
    // Read now, because the socket is moved away at the end.
    const auto hote = socket->getHostName();
    Client* client = nullptr;
    {
        const std::lock_guard<std::mutex> l (verrou);
        // The client is in the list before its connection starts. The raw pointer stays valid when
        // the vector grows, since only the unique_ptr moves, and nettoyer cannot remove the client
        // meanwhile because it runs on this same thread.
        clients.push_back (std::make_unique<Client> (*this, prochainNumero++));
        client = clients.back().get();
    }
    ecrire ("[#" + juce::String (client->numero) + "] connexion de " + hote);
    // Started outside verrou, which the callbacks take, and after the line above, so the
    // connection is announced before its first message.
    client->adopter (std::move (socket));
}

void Moniteur::nettoyer()
{
    // Declared outside the locked block, so the clients moved here are destroyed on return, once
    // verrou is free. Destroying one disconnects it, and its thread may be waiting for verrou in
    // recevoir.
    std::vector<std::unique_ptr<Client>> finis;
    {
        const std::lock_guard<std::mutex> l (verrou);
        for (auto i = clients.begin(); i != clients.end();)
        {
            if ((*i)->fini)
            {
                finis.push_back (std::move (*i));
                i = clients.erase (i);
            }
            else
                ++i;
        }
    }
}

void Moniteur::perdu (Client& client)
{
    // Called from the client's own callback, where deleting it would destroy the object in use;
    // the flag leaves that to nettoyer.
    client.fini = true;
    ecrire ("[#" + juce::String (client.numero) + "] " + u8 ("déconnecté"));
}

void Moniteur::recevoir (Client& client, const juce::MemoryBlock& donnees)
{
    const auto message = reseau::lireMessage (donnees);
    const auto texte = juce::String::fromUTF8 (static_cast<const char*> (donnees.getData()), (int) donnees.getSize());
    // For a payload that is not an object the type comes out empty, so none of the branches below
    // match and the frame is only logged and reported.
    const auto type = message[champ::TYPE].toString();

    juce::var precedente;
    std::vector<juce::var> aEnvoyer;
    {
        const std::lock_guard<std::mutex> l (verrou);
        // A monitor left running for hours keeps only the recent half of a long log.
        if (journal.size() >= 100000)
            journal.erase (journal.begin(), journal.begin() + 50000);
        journal.push_back ({ client.numero, message.isObject() ? message : juce::var(), texte,
                             juce::Time::getMillisecondCounterHiRes() });
        // Kept before the new list overwrites it, so that decrire can show what changed.
        precedente = client.liste;
        if (type == lien::BONJOUR || type == lien::PARAMETRES)
            client.liste = message[champ::PARAMETRES];
        if (type == lien::MESURES)
            client.mesures = message;
        if (type == lien::BONJOUR)
        {
            // Set under the same lock that copies demandes: a persistent request made at this
            // moment is either in the copy or sent by envoyer, which now sees the client as
            // greeted.
            client.salue = true;
            client.nomPlugin = message[champ::PLUGIN].toString();
            // A greeting starts a new session, so its parameters are not compared with an older
            // list.
            precedente = juce::var();
            aEnvoyer = demandes;
        }
    }

    const auto prefixe = "[#" + juce::String (client.numero) + "] ";
    if (json)
        ecrire (prefixe + (message.isObject() ? reseau::texteJson (message) : texte.substring (0, 200)));
    else if (! message.isObject())
        ecrire (prefixe + "trame illisible (" + juce::String ((juce::int64) donnees.getSize()) + " octets)");
    else
        ecrire (prefixe + decrire (message, precedente));

    // Sent after verrou is released. The welcome goes first, then the stored requests in the order
    // they were made, so of two for the same parameter the later one comes last.
    if (type == lien::BONJOUR)
    {
        const auto bienvenue = reseau::texteJson (lien::bienvenue ("nimbra-moniteur"));
        client.sendMessage (juce::MemoryBlock (bienvenue.toRawUTF8(), bienvenue.getNumBytesAsUTF8()));
        for (const auto& d : aEnvoyer)
        {
            const auto t = reseau::texteJson (d);
            client.sendMessage (juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()));
            ecrire (prefixe + u8 ("envoyé : ") + t);
        }
    }
}

int Moniteur::envoyer (const juce::var& message)
{
    const auto t = reseau::texteJson (message);
    const juce::MemoryBlock bloc (t.toRawUTF8(), t.getNumBytesAsUTF8());
    int n = 0;
    // Held during the sends so that no client can be removed from the list while in use. With
    // three clients, one not yet greeted and one lost, the result is at most 1.
    const std::lock_guard<std::mutex> l (verrou);
    for (auto& c : clients)
        if (c->salue && ! c->fini && c->sendMessage (bloc))
            ++n;
    return n;
}

int Moniteur::regler (const juce::String& id, double brut, bool persistant)
{
    const auto m = lien::regler (id, brut, true);
    // The last argument tells the two kinds of request apart: true for a value in the parameter's
    // own unit, false for one from 0 to 1.
    if (persistant)
    {
        const std::lock_guard<std::mutex> l (verrou);
        // Stored before sending: a plug-in that greets between the two steps then finds the
        // request in the list. Nothing is merged, so repeated requests for one parameter pile up
        // and are all replayed.
        demandes.push_back (m);
    }
    return envoyer (m);
}

int Moniteur::reglerNormalise (const juce::String& id, double valeur, bool persistant)
{
    const auto m = lien::regler (id, valeur, false);
    if (persistant)
    {
        const std::lock_guard<std::mutex> l (verrou);
        demandes.push_back (m);
    }
    return envoyer (m);
}

std::vector<Moniteur::Recu> Moniteur::recus() const
{
    const std::lock_guard<std::mutex> l (verrou);
    // Returns a copy, which the caller can go through without the lock while messages keep
    // arriving.
    return journal;
}

int Moniteur::nbConnectes() const
{
    const std::lock_guard<std::mutex> l (verrou);
    int n = 0;
    for (auto& c : clients)
        if (! c->fini)
            ++n;
    return n;
}

juce::String Moniteur::niveaux() const
{
    juce::StringArray lignes;
    const std::lock_guard<std::mutex> l (verrou);
    for (auto& c : clients)
    {
        if (c->fini)
            continue;
        // decrire is static and takes no lock, so it can be called with verrou held. A client that
        // has sent no measurements yet still gets its line.
        lignes.add ("[#" + juce::String (c->numero) + "] "
                    + (c->mesures.isObject() ? decrire (c->mesures, {}) : juce::String ("pas encore de mesures")));
    }
    return lignes.isEmpty() ? u8 ("aucun plug-in connecté") : lignes.joinIntoString ("\n");
}

bool Moniteur::commande (const juce::String& ligne)
{
    // "=" separates words like a space, so "regler ID=3.5" and "regler ID 3.5" both give three
    // words.
    auto mots = juce::StringArray::fromTokens (ligne.trim(), " \t=", "\"");
    mots.removeEmptyStrings();
    if (mots.isEmpty())
        return true;

    const auto verbe = mots[0].toLowerCase();
    if (verbe == "quitter" || verbe == "q")
        return false;
    if (verbe == "niveaux")
        ecrire (niveaux());
    else if ((verbe == "regler" || verbe == "valeur") && mots.size() == 3)
    {
        const double x = mots[2].getDoubleValue();
        const int n = verbe == "regler" ? regler (mots[1], x) : reglerNormalise (mots[1], x);
        ecrire (verbe + " " + mots[1] + " " + juce::String (x) + u8 (" : envoyé à ") + juce::String (n)
                + " plug-in(s)");
    }
    else
        ecrire ("commandes : regler ID VALEUR | valeur ID X (0..1) | niveaux | quitter");
    // Only "quitter" or "q" ends the session; an unknown verb or a wrong number of words prints
    // the command list and carries on.
    return true;
}

juce::String Moniteur::decrire (const juce::var& m, const juce::var& precedente)
{
    const auto type = m[champ::TYPE].toString();

    if (type == lien::BONJOUR)
    {
        juce::StringArray params;
        if (auto* liste = m[champ::PARAMETRES].getArray())
            for (auto& p : *liste)
                params.add (p[champ::ID].toString() + " " + valeurParametre (p));
        return type + " : " + m[champ::PLUGIN].toString() + " " + m[champ::VERSION].toString() + " ("
               + m[champ::ROLE].toString() + "), id " + m[champ::ID].toString() + u8 (", piste « ")
               + m[champ::PISTE].toString() + u8 (" », logiciel ") + m[champ::LOGICIEL].toString() + ", "
               + juce::String (params.size()) + u8 (" paramètres : ") + params.joinIntoString (", ");
    }

    if (type == lien::PARAMETRES)
    {
        juce::StringArray changes;
        if (auto* liste = m[champ::PARAMETRES].getArray())
        {
            for (auto& p : *liste)
            {
                juce::var avant;
                // Looks the parameter up by identifier, not position, so a reordered list does not
                // show as a change.
                if (auto* ancienne = precedente.getArray())
                    for (auto& q : *ancienne)
                        if (q[champ::ID] == p[champ::ID])
                            avant = q;
                // Void means the parameter was not in the previous list, so it is shown without an
                // arrow; with no previous list at all, every parameter is shown this way. One that
                // has disappeared is not mentioned.
                if (avant.isVoid())
                    changes.add (p[champ::ID].toString() + " " + valeurParametre (p));
                else if (valeurParametre (avant) != valeurParametre (p) || avant[champ::VALEUR] != p[champ::VALEUR])
                    changes.add (p[champ::ID].toString() + " " + valeurParametre (avant) + u8 (" → ")
                                 + valeurParametre (p));
            }
        }
        return type + " : " + (changes.isEmpty() ? u8 ("(inchangés)") : changes.joinIntoString (", "));
    }

    if (type == lien::MESURES)
        return type + u8 (" : entrée ") + nombre (m[champ::ENTREE], 1) + " dBFS, sec " + nombre (m[champ::SEC], 1)
               + u8 (" dB, réverbe ") + nombre (m[champ::REVERBE], 1) + " dB, ducking " + nombre (m[champ::DUCKING], 1)
               + " dB, tempo " + nombre (m[champ::TEMPO], 1) + " BPM";

    if (type == lien::PISTE)
        return type + u8 (" : « ") + m[champ::PISTE].toString() + u8 (" »");

    // Types not handled above are printed in full, so nothing received is hidden.
    return (type.isEmpty() ? juce::String ("(sans type)") : type) + " : " + reseau::texteJson (m);
}
} // namespace orvanel::moniteur
