// nimbra-hostiles DOSSIER : writes every generated hostile audio file into DOSSIER.

#include "fuzz/cibles/Hostiles.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage : nimbra-hostiles DOSSIER\n");
        return 2;
    }
    // Counts the files written, for the closing message only.
    int n = 0;
    for (const auto& f : durcir::hostiles::tous())
    {
        const std::string chemin = std::string (argv[1]) + "/" + f.nom;
        // The folder must already exist, since opening a stream does not create it. A file of the
        // same name is overwritten.
        std::ofstream sortie (chemin, std::ios::binary);
        sortie.write (reinterpret_cast<const char*> (f.octets.data()), (std::streamsize) f.octets.size());
        // Catches a failed open as well as a failed write; files already written stay in place.
        if (! sortie)
        {
            std::fprintf (stderr, "nimbra-hostiles : écriture impossible : %s\n", chemin.c_str());
            return 1;
        }
        ++n;
    }
    std::printf ("%d fichiers écrits dans %s\n", n, argv[1]);
    return 0;
}
