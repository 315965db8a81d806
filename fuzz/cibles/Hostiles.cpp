/*
 * Builds malformed and borderline audio files in memory, each paired with whether a reader should
 * accept it and how many frames it then holds. Small writers append integers and tags to a byte
 * buffer, chunk builders nest those buffers into WAV or AIFF containers, and libsndfile encodes
 * the FLAC and Ogg cases through callbacks on a vector. Four groups of cases then append to one
 * list, two of them wrapping the same 4000-byte tone so that only the surrounding headers differ.
 * The tone and noise are computed from constants and the list order is fixed.
 */
#include "Hostiles.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace durcir::hostiles
{
namespace
{
// Bytes in either byte order.
struct Octets
{
    // Grows at the end only, so the order of the chained calls is the byte layout of the file.
    std::vector<uint8_t> v;

    Octets& texte (const char* s)
    {
        // Copies up to the terminating NUL and leaves it out, so a four-letter tag takes exactly
        // four bytes.
        v.insert (v.end(), s, s + std::strlen (s));
        return *this;
    }
    // Wider writers are built from narrower ones, low part first: le32 (0x12345678) gives 78 56 34
    // 12, and be32 gives 12 34 56 78. The mask in octet drops the higher bits, so callers need not
    // trim x.
    Octets& le16 (uint32_t x) { return octet (x).octet (x >> 8); }
    Octets& le32 (uint32_t x) { return le16 (x & 0xffff).le16 (x >> 16); }
    Octets& le64 (uint64_t x) { return le32 ((uint32_t) x).le32 ((uint32_t) (x >> 32)); }
    Octets& be16 (uint32_t x) { return octet (x >> 8).octet (x); }
    Octets& be32 (uint32_t x) { return be16 (x >> 16).be16 (x & 0xffff); }
    Octets& octet (uint32_t x)
    {
        v.push_back ((uint8_t) (x & 0xff));
        return *this;
    }
    Octets& ajouter (const std::vector<uint8_t>& autre)
    {
        v.insert (v.end(), autre.begin(), autre.end());
        return *this;
    }
    Octets& zeros (size_t n)
    {
        v.insert (v.end(), n, 0);
        return *this;
    }
};

constexpr int FREQUENCE = 44100;
constexpr int TRAMES = 1000;

// 16-bit stereo: a 441 Hz tone at half scale, little-endian.
std::vector<uint8_t> pcm16 (int trames, bool grosBoutiste = false)
{
    Octets o;
    for (int i = 0; i < trames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            // Going through int16_t then uint16_t keeps the two's complement pattern of negative
            // samples: frame 25 gives 16000 (0x3E80), frame 75 gives -16000 (0xC180). At 44100 Hz
            // the tone repeats every 100 frames.
            const auto s =
                (uint32_t) (uint16_t) (int16_t) std::lround (16000.0 * std::sin (2.0 * M_PI * 441.0 * i / FREQUENCE));
            grosBoutiste ? o.be16 (s) : o.le16 (s);
        }
    return o.v;
}

// The "fmt " chunk of plain PCM or float.
Octets& fmt (Octets& o, int code, int canaux, int bits)
{
    // Bytes per frame over all channels: 2 channels of 16 bits give 4, hence 176400 bytes per
    // second below; 32-bit stereo gives 8.
    const int bloc = canaux * bits / 8;
    return o.texte ("fmt ")
        .le32 (16)
        .le16 ((uint32_t) code)
        .le16 ((uint32_t) canaux)
        .le32 (FREQUENCE)
        .le32 ((uint32_t) (FREQUENCE * bloc))
        .le16 ((uint32_t) bloc)
        .le16 ((uint32_t) bits);
}

// A WAV: "fmt ", then the chunks given, with the RIFF size computed unless forced.
std::vector<uint8_t> wav (const std::vector<uint8_t>& morceaux, int code = 1, int canaux = 2, int bits = 16)
{
    Octets corps;
    corps.texte ("WAVE");
    fmt (corps, code, canaux, bits);
    corps.ajouter (morceaux);
    Octets o;
    // The size counts what follows it, "WAVE" included, but not the 8 bytes of "RIFF" and the size
    // itself. Lies in the inner chunks therefore leave this outer size true.
    o.texte ("RIFF").le32 ((uint32_t) corps.v.size()).ajouter (corps.v);
    return o.v;
}

// The declared size is separate from the samples so that a caller can make it lie; pass the real
// byte count for an honest chunk.
std::vector<uint8_t> data (const std::vector<uint8_t>& echantillons, uint32_t tailleDeclaree)
{
    Octets o;
    o.texte ("data").le32 (tailleDeclaree).ajouter (echantillons);
    return o.v;
}

// A chunk that declares about 4 GiB and holds a few bytes.
std::vector<uint8_t> morceauGeant (const char* id)
{
    Octets o;
    // Declares 4294967280 bytes but holds 16. The size is written little-endian even when the
    // chunk goes into an AIFF, where it reads as 0xF0FFFFFF, still nearly 4 GiB.
    o.texte (id).le32 (0xFFFFFFF0u).le32 (1).le32 (2).le32 (3).le32 (4);
    return o.v;
}

// The 80-bit extended float of AIFF for 44100 Hz.
Octets& frequenceEtendue (Octets& o)
{
    // The exponent is biased by 16383, so 0x400E means 2^15, and the mantissa's top 16 bits,
    // 0xAC44, are 44100 itself.
    return o.be16 (0x400E).be32 (0xAC440000).be32 (0);
}

// An AIFF: COMM with the given sample size, SSND with the given samples, more chunks after.
std::vector<uint8_t> aiff (int bits, uint32_t trames, const std::vector<uint8_t>& echantillons,
                           const std::vector<uint8_t>& apres = {})
{
    Octets corps;
    // The 18 bytes are 2 for the channels, 4 for the frame count, 2 for the sample size and 10 for
    // the extended rate.
    corps.texte ("AIFF").texte ("COMM").be32 (18).be16 (2).be32 (trames).be16 ((uint32_t) bits);
    frequenceEtendue (corps);
    // The extra 8 bytes are the offset and block size fields, both zero, which come before the
    // samples inside the chunk.
    corps.texte ("SSND").be32 ((uint32_t) echantillons.size() + 8).be32 (0).be32 (0).ajouter (echantillons);
    corps.ajouter (apres);
    Octets o;
    o.texte ("FORM").be32 ((uint32_t) corps.v.size()).ajouter (corps.v);
    return o.v;
}

// A compressed file written by libsndfile into memory (FLAC, Ogg Vorbis).
struct Memoire
{
    std::vector<uint8_t> v;
    sf_count_t position = 0;
};

std::vector<uint8_t> encoder (int format)
{
    SF_VIRTUAL_IO vio {
        [] (void* m) -> sf_count_t { return (sf_count_t) static_cast<Memoire*> (m)->v.size(); },
        [] (sf_count_t d, int origine, void* m) -> sf_count_t
        {
            auto& me = *static_cast<Memoire*> (m);
            const sf_count_t base = origine == SEEK_CUR   ? me.position
                                    : origine == SEEK_END ? (sf_count_t) me.v.size()
                                                          : 0;
            me.position = base + d;
            return me.position;
        },
        [] (void* p, sf_count_t n, void* m) -> sf_count_t
        {
            auto& me = *static_cast<Memoire*> (m);
            // Clamped at both ends: a short read near the end returns what is left, and a position
            // past the end returns 0 rather than a negative count.
            const auto k = std::max<sf_count_t> (0, std::min<sf_count_t> (n, (sf_count_t) me.v.size() - me.position));
            std::memcpy (p, me.v.data() + me.position, (size_t) k);
            me.position += k;
            return k;
        },
        [] (const void* p, sf_count_t n, void* m) -> sf_count_t
        {
            auto& me = *static_cast<Memoire*> (m);
            // Grows only when the write passes the end, so a library that seeks back to complete
            // its header overwrites those bytes and keeps the rest.
            if ((size_t) (me.position + n) > me.v.size())
                me.v.resize ((size_t) (me.position + n));
            std::memcpy (me.v.data() + me.position, p, (size_t) n);
            me.position += n;
            return n;
        },
        [] (void* m) -> sf_count_t { return static_cast<Memoire*> (m)->position; },
    };
    Memoire m;
    SF_INFO info {};
    info.samplerate = FREQUENCE;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open_virtual (&vio, SFM_WRITE, &info, &m);
    if (f == nullptr)
        return {};
    std::vector<float> s ((size_t) TRAMES * 2);
    for (int i = 0; i < TRAMES; ++i)
        s[(size_t) i * 2] = s[(size_t) i * 2 + 1] = 0.5f * (float) std::sin (2.0 * M_PI * 441.0 * i / FREQUENCE);
    sf_writef_float (f, s.data(), TRAMES);
    // Closing flushes the encoder and finishes the file through the callbacks, so the bytes are
    // complete only after it, and m must outlive f.
    sf_close (f);
    return m.v;
}

// Pseudo-random bytes, the same on every run.
std::vector<uint8_t> hasard (size_t n, uint32_t graine)
{
    std::vector<uint8_t> v (n);
    for (auto& b : v)
    {
        graine = graine * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // A seed of 12 gives 61 first.
        b = (uint8_t) (graine >> 24);
    }
    return v;
}

// Headers and chunks that declare what is not there.
void declaresDeTravers (std::vector<Fichier>& l, const std::vector<uint8_t>& son, uint32_t octetsSon)
{
    // A plain WAV without an extension: recognised by its content.
    l.push_back ({ "wav-sans-extension", wav (data (son, octetsSon)), true, TRAMES });

    // A truncated AIFF whose COMM declares 2 bytes.
    {
        Octets o;
        // The FORM size adds up the tag, a COMM of 2 bytes holding only the channel count, and an
        // SSND of 16, of which 12 are written: the file ends 4 bytes early.
        o.texte ("FORM").be32 (4 + 8 + 2 + 8 + 16).texte ("AIFF").texte ("COMM").be32 (2).be16 (2);
        o.texte ("SSND").be32 (16).be32 (0).be32 (0).zeros (4);
        l.push_back ({ "aiff-comm-2.aiff", o.v, false, 0 });
    }

    // Chunks declaring about 4 GiB after the audio.
    for (const char* id : { "cue ", "smpl", "inst", "bext" })
    {
        Octets morceaux;
        morceaux.ajouter (data (son, octetsSon)).ajouter (morceauGeant (id));
        l.push_back (
            { std::string ("wav-") + (id[3] == ' ' ? "cue" : id) + "-4gio.wav", wav (morceaux.v), true, TRAMES });
    }
    l.push_back (
        { "aiff-inst-4gio.aiff", aiff (16, TRAMES, pcm16 (TRAMES, true), morceauGeant ("INST")), true, TRAMES });
}

// The lie is in a size or a count while the audio stays the 1000 real frames, which is what each
// case expects back.
void longueursQuiMentent (std::vector<Fichier>& l, const std::vector<uint8_t>& son, uint32_t octetsSon)
{
    // Lengths that lie.
    l.push_back ({ "wav-data-ffffffff.wav", wav (data (son, 0xFFFFFFFFu)), true, TRAMES });
    {
        Octets o;
        o.texte ("RF64").le32 (0xFFFFFFFFu).texte ("WAVE");
        const uint64_t trames = 1ull << 40;
        // RF64 puts the real 64-bit sizes in "ds64" and marks the 32-bit ones with 0xFFFFFFFF.
        // Here 2^40 frames of 4 bytes claim 2^42 bytes, against 4000 present.
        o.texte ("ds64").le32 (28).le64 (trames * 4 + 36).le64 (trames * 4).le64 (trames).le32 (0);
        fmt (o, 1, 2, 16);
        o.ajouter (data (son, 0xFFFFFFFFu));
        l.push_back ({ "rf64-2p40.wav", o.v, true, TRAMES });
    }
    {
        auto flac = encoder (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        // STREAMINFO after "fLaC" and its 4-byte block header: the 36-bit sample count
        // starts in the low nibble of byte 13, then bytes 14..17.
        if (flac.size() > 42)
        {
            // Fits in 28 bits, so the nibble in byte 13 becomes 0 and the next four bytes 0F FF FF
            // FF. The mask 0xF0 keeps the upper nibble, which belongs to the sample size field.
            const uint64_t total = 268435455; // 2^28 - 1
            uint8_t* s = flac.data() + 8;
            s[13] = (uint8_t) ((s[13] & 0xF0) | ((total >> 32) & 0x0F));
            s[14] = (uint8_t) (total >> 24);
            s[15] = (uint8_t) (total >> 16);
            s[16] = (uint8_t) (total >> 8);
            s[17] = (uint8_t) total;
        }
        l.push_back ({ "flac-268M.flac", flac, true, TRAMES });
    }
    {
        Octets cue;
        // The chunk's own size is true, 4 bytes of count plus one 24-byte point; only the count of
        // 50 million lies. It comes before the audio, so a reader meets it first.
        cue.texte ("cue ").le32 (4 + 24).le32 (50000000u).le32 (1).le32 (0).texte ("data").le32 (0).le32 (0).le32 (0);
        Octets morceaux;
        morceaux.ajouter (cue.v).ajouter (data (son, octetsSon));
        l.push_back ({ "wav-cue-millions.wav", wav (morceaux.v), true, TRAMES });
    }
    // Declares one second, 176400 bytes, where 4000 follow.
    l.push_back ({ "wav-tronque.wav", wav (data (son, 44100u * 4u)), true, TRAMES });
}

void echantillonsHostiles (std::vector<Fichier>& l)
{
    // Samples that are not numbers, or not sound.
    {
        Octets s;
        const float speciaux[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() };
        for (int i = 0; i < TRAMES; ++i)
            for (int c = 0; c < 2; ++c)
            {
                float v = 0.25f * (float) std::sin (2.0 * M_PI * 441.0 * i / FREQUENCE);
                if (i >= 100 && i < 103)
                    v = speciaux[i - 100];
                // Copies the float's bit pattern, then writes it low byte first whatever the
                // host's byte order, so NaN and the infinities reach the file as bits.
                uint32_t bits;
                std::memcpy (&bits, &v, 4);
                s.le32 (bits);
            }
        l.push_back ({ "float-nonfinis.wav", wav (data (s.v, (uint32_t) s.v.size()), 3, 2, 32), true, TRAMES });
        // 8000 bytes make 1000 stereo frames of arbitrary bit patterns, which can be huge values
        // as well as non-finite ones.
        const auto ordures = hasard ((size_t) TRAMES * 8, 12);
        l.push_back ({ "float-ordures.wav", wav (data (ordures, (uint32_t) ordures.size()), 3, 2, 32), true, TRAMES });
    }
    l.push_back ({ "aiff-0-bit.aiff", aiff (0, TRAMES, hasard (64, 3)), false, 0 });
    l.push_back ({ "aiff-1-bit.aiff", aiff (1, TRAMES, hasard (256, 4)), false, 0 });
    l.push_back ({ "bruit.wav", hasard (4096, 5), false, 0 });
}

void autresFormats (std::vector<Fichier>& l)
{
    // A saved state nested 30,000 levels deep where audio is expected: refused as
    // audio, and a start for the fuzzer towards deep XML.
    {
        std::string xml = "<NIMBRA>";
        for (int i = 0; i < 30000; ++i)
            xml += "<a>";
        Octets o;
        // None of the tags is closed; the text is 8 + 30000 * 3 = 90008 bytes, the size declared.
        o.texte ("VC2!").le32 ((uint32_t) xml.size()).texte (xml.c_str());
        l.push_back ({ "etat-profond.wav", o.v, false, 0 });
    }

    // A whole Ogg Vorbis file, and the same cut in half.
    {
        auto ogg = encoder (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        l.push_back ({ "ogg-entier.ogg", ogg, true, TRAMES });
        ogg.resize (ogg.size() / 2);
        l.push_back ({ "ogg-moitie.ogg", ogg, false, 0 }); // libsndfile needs the last page
    }
}
} // namespace

std::vector<Fichier> tous()
{
    std::vector<Fichier> l;
    const auto son = pcm16 (TRAMES);
    const uint32_t octetsSon = (uint32_t) son.size();
    declaresDeTravers (l, son, octetsSon);
    longueursQuiMentent (l, son, octetsSon);
    echantillonsHostiles (l);
    autresFormats (l);
    return l;
}
} // namespace durcir::hostiles
