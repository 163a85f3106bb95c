// Element categories of tree construction ("13.2.4.3 The stack of open
// elements": special; "13.2.6.3 Closing elements that have implied end
// tags") and the integration points of foreign content.
#pragma once

#include "core/ascii.h"
#include "html/tree_construction.h"

namespace xmllib::html {

// The "special" category.
inline bool isSpecial(const OpenElement &e) {
    using enum Atom;
    // The namespace is tested before the name because the same atom can occur in several
    // namespaces: title is special both as an SVG and as an HTML element, while mi counts in
    // MathML alone.
    if (e.ns == Namespace::MathML)
        return e.name == mi || e.name == mo || e.name == mn || e.name == ms || e.name == mtext ||
               e.name == annotation_xml;
    if (e.ns == Namespace::SVG) return e.name == foreignobject || e.name == desc || e.name == title;
    // Past this test the element is HTML, so the long switch can go by the name alone.
    if (e.ns != Namespace::HTML) return false;
    switch (e.name) {
    case address: case applet: case area: case article: case aside: case base: case basefont:
    case bgsound: case blockquote: case body: case br: case button: case caption: case center:
    case col: case colgroup: case dd: case details: case dir: case div: case dl: case dt:
    case embed: case fieldset: case figcaption: case figure: case footer: case form: case frame:
    case frameset: case h1: case h2: case h3: case h4: case h5: case h6: case head: case header:
    case hgroup: case hr: case html: case iframe: case img: case input: case keygen: case li:
    case link: case listing: case main: case marquee: case menu: case meta: case nav:
    case noembed: case noframes: case noscript: case object: case ol: case p: case param:
    case plaintext: case pre: case script: case search: case section: case select: case source:
    case style: case summary: case table: case tbody: case td: case template_: case textarea:
    case tfoot: case th: case thead: case title: case tr: case track: case ul: case wbr: case xmp:
        return true;
    default:
        return false;
    }
}

// Looks at the name alone, so a caller that needs an HTML heading must test the namespace itself,
// as inBodyStartTag() does.
inline bool isHeading(Atom name) {
    using enum Atom;
    return name == h1 || name == h2 || name == h3 || name == h4 || name == h5 || name == h6;
}

inline bool hasImpliedEndTag(Atom name) {
    using enum Atom;
    switch (name) {
    case dd: case dt: case li: case optgroup: case option: case p: case rb: case rp: case rt:
    case rtc:
        return true;
    default:
        return false;
    }
}

// A superset of hasImpliedEndTag(): the table parts are added here and every other name falls back
// to the smaller set. For td this returns true and hasImpliedEndTag() false; for li both return
// true.
inline bool hasImpliedEndTagThoroughly(Atom name) {
    using enum Atom;
    switch (name) {
    case caption: case colgroup: case tbody: case td: case tfoot: case th: case thead: case tr:
        return true;
    default:
        return hasImpliedEndTag(name);
    }
}

// Narrower than the MathML part of isSpecial(): annotation_xml is special but is no text
// integration point. The popping loops of inForeignContent() stop at such an element and leave it
// open.
inline bool isMathMLTextIntegrationPoint(const OpenElement &e) {
    using enum Atom;
    return e.ns == Namespace::MathML &&
           (e.name == mi || e.name == mo || e.name == mn || e.name == ms || e.name == mtext);
}

// Character tokens that are "U+0009 CHARACTER TABULATION, U+000A LINE FEED
// (LF), U+000C FORM FEED (FF), U+000D CARRIAGE RETURN (CR), or U+0020
// SPACE": the ASCII whitespace (a CR can come from a character reference).
inline bool isWhitespace(char c) { return ascii::isWhitespace(c); }

}  // namespace xmllib::html
