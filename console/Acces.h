#pragma once

#include "console/Transport.h"

#include <string>

namespace orvanel::console
{
// The rules every request meets before any route, on the head alone:
//   - the Host must be 127.0.0.1:port or localhost:port, once (DNS rebinding);
//   - the page and the API need the token (query "jeton" or header "X-Jeton");
//   - a write must come from the page's own origin, as JSON (application/json,
//     parameters allowed, nothing else).
// True when the request may go on; otherwise `refus` is the answer.
bool admettre (const Requete& req, Reponse& refus, int port, const std::string& jeton);

// Compares two texts in a time that depends on their lengths only.
bool egauxEnTempsConstant (const std::string& a, const std::string& b);

// A fresh random token of 32 bytes from the system's random source, as 64
// hexadecimal digits; empty if the source failed.
std::string nouveauJeton();
} // namespace orvanel::console
