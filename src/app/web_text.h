// The text encodings of the online services' requests: Base64 (optionally
// with its "+" and "/" percent-escaped, as a query value needs them) and
// the percent-encoding of query values, and the test that keeps a page or
// query the scripts hand over relative to the information server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// Base64 of the bytes: after every 76th character of the output (line
// breaks and escapes counted) a CR LF follows; with escape, "+" and "/" are
// written "%2b" and "%2f". Padded with "=" to a whole number of groups
// (an escape counts as one symbol). Empty for no bytes.
std::string Base64Encode(std::string_view bytes, bool escape);

// The text percent-encoded byte by byte: the reserved characters
// ; / ? : @ & = + , $ # % < > " and every byte up to 0x20 or from 0x80 as
// "%XX" (upper-case hexadecimal), every other byte as itself. With a
// maximum length above 0 the result is cut to maximum - 1 characters.
std::string UrlEncode(std::string_view text, std::size_t max_length = 0);

// Percent escapes decoded: each "%" takes the next two characters and
// turns their leading hexadecimal digits into one byte (0 when there are
// none); "+" stays. A "%" with fewer than two characters after it ends the
// text after its byte; a decoded 0 byte ends the text there.
std::string UrlDecode(std::string_view text);

// A page or query that may go to the information server: no scheme at its
// start ("http:"), no "//", no "\", no CR and no LF, so that it cannot name
// another server or break the request line.
bool IsRelativeServerText(std::string_view text);

}  // namespace shell
