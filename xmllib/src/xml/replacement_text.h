// Carriage returns in the replacement text of internal entities.
//
// Line-end handling (XML 1.0 §2.11) applies to the input of parsed
// entities: a CR LF pair or a lone CR read from a file becomes one LF. A CR
// that a character reference put into an entity's replacement text
// (<!ENTITY e "a&#13;&#10;b">) is no line end and reaches the application
// as it is (§4.5). The tokenizer normalises every CR it reads, so before
// replacement text is parsed as content, each CR where it is data (text, a
// CDATA section, a comment, a processing instruction, an attribute value)
// is replaced by a placeholder: a private-use character that the text does
// not contain. The events give the CR back (an attribute value a space, as
// attribute-value normalisation does with a literal CR, §3.3.3). A CR
// between the names and values of a tag is white space either way and is
// left as it is.
#pragma once

#include <string_view>

#include "core/memory.h"

namespace xmllib::xml {

using ReplacementString = mem::String<mem::Kind::Parser>;

// The text to parse for `text`, and the placeholder that stands for its
// CRs there (empty when the text has no CR to protect, or when every
// candidate placeholder occurs in it: then the text is parsed as it is).
struct ProtectedText {
    ReplacementString text;
    ReplacementString placeholder;  // three bytes of UTF-8, or empty
};
void protectCarriageReturns(std::string_view text, ProtectedText &out);

// Replaces every occurrence of `placeholder` in `s` by `with`, in place.
// Returns whether there was any.
bool restoreCarriageReturns(ReplacementString &s, std::string_view placeholder, char with);

}  // namespace xmllib::xml
