#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanel::console
{
// What a link frame holds, seen in one pass over its bytes before any parsing: the
// message type (the "type" member of the outer object, as a plain string), how many
// values it holds (every '{', '[' and ',' outside strings counts one) and how deep
// they nest.
struct Apercu
{
    std::string type;
    size_t elements = 0;
    int profondeur = 0;
};
Apercu apercevoir (std::string_view trame);

// The most a frame of each type the console reads may hold.
struct Limites
{
    size_t octets;
    size_t elements;
    int profondeur;
};

// The limits of a message type, or nullptr for a type the console does not read.
const Limites* limitesDuType (std::string_view type);

// True when the frame is of a type the console reads and within its limits; `type`
// is its type then. A parse of such a frame allocates in proportion to the limits,
// whatever the frame's size.
bool trameAdmise (std::string_view trame, std::string& type);
} // namespace orvanel::console
