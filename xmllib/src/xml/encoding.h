// Declared encodings that expat does not know itself (it knows UTF-8,
// UTF-16, ISO-8859-1 and US-ASCII), decoded through iconv.
#pragma once

#include <expat.h>

namespace xmllib::xml {

// An XML_UnknownEncodingHandler: fills `info` for the encoding `name` when
// iconv knows it and it keeps ASCII in single bytes, with characters of at
// most four bytes whose length the first byte tells (Shift_JIS, EUC-JP,
// GB18030's two-byte forms, windows-125x, ISO-8859-x, KOI8...). Stateful
// encodings (ISO-2022-*) are refused. Returns XML_STATUS_OK or
// XML_STATUS_ERROR; throws std::bad_alloc when out of memory (the engine's
// callback guard stops the parse with the memory error).
int unknownEncoding(void *data, const XML_Char *name, XML_Encoding *info);

}  // namespace xmllib::xml
