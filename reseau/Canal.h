#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace orvanel::reseau
{
// Header magic of every frame on the analyser link, both directions.
constexpr juce::uint32 MAGIE = 0x4F525641;

// Largest payload accepted or sent in one frame. The link carries short JSON
// objects; a peer announcing more is misbehaving and loses its connection.
constexpr size_t TAILLE_MAX = 1u << 20;

// Cuts the byte stream of a connection into frame payloads, whatever the size of
// the pieces the stream arrives in. Empty frames are skipped. A wrong magic
// number or a payload longer than TAILLE_MAX makes the stream faulty for good.
class Decoupeur
{
public:
    explicit Decoupeur (juce::uint32 magie) : magie (magie) {}

    // Takes the next n received bytes, handing each complete payload to livrer.
    // False once the stream is faulty; nothing more is read then.
    bool ajouter (const unsigned char* d, size_t n, const std::function<void (juce::MemoryBlock&&)>& livrer);

    bool enFaute() const { return faute; }

private:
    const juce::uint32 magie;
    unsigned char entete[8] {};
    size_t recuEntete = 0;
    juce::MemoryBlock charge;
    size_t attendu = 0, recuCharge = 0;
    bool enCharge = false;
    bool faute = false;
};

// A framed two-way connection over a TCP socket. On the wire each message is
// the magic number (uint32 little-endian), the payload length (uint32
// little-endian), then the payload, as JUCE's InterprocessConnection frames it.
//
// It differs from InterprocessConnection in how it treats a misbehaving peer:
// a payload longer than TAILLE_MAX, a wrong magic number, a truncated frame or a
// read error all end the connection and report connectionLost(), and nothing is
// allocated beyond TAILLE_MAX. Sends never raise SIGPIPE and give up after a
// bounded time instead of blocking on a peer that stops reading.
//
// Callbacks run on the message thread (surFilMessages) or on the connection's
// own reading thread. A derived class must call disconnect() in its destructor;
// after disconnect() returns no callback of this object runs any more.
class Canal
{
public:
    Canal (bool surFilMessages, juce::uint32 magie = MAGIE);
    virtual ~Canal();

    // Connects to hote:port, waiting at most delaiMs; starts reading on success.
    bool connectToSocket (const juce::String& hote, int port, int delaiMs);

    // Takes an already connected socket (server side) and starts reading.
    bool adopter (std::unique_ptr<juce::StreamingSocket> socket);

    // Sends one frame. False when the connection is closed, the payload is too
    // large, or the peer did not take it within the send time limit.
    bool sendMessage (const juce::MemoryBlock& message);

    // Closes the socket and joins the reading thread. No callback follows.
    void disconnect();

    // True while the socket is open and no fault has been seen.
    bool isConnected() const;

    virtual void connectionMade() {}
    virtual void connectionLost() = 0;
    virtual void messageReceived (const juce::MemoryBlock& message) = 0;

    // Longest time a send may wait for the peer to take the bytes.
    static constexpr int DELAI_ENVOI_MS = 500;

private:
    struct Jeton;
    class Lecteur;

    void demarrer();
    void signalerPerte();
    void livrer (juce::MemoryBlock&& donnees);

    const bool surFilMessages;
    const juce::uint32 magie;

    // verrouEnvoi: one frame at a time, and the socket is never closed under a
    // send. verrouEtat: the reader, the token and the descriptor; never held
    // while sending or joining.
    std::mutex verrouEnvoi;
    mutable std::mutex verrouEtat;
    std::unique_ptr<juce::StreamingSocket> socket;
    int descripteur = -1;
    std::atomic<bool> mort { false };
    std::shared_ptr<Jeton> jeton;
    std::unique_ptr<Lecteur> lecteur;

    JUCE_DECLARE_NON_COPYABLE (Canal)
};

// Turns one received payload into a JSON value. Returns a void value for
// anything that is not valid UTF-8 JSON text of reasonable nesting depth with
// integers of at most 18 digits, so hostile input is simply ignored instead of
// exhausting the parser's stack or overflowing its integer arithmetic.
juce::var lireMessage (const juce::MemoryBlock& donnees);

// JSON text of a value as sent on the link: one line, at most 15 decimals.
juce::String texteJson (const juce::var& valeur);
} // namespace orvanel::reseau
