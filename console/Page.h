#pragma once

namespace orvanel::console
{
// The page (console/page/index.html), embedded in the program by embarquer_page.cmake.
extern const char* const PAGE;
} // namespace orvanel::console
