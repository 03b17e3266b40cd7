// The form of an address that goes out in a request.
#pragma once

#include <string>

namespace transfer {

// `url` in UTF-8 with every byte a request line cannot carry as it is (spaces, control
// characters and the bytes of non-ASCII letters) written as %XX. Escapes already in the
// text ("%20") are kept: our own configuration may hold them, and the server must see
// them unchanged. So a step named in Korean or Thai reaches the server as the percent-
// encoded UTF-8 a browser would send. Empty when `url` is not valid text.
std::string requestAddress(const std::wstring& url);

}  // namespace transfer
