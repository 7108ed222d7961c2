// Opening a web page in the user's browser.
#pragma once

#include <string>

namespace pv::platform {

// True for an address the browser may be given: http:// or https:// followed
// by at least one character, at most 8192 bytes, no blanks or control
// characters (a blank in an address is written %20).
bool IsBrowserUrl(const std::string& url);

// Opens the address with xdg-open, started directly with the address as its
// one argument (no shell, so nothing in the address is interpreted), in a
// process group of its own, and not waited for. False when the address is
// refused or xdg-open could not be started.
bool OpenUrlInBrowser(const std::string& url);

}  // namespace pv::platform
