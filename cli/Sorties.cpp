/*
 * Handles paths as raw bytes, describes what they name on disk, and writes files so that a target
 * changes only once its replacement is complete. A Temporaire creates its file, registers the name
 * in a fixed table shared with the signal handler, takes the bytes, then renames itself over the
 * target or is deleted by its destructor. The anonymous kind has no name and is copied to standard
 * output instead. Standard output keeps its first error in one atomic, which stops later writes.
 * reparerDescripteursStandard must run before anything opens a file, and installerGestionnaires
 * before the signal cleanup can work.
 */
#include "Sorties.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rendu::chemins
{
namespace
{
// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF included).
size_t longueurUtf8 (std::string_view s, size_t i)
{
    // Read as unsigned: where char is signed, bytes from 0x80 up would compare as negative.
    const auto octet = [&] (size_t k) { return (unsigned char) s[k]; };
    const unsigned char c = octet (i);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    // Bounds of the second byte, narrowed for four lead bytes: E0 80 and F0 80 would be overlong,
    // ED A0 a surrogate, F4 90 beyond U+10FFFF. Leads C0, C1 and F5 up match no case and give 0.
    unsigned char bas = 0x80, haut = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        n = 3;
        bas = c == 0xE0 ? 0xA0 : 0x80;
        haut = c == 0xED ? 0x9F : 0xBF;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        n = 4;
        bas = c == 0xF0 ? 0x90 : 0x80;
        haut = c == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;
    // The length is tested first, so a sequence cut off by the end of the text (a final C3) is
    // refused without reading past it.
    if (i + n > s.size() || octet (i + 1) < bas || octet (i + 1) > haut)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if ((octet (i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}

// The characters of a valid UTF-8 text, as byte offsets (one past the end last).
std::vector<size_t> debutsCaracteres (std::string_view s)
{
    std::vector<size_t> debuts;
    // "aé" gives 0, 1, 3: one offset more than there are characters. The minimum step of 1 keeps
    // the loop moving on an invalid byte.
    for (size_t i = 0; i < s.size(); i += std::max<size_t> (1, longueurUtf8 (s, i)))
        debuts.push_back (i);
    debuts.push_back (s.size());
    return debuts;
}

// ------------------------------------------------------------- temporary files
// The signal handler removes the temporary files of every render still running, so
// no partial output is ever left behind. It reads only these fixed arrays.
constexpr int NB_TEMPORAIRES = 1024;
// Static storage, because a signal handler may neither allocate nor take a lock.
char noms[NB_TEMPORAIRES][4096] {};
std::atomic<int> occupes[NB_TEMPORAIRES] {}; // 0 free, 1 being written, 2 set

extern "C" void surSignal (int signal)
{
    // A slot at 1 is skipped, as its name may be only half copied.
    for (int i = 0; i < NB_TEMPORAIRES; ++i)
        if (occupes[i].load() == 2)
            ::unlink (noms[i]);
    // With the default action back, the signal raised again ends the process, and its parent sees
    // which signal did it.
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

int inscrire (const std::string& chemin)
{
    // The exchange from 0 to 1 claims a slot for one thread only. A path of 4096 bytes or more
    // leaves no room for the final NUL and is not registered; then, as when the table is full, the
    // result is -1.
    for (int i = 0; i < NB_TEMPORAIRES && chemin.size() < sizeof (noms[0]); ++i)
    {
        int libre = 0;
        if (occupes[i].compare_exchange_strong (libre, 1))
        {
            std::memcpy (noms[i], chemin.c_str(), chemin.size() + 1);
            // Published only after the copy, so the handler never reads an unfinished name.
            occupes[i] = 2;
            return i;
        }
    }
    return -1;
}

std::atomic<int> erreurSortieStandard { 0 };
bool fermes[3] {}; // descriptors 0, 1, 2 found closed at start
} // namespace

fs::path absolu (const std::string& chemin)
{
    const fs::path p (chemin);
    return p.is_absolute() ? p : fs::current_path() / p;
}

std::string utf8 (std::string_view octets)
{
    std::string t;
    t.reserve (octets.size());
    for (size_t i = 0; i < octets.size();)
    {
        if (const auto n = longueurUtf8 (octets, i))
        {
            t.append (octets.substr (i, n));
            i += n;
            continue;
        }
        // Four characters and the NUL, as "\xFF". The cast through unsigned char prevents sign
        // extension, which would print FFFFFFFF.
        char echappe[8];
        std::snprintf (echappe, sizeof (echappe), "\\x%02X", (unsigned) (unsigned char) octets[i]);
        t += echappe;
        ++i;
    }
    return t;
}

std::string texte (const fs::path& p)
{
    // Purely lexical, links are not followed: "/a/b/../c/" becomes "/a/c". The root "/" keeps its
    // slash.
    auto t = p.lexically_normal().string();
    if (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return utf8 (t);
}

std::string abrege (std::string_view valeur, size_t max)
{
    auto t = utf8 (valeur);
    const auto debuts = debutsCaracteres (t);
    if (debuts.size() - 1 <= max)
        return t;
    // The ellipsis takes the last place: for a max of 80, 81 characters become 79 and "…". `max`
    // must be at least 1. Cutting at a character's offset keeps the text valid UTF-8.
    return t.substr (0, debuts[max - 1]) + "…";
}

std::string court (const fs::path& p)
{
    constexpr size_t MAX = 80, DEBUT = 30;
    auto t = texte (p);
    const auto debuts = debutsCaracteres (t);
    const size_t n = debuts.size() - 1;
    if (n <= MAX)
        return t;
    // 30 characters, the ellipsis, then the last 49, which makes 80: of 100 characters, those at
    // 30 to 50 are left out.
    return t.substr (0, debuts[DEBUT]) + "…" + t.substr (debuts[n - (MAX - DEBUT - 1)]);
}

std::string raison (int erreur)
{
    switch (erreur)
    {
        case 0: return "erreur inconnue";
        case ENOENT: return "introuvable";
        case ENOTDIR: return "un élément du chemin n'est pas un dossier";
        case ELOOP: return "boucle de liens symboliques";
        case EACCES:
        case EPERM: return "permission refusée";
        case EROFS: return "système de fichiers en lecture seule";
        case EFBIG: return "disque/limite de taille atteinte (fichier trop grand)";
        case ENOSPC: return "disque/limite de taille atteinte (disque plein)";
        case EDQUOT: return "disque/limite de taille atteinte (quota dépassé)";
        case EPIPE: return "sortie fermée";
        case ENAMETOOLONG: return "nom trop long";
        case EISDIR: return "c'est un dossier";
        case EIO: return "erreur d'entrée-sortie";
        default: return std::strerror (erreur);
    }
}

bool Identite::ordinaire() const
{
    return existe() && S_ISREG (type);
}

bool Identite::meme (const Identite& autre) const
{
    // Device and inode also match hard links, which have different paths. If either file is
    // absent, only the resolved paths can be compared.
    if (existe() && autre.existe())
        return peripherique == autre.peripherique && inode == autre.inode;
    return resolu == autre.resolu;
}

Identite identite (const fs::path& p)
{
    Identite i;
    struct stat s
    {
    };
    // lstat() looks at the link itself, while stat() below follows it; a link without a target
    // therefore has `lien` set and an error.
    i.lien = ::lstat (p.c_str(), &s) == 0 && S_ISLNK (s.st_mode);
    std::error_code ec;
    if (::stat (p.c_str(), &s) == 0)
    {
        i.peripherique = s.st_dev;
        i.inode = s.st_ino;
        i.type = s.st_mode & S_IFMT;
        i.resolu = fs::canonical (p, ec);
    }
    else
    {
        // Read before any other call can change errno. weakly_canonical then resolves the part of
        // the path that exists and keeps the rest, so two routes to the same future file compare
        // equal.
        i.erreur = errno;
        i.resolu = fs::weakly_canonical (p, ec);
    }
    if (ec)
        i.resolu = p.lexically_normal();
    return i;
}

std::string nature (const Identite& i)
{
    // Empty for a path that is simply absent, or that could not be examined for another reason.
    if (! i.existe())
        return i.lien && i.erreur == ENOENT ? "un lien symbolique sans cible" : "";
    if (S_ISDIR (i.type))
        return "un dossier";
    if (S_ISCHR (i.type) || S_ISBLK (i.type))
        return "un périphérique";
    if (S_ISFIFO (i.type))
        return "un tube nommé";
    if (S_ISSOCK (i.type))
        return "une socket";
    return S_ISREG (i.type) ? "un fichier" : "un fichier spécial";
}

int essaiEcriture (const fs::path& dossier)
{
    // mkostemp replaces the X's in this very string, which then holds the name to remove.
    auto modele = (dossier / ".nimbra-essai-XXXXXX").string();
    const int fd = ::mkostemp (modele.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close (fd);
    ::unlink (modele.c_str());
    return 0;
}

void installerGestionnaires()
{
    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGXFSZ, SIG_IGN);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal (s, surSignal);
}

Temporaire::Temporaire (const fs::path& cibleDemandee, std::string quoiDemande)
    : cible (cibleDemandee), quoi (std::move (quoiDemande))
{
    // Through a link to an existing file, the file itself is replaced (the link stays).
    const auto id = identite (cible);
    // The temporary file must share the real target's folder: rename() does not work across file
    // systems.
    const auto reel = id.existe() ? id.resolu : cible;
    const auto dossier = reel.parent_path();
    const auto nom = reel.filename().string();
    std::random_device graine;
    std::mt19937 hasard (graine());
    // Starts at EEXIST to enter the loop, which goes on only while the drawn name is already
    // taken, 100 times at most; any other error ends it at once.
    int erreur = EEXIST;
    for (int essai = 0; essai < 100 && erreur == EEXIST; ++essai)
    {
        char suffixe[16];
        std::snprintf (suffixe, sizeof (suffixe), "%08x", (unsigned) hasard());
        // The target's name is cut to 64 bytes so that a long one, once prefix and suffix are
        // added, does not exceed the file system's limit: 1 + 64 + 13 + 8 = 86 bytes at most.
        const auto chemin = dossier / ("." + nom.substr (0, 64) + ".nimbra_temp_" + suffixe);
        // O_EXCL refuses a name that exists, even as a link. Mode 0666 is reduced by the umask, as
        // for an ordinary new file.
        fd = ::open (chemin.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        erreur = fd < 0 ? errno : 0;
        if (fd >= 0)
            chemin_ = chemin;
    }
    if (fd < 0)
        throw Erreur ("écriture impossible pour " + quoi + " dans " + court (dossier) + " : " + raison (erreur));
    case_ = inscrire (chemin_.string());
    // From here `cible` is the real file to rename over, while messages keep showing the path as
    // it was asked for.
    cible = reel;
    affiche = cibleDemandee;
}

Temporaire::Temporaire (std::string quoiDemande) : quoi (std::move (quoiDemande))
{
    std::error_code ec;
    auto dossier = fs::temp_directory_path (ec);
    if (ec)
        dossier = "/tmp";
    affiche = dossier;
    // With O_TMPFILE, O_EXCL means the file can never be given a name later.
    fd = ::open (dossier.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    int erreur = fd < 0 ? errno : 0;
    // These errors can mean that the kernel or file system lacks O_TMPFILE; others, such as a full
    // disk, are reported without a second attempt.
    if (fd < 0 && (erreur == EOPNOTSUPP || erreur == EISDIR || erreur == EINVAL))
    {
        auto modele = (dossier / ".nimbra-render-XXXXXX").string();
        fd = ::mkostemp (modele.data(), O_CLOEXEC); // O_EXCL, mode 600
        erreur = fd < 0 ? errno : 0;
        if (fd >= 0 && ::unlink (modele.c_str()) != 0)
        {
            // errno is saved before close() can change it. A file whose name could not be removed
            // is not used.
            erreur = errno;
            ::close (fd);
            fd = -1;
        }
    }
    if (fd < 0)
        throw Erreur ("écriture impossible pour " + quoi + " dans " + court (dossier) + " : " + raison (erreur));
}

void Temporaire::envoyerSurSortieStandard() const
{
    std::vector<char> morceau (1 << 16);
    // pread() keeps its own position, so the offset left at the end by writing needs no rewinding.
    // The loop also stops as soon as standard output has failed.
    for (off_t position = 0; erreurStandard() == 0;)
    {
        const auto n = ::pread (fd, morceau.data(), morceau.size(), position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Erreur ("lecture impossible de la sortie rendue : " + raison (errno));
        if (n == 0)
            break;
        ecrireStandard (std::string_view (morceau.data(), (size_t) n));
        position += n;
    }
    if (const int erreur = erreurStandard())
        throw Erreur ("sortie standard : " + raison (erreur));
}

Temporaire::~Temporaire()
{
    if (fd >= 0)
        ::close (fd);
    // The name is removed before its slot is freed, so a signal in between still finds it
    // registered. An anonymous file has an empty chemin_ and is only closed.
    if (! remplace && ! chemin_.empty())
        ::unlink (chemin_.c_str());
    if (case_ >= 0)
        occupes[case_] = 0;
}

void Temporaire::ecrire (const void* octets, size_t taille)
{
    const auto* p = static_cast<const char*> (octets);
    while (taille > 0)
    {
        const auto n = ::write (fd, p, taille);
        if (n < 0 && errno == EINTR)
            continue;
        // write() may take only part of the bytes, hence the loop; a result of 0 is treated as an
        // error, or it could repeat forever.
        if (n <= 0)
            echec (n < 0 ? errno : EIO);
        p += n;
        taille -= (size_t) n;
    }
}

void Temporaire::echec (int erreur) const
{
    throw Erreur ("écriture interrompue pour " + quoi + " : " + raison (erreur) + " : " + court (affiche));
}

void Temporaire::remplacer()
{
    if (fd >= 0)
    {
        // Closed before the rename because close() can still report a failed write. `fd` is
        // cleared before the test so that the destructor does not close it again when echec
        // throws.
        const int code = ::close (fd);
        fd = -1;
        if (code != 0)
            echec (errno);
    }
    // The target may have changed since it was checked: still only a regular file is replaced.
    const auto id = identite (cible);
    if (id.existe() && ! id.ordinaire())
        throw Erreur (quoi + " est " + nature (id) + ", pas un fichier ordinaire : " + court (affiche));
    // Within one folder rename() swaps the file in a single step: a reader sees the old content or
    // the new, never a part.
    if (::rename (chemin_.c_str(), cible.c_str()) != 0)
        throw Erreur ("impossible de créer " + court (affiche) + " : " + raison (errno));
    remplace = true;
}

void reparerDescripteursStandard()
{
    // In order: open() takes the lowest free number, so each closed one is filled in turn.
    for (int d = 0; d < 3; ++d)
    {
        // Only EBADF means closed; any other outcome leaves the descriptor alone.
        if (::fcntl (d, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Normally opened directly at `d`, in which case there is nothing to move or close.
        const int nul = ::open ("/dev/null", d == 0 ? O_RDONLY : O_WRONLY);
        if (nul >= 0 && nul != d)
        {
            ::dup2 (nul, d);
            ::close (nul);
        }
        fermes[d] = true;
    }
}

bool fermeAuDepart (int descripteur)
{
    return descripteur >= 0 && descripteur < 3 && fermes[descripteur];
}

void ecrireStandard (std::string_view t)
{
    // Nothing written to a standard output that was closed reaches anyone: said as for a
    // pipe whose reader has gone.
    if (fermes[STDOUT_FILENO] && ! t.empty())
    {
        // The exchange succeeds only from 0, so an earlier error is kept. With the error set, the
        // loop below writes nothing.
        int attendu = 0;
        erreurSortieStandard.compare_exchange_strong (attendu, EPIPE);
    }
    while (! t.empty() && erreurSortieStandard.load() == 0)
    {
        const auto n = ::write (STDOUT_FILENO, t.data(), t.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            int attendu = 0;
            erreurSortieStandard.compare_exchange_strong (attendu, n < 0 ? errno : EIO);
            return;
        }
        // A short write leaves the rest of the text for the next turn.
        t.remove_prefix ((size_t) n);
    }
}

int erreurStandard()
{
    return erreurSortieStandard.load();
}
} // namespace rendu::chemins
