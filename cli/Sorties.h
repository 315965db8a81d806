#pragma once

// Paths of nimbra-render as bytes, and how its files are replaced. Framework-free (the
// standard library and POSIX): a name taken from the command line keeps its bytes
// whatever their encoding, and is turned into text only to be shown.
//
// Every file the renderer writes goes to a hidden temporary file beside its target and
// is renamed over it once complete; the temporary file is removed on any failure, and
// on SIGINT, SIGTERM or SIGHUP. Only regular files are ever replaced.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace rendu
{
// A problem with the user's input or files: one line, shown as is.
struct Erreur : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

namespace chemins
{
namespace fs = std::filesystem;

// A path of the command line made absolute against the current folder, its bytes kept.
fs::path absolu (const std::string& chemin);

// Bytes as valid UTF-8 text: what is not UTF-8 is shown as \xHH escapes.
std::string utf8 (std::string_view octets);

// A path as shown in summaries and JSON: lexically normal, valid UTF-8.
std::string texte (const fs::path& p);

// A user value quoted in a message: valid UTF-8, at most `max` characters, cut with "…".
std::string abrege (std::string_view valeur, size_t max = 80);

// A path in a message: as texte(), at most 80 characters, the middle left out ("…")
// so that the file's name stays visible.
std::string court (const fs::path& p);

// A system error number as a French reason: "fichier introuvable", "boucle de liens
// symboliques", "disque/limite de taille atteinte (fichier trop grand)", "sortie fermée"…
std::string raison (int erreur);

// What a path names on disk, links followed.
struct Identite
{
    int erreur = 0;    // errno of stat(); 0 when the file exists
    bool lien = false; // the path itself is a symbolic link
    dev_t peripherique = 0;
    ino_t inode = 0;
    mode_t type = 0; // S_IFMT bits of the file reached
    fs::path resolu; // the real path: the file reached, or the real folder and the name

    bool existe() const { return erreur == 0; }
    bool ordinaire() const;
    // Same file: device and inode when both exist, else the same real path.
    bool meme (const Identite& autre) const;
};
Identite identite (const fs::path& p);

// "un dossier", "un périphérique", "un tube nommé", "une socket", "un lien symbolique sans cible".
std::string nature (const Identite& i);

// Checks that a file can be created in `dossier` (creates and removes a hidden file);
// returns 0 or the errno that refused it.
int essaiEcriture (const fs::path& dossier);

// Removes the temporary files still registered, then lets SIGINT, SIGTERM and SIGHUP end
// the process as they would have. SIGPIPE and SIGXFSZ are ignored: a closed pipe or a
// file size limit then fails the write (EPIPE, EFBIG) and is reported like a full disk.
void installerGestionnaires();

// A hidden temporary file beside `cible` (in the folder the path really leads to),
// created at once; removed unless it was renamed over its target.
class Temporaire
{
public:
    // `quoi` names the file in messages ("la sortie", "le fichier d'état"). Throws Erreur.
    Temporaire (const fs::path& cible, std::string quoi);
    // A file without a name in the temporary folder ($TMPDIR, else /tmp), for what goes
    // to standard output: opened with O_TMPFILE, or where the file system cannot, created
    // under a random name (O_EXCL, mode 600) that is removed at once. No other process can
    // reach it or plant anything in its place, and nothing is left once it is closed,
    // whatever ends the process. Throws Erreur.
    explicit Temporaire (std::string quoi);
    ~Temporaire();
    Temporaire (const Temporaire&) = delete;
    Temporaire& operator= (const Temporaire&) = delete;

    const fs::path& chemin() const { return chemin_; }
    // The file, open for reading and writing.
    int descripteur() const { return fd; }

    // Appends bytes to the temporary file; throws Erreur with the reason.
    void ecrire (const void* octets, size_t taille);

    // The write failed with `erreur` (an errno, 0: unknown): throws Erreur with the reason.
    [[noreturn]] void echec (int erreur) const;

    // Closes the file and renames it over the target, which must be absent or a regular file.
    void remplacer();

    // The whole file, from its start, copied to standard output (an anonymous one).
    // Throws Erreur when standard output refuses it ("sortie fermée").
    void envoyerSurSortieStandard() const;

private:
    fs::path cible;   // the file replaced
    fs::path affiche; // the path as given, for messages
    std::string quoi;
    fs::path chemin_;
    int fd = -1;
    int case_ = -1;
    bool remplace = false;
};

// Descriptors 0, 1 and 2 that are closed when the program starts are opened onto
// /dev/null, so that no file, pipe or socket the program or a library opens later takes
// their number; each one found closed is remembered. Call before anything opens a file.
void reparerDescripteursStandard();

// The descriptor (0, 1 or 2) was closed when the program started.
bool fermeAuDepart (int descripteur);

// Standard output written with write(2): nothing is buffered, and the first failure
// (a closed pipe: EPIPE) is kept, later texts are dropped. Safe from any thread.
void ecrireStandard (std::string_view texte);

// The errno of the first failed write on standard output, or 0.
int erreurStandard();
} // namespace chemins
} // namespace rendu
