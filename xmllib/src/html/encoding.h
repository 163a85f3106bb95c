// Encodings of HTML input: the Encoding standard's labels, the byte order
// mark, and the HTML standard's "prescan a byte stream to determine its
// encoding".
#pragma once

#include <cstddef>
#include <string_view>

namespace xmllib::html {

// "Get an encoding": the canonical name for a label (ASCII whitespace
// around it ignored, ASCII case-insensitive), or empty when the label names
// no encoding that the library decodes.
std::string_view encodingForLabel(std::string_view label);

// "BOM sniff": "UTF-8", "UTF-16BE" or "UTF-16LE" with the length of the
// mark in *bomLength, or empty (and 0) when `bytes` does not begin with one.
// `bytes` must hold at least 3 bytes or all of the input.
std::string_view sniffByteOrderMark(std::string_view bytes, std::size_t *bomLength);

// "Prescan a byte stream to determine its encoding" over `bytes` (the
// first 1024 bytes of the input, or all of it when shorter): UTF-16LE or
// UTF-16BE when the input begins with "<?x" in that encoding; else the
// encoding named by the first <meta charset> or <meta http-equiv=
// "content-type" content="...charset=..."> that the prescan finds; else the
// encoding of an XML declaration at the start ("get an XML encoding");
// else empty. A UTF-16 name found in a <meta> or the declaration becomes
// "UTF-8", x-user-defined in a <meta> "windows-1252", as the standard asks.
std::string_view prescanForEncoding(std::string_view bytes);

// "Get an XML encoding" for the XML declaration at the start of `bytes`
// (which begins with "<?xml"): the encoding its encoding="..." names, or
// empty.
std::string_view getXmlEncoding(std::string_view bytes);

// "The algorithm for extracting a character encoding from a meta element":
// the label after "charset=" in a content attribute's value, or empty.
std::string_view extractEncodingFromMeta(std::string_view content);

}  // namespace xmllib::html
