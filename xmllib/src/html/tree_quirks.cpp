// "13.2.6.4.1 The initial insertion mode": the document's quirks mode from
// the DOCTYPE token.
#include <string_view>

#include "core/ascii.h"
#include "html/tree_construction.h"

namespace xmllib::html {

namespace {

using ascii::equalsIgnoringCase;
using ascii::startsWithIgnoringCase;

// Public identifiers that start one of these put the document in quirks mode.
constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

}  // namespace

// The first test that matches decides, and the order runs from Quirks to LimitedQuirks to
// NoQuirks, so a doctype that fits both of the first two gets the stronger one. An identifier that
// is missing is distinct from one that is present but empty, and the result can depend on that
// difference.
QuirksMode quirksModeFromDoctype(const Token &doctype) {
    // The views borrow the token's characters and own nothing. A missing identifier becomes an
    // empty view, which looks the same as a present empty one, so the tests below consult the
    // missing flags as well.
    std::string_view publicId = doctype.publicIdMissing ? std::string_view() : std::string_view(doctype.publicId);
    std::string_view systemId = doctype.systemIdMissing ? std::string_view() : std::string_view(doctype.systemId);
    // The name is compared exactly, while both identifiers are compared without regard to case.
    if (doctype.forceQuirks || doctype.nameMissing || doctype.name != "html") return QuirksMode::Quirks;
    if (!doctype.publicIdMissing) {
        // These must match in full. As a prefix, "html" would also catch an identifier such as
        // "html5", which passes this test.
        if (equalsIgnoringCase(publicId, "-//w3o//dtd w3 html strict 3.0//en//") ||
            equalsIgnoringCase(publicId, "-/w3c/dtd html 4.0 transitional/en") ||
            equalsIgnoringCase(publicId, "html"))
            return QuirksMode::Quirks;
        // The language part after the prefix is ignored. The closing slashes in the table matter:
        // "-//W3C//DTD HTML 4.01 Transitional//EN" does not match the 4.0 transitional entry,
        // because a "1" stands where the entry has a space.
        for (std::string_view prefix : kQuirkyPublicPrefixes)
            if (startsWithIgnoringCase(publicId, prefix)) return QuirksMode::Quirks;
    }
    // Needs no public identifier, and has to come before the limited quirks test: an XHTML 1.0
    // Transitional public identifier paired with this system identifier yields Quirks.
    if (!doctype.systemIdMissing &&
        equalsIgnoringCase(systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return QuirksMode::Quirks;
    if (!doctype.publicIdMissing) {
        bool html401 = startsWithIgnoringCase(publicId, "-//w3c//dtd html 4.01 frameset//") ||
                       startsWithIgnoringCase(publicId, "-//w3c//dtd html 4.01 transitional//");
        // For HTML 4.01 Frameset and Transitional the system identifier decides: missing gives
        // Quirks, while present, even if empty, falls through to LimitedQuirks.
        if (html401 && doctype.systemIdMissing) return QuirksMode::Quirks;
        // The two XHTML 1.0 prefixes give LimitedQuirks whether or not a system identifier is
        // present.
        if (startsWithIgnoringCase(publicId, "-//w3c//dtd xhtml 1.0 frameset//") ||
            startsWithIgnoringCase(publicId, "-//w3c//dtd xhtml 1.0 transitional//") || html401)
            return QuirksMode::LimitedQuirks;
    }
    // A doctype named html with both identifiers missing skips all the identifier blocks and ends
    // here, as do public identifiers that no test recognises.
    return QuirksMode::NoQuirks;
}

}  // namespace xmllib::html
