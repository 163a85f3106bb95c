// "13.2.6.5 The rules for parsing tokens in foreign content", and the
// MathML, SVG and foreign attribute adjustments used when inserting foreign
// elements.
#include <algorithm>
#include <cstring>
#include <utility>

#include "html/tree_construction.h"
#include "html/tree_categories.h"

namespace xmllib::html {

using enum Atom;

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Compares each name with its neighbour using strict less-than, so a repeated key fails as well as
// a misplaced one. It runs only in the static_asserts below, which guard the ordering that the
// binary search in lookup depends on.
template <std::size_t N>
constexpr bool sortedByFirst(const Pair (&table)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (!(table[i - 1].first < table[i].first)) return false;
    return true;
}

// Binary search with an exact, case-sensitive match, so the key must be in lower case like the
// table's first column. A miss gives an empty view, which callers read as "keep the name as it
// is"; a row must therefore never map to an empty string.
template <std::size_t N>
std::string_view lookup(const Pair (&table)[N], std::string_view key) {
    // lower_bound stops at the first name not less than the key, which can be a different name or
    // the end. Looking up "viewbo" lands on "viewbox", so equality still has to be checked.
    auto it = std::lower_bound(std::begin(table), std::end(table), key,
                               [](const Pair &p, std::string_view k) { return p.first < k; });
    return it != std::end(table) && it->first == key ? it->second : std::string_view();
}

// "Adjust SVG attributes".
constexpr Pair kSvgAttributes[] = {
    {"attributename", "attributeName"}, {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"}, {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"}, {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"}, {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"}, {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"}, {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"}, {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"}, {"keysplines", "keySplines"}, {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"}, {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"}, {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"}, {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"}, {"numoctaves", "numOctaves"}, {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"}, {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"}, {"pointsatx", "pointsAtX"}, {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"}, {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"}, {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"}, {"refy", "refY"}, {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"}, {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"}, {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"}, {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"}, {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"}, {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"}, {"tablevalues", "tableValues"},
    {"targetx", "targetX"}, {"targety", "targetY"}, {"textlength", "textLength"},
    {"viewbox", "viewBox"}, {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"}, {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};
// A row added out of order stops the build here; without this check lookup could miss names that
// are in the table.
static_assert(sortedByFirst(kSvgAttributes));

// The SVG tag names whose case the foreign content rules adjust.
constexpr Pair kSvgTagNames[] = {
    {"altglyph", "altGlyph"}, {"altglyphdef", "altGlyphDef"}, {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"}, {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"}, {"clippath", "clipPath"}, {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"}, {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"}, {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"}, {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"}, {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"}, {"fefunca", "feFuncA"}, {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"}, {"fefuncr", "feFuncR"}, {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"}, {"femerge", "feMerge"}, {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"}, {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"}, {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"}, {"fetile", "feTile"}, {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"}, {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"}, {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};
static_assert(sortedByFirst(kSvgTagNames));

// "Adjust foreign attributes": name → (prefix, local name, namespace).
struct ForeignAttribute {
    // `name` is matched against the whole attribute name, colon included; the other fields are
    // what the sink gets in its place.
    std::string_view name, prefix, localName;
    Namespace ns;
};
// The table is scanned from the front, so its order is free. Each name must start with 'x' and
// have at least five characters, though, because buildAttributes skips the scan for other
// attributes.
constexpr ForeignAttribute kForeignAttributes[] = {
    {"xlink:actuate", "xlink", "actuate", Namespace::XLink},
    {"xlink:arcrole", "xlink", "arcrole", Namespace::XLink},
    {"xlink:href", "xlink", "href", Namespace::XLink},
    {"xlink:role", "xlink", "role", Namespace::XLink},
    {"xlink:show", "xlink", "show", Namespace::XLink},
    {"xlink:title", "xlink", "title", Namespace::XLink},
    {"xlink:type", "xlink", "type", Namespace::XLink},
    {"xml:lang", "xml", "lang", Namespace::XML},
    {"xml:space", "xml", "space", Namespace::XML},
    {"xmlns", "", "xmlns", Namespace::XMLNS},
    {"xmlns:xlink", "xmlns", "xlink", Namespace::XMLNS},
};

// The start tags that break out of foreign content.
bool breaksOutOfForeignContent(Atom tag, const Token &token) {
    switch (tag) {
    case b: case big: case blockquote: case body: case br: case center: case code: case dd:
    case div: case dl: case dt: case em: case embed: case h1: case h2: case h3: case h4:
    case h5: case h6: case head: case hr: case i: case img: case li: case listing: case menu:
    case meta: case nobr: case ol: case p: case pre: case ruby: case s: case small: case span:
    case strong: case strike: case sub: case sup: case table: case tt: case u: case ul:
    case var:
        return true;
    // A font tag breaks out only when it carries one of three presentational attributes: <font
    // size=2> inside svg leaves foreign content, while <font id=a> becomes a foreign element.
    case font:
        for (const Attribute &a : token.attributes)
            if (a.name == "color" || a.name == "face" || a.name == "size") return true;
        return false;
    default:
        return false;
    }
}

}  // namespace

// The token's attributes as the sink receives them, adjusted for `ns`.
void TreeConstruction::buildAttributes(const mem::Vector<Attribute, mem::Kind::Html> &attributes, Namespace ns) {
    // The result is left in this shared member, so each call replaces the list built by the
    // previous one.
    sinkAttributes_.clear();
    // On HTML elements a name such as "xlink:href" stays one plain local name with no prefix or
    // namespace.
    if (ns == Namespace::HTML) {
        for (const Attribute &a : attributes) sinkAttributes_.push_back({a.name, a.value, {}, Namespace::None});
        return;
    }
    for (const Attribute &a : attributes) {
        SinkAttribute out{a.name, a.value, {}, Namespace::None};
        if (ns == Namespace::MathML && out.localName == "definitionurl") {
            out.localName = "definitionURL";
        } else if (ns == Namespace::SVG) {
            std::string_view adjusted = lookup(kSvgAttributes, out.localName);
            if (!adjusted.empty()) out.localName = adjusted;
        }
        // A cheap filter before the scan: the shortest name in the table is "xmlns", with five
        // characters. An adjusted SVG name such as "xChannelSelector" passes the filter but
        // matches no row.
        if (ns != Namespace::HTML && out.localName.size() >= 5 && out.localName[0] == 'x')
            for (const ForeignAttribute &f : kForeignAttributes)
                if (f.name == out.localName) {
                    // For "xlink:href" the sink gets prefix "xlink", local name "href" and the
                    // XLink namespace. The loop must end here because localName, which it
                    // compares, has just been replaced.
                    out.prefix = f.prefix;
                    out.localName = f.localName;
                    out.ns = f.ns;
                    break;
                }
        sinkAttributes_.push_back(out);
    }
}

// "Insert a foreign element" for the current start tag, with the SVG tag
// name adjustment; a self-closing tag is popped at once.
void TreeConstruction::insertForeignElement(Namespace ns) {
    std::string_view name = token_->name;
    if (ns == Namespace::SVG) {
        std::string_view adjusted = lookup(kSvgTagNames, name);
        if (!adjusted.empty()) name = adjusted;
    }
    Place place = appropriatePlace();
    // The sink gets the case-adjusted name, but the stack entry keeps the lower-case atom in tag_.
    // That lets the end tag for foreignObject match by atom later.
    OpenElement element = createElement(name, tag_, ns, token_->attributes);
    if (place.before)
        sink_.insertBefore(place.before, element.node);
    else
        sink_.appendChild(place.parent, element.node);
    // A self-closing element is pushed too and then popped, so both kinds go through the same
    // stack bookkeeping.
    push(element);
    if (token_->selfClosing) {
        selfClosingAcknowledged_ = true;
        pop();
    }
}

// Handles a token by the foreign rules, or passes it to processInMode with the current insertion
// mode and returns that result unchanged, so a request to reprocess still reaches the caller.
bool TreeConstruction::inForeignContent() {
    switch (token_->type) {
    case TokenType::Character: {
        std::string_view text = chars_;
        // The whole run is consumed here, so chars_ is emptied before returning true; nothing is
        // left over for another mode.
        chars_ = {};
        while (!text.empty()) {
            // Splits the run at NUL characters. For "a", NUL, "b" the first pass inserts "a" and a
            // replacement character and removes two bytes; the second inserts "b".
            const void *nul = std::memchr(text.data(), '\0', text.size());
            std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - text.data()) : text.size();
            std::string_view run = text.substr(0, n);
            insertCharacters(run);
            // Only non-whitespace text clears the flag. The replacement character inserted for a
            // NUL is not part of `run`, so a run of NULs alone leaves frameset-ok set.
            if (framesetOk_)
                for (char c : run)
                    if (!isWhitespace(c)) {
                        framesetOk_ = false;
                        break;
                    }
            if (n < text.size()) {
                parseError("unexpected-null-character");
                // These three bytes are U+FFFD in UTF-8. The increment after it steps over the NUL
                // itself, without which the loop would find it again forever.
                insertCharacters("\xEF\xBF\xBD");
                ++n;
            }
            text.remove_prefix(n);
        }
        return true;
    }
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        if (breaksOutOfForeignContent(tag_, *token_)) {
            parseError("unexpected-html-element-in-foreign-content");
            // Pops up to the nearest HTML element or integration point, which stays open. With
            // <svg><g><p>, both g and svg are popped before the p tag goes to the current mode.
            // There is no check for an empty stack, so the loop relies on such an element being
            // below.
            while (!isMathMLTextIntegrationPoint(currentNode()) && !currentNode().htmlIntegrationPoint &&
                   currentNode().ns != Namespace::HTML)
                pop();
            return processInMode(mode_);
        }
        // Uses the adjusted current node because in the fragment case the namespace can come from
        // the context element while the stack holds only the root html element.
        insertForeignElement(adjustedCurrentNode().ns);
        return true;
    case TokenType::EndTag: {
        if (tag_ == br || tag_ == p) {
            parseError("unexpected-html-element-in-foreign-content");
            while (!isMathMLTextIntegrationPoint(currentNode()) && !currentNode().htmlIntegrationPoint &&
                   currentNode().ns != Namespace::HTML)
                pop();
            return processInMode(mode_);
        }
        // Atoms are shared between namespaces, so the name alone would not tell an SVG script from
        // an HTML one.
        if (tag_ == script && currentNode().ns == Namespace::SVG && currentNode().name == script) {
            pop();
            return true;
        }
        // Any other end tag: close the nearest foreign element of that name,
        // or hand the token to the HTML rules at the first HTML element.
        std::size_t i = stack_.size() - 1;
        // A mismatch is only reported; an outer element may still match below, as when </svg>
        // arrives with a g open.
        if (stack_[i].name != tag_) parseError("unexpected-end-tag");
        // No foreign element of that name open: the walk reaches an HTML
        // element without a match (the current node is foreign, or alone).
        if (foreignCounts_[static_cast<std::uint32_t>(tag_)] == 0 && !(stack_[i].name == tag_))
            return i == 0 ? true : processInMode(mode_);
        // With html, body, svg, g open, </svg> starts at index 3, matches at index 2 and pops
        // until two entries remain.
        while (true) {
            // Tested before the name, so the bottom entry is never popped here, even if its name
            // matches; the tag is then ignored.
            if (i == 0) return true;
            if (stack_[i].name == tag_) {
                while (stack_.size() > i) pop();
                return true;
            }
            --i;
            // The walk itself pops nothing, so the HTML rules see the foreign elements above this
            // one still open.
            if (stack_[i].ns == Namespace::HTML) return processInMode(mode_);
        }
    }
    case TokenType::EndOfFile:
        // Foreign elements may still be open at the end of input; they are left on the stack for
        // the current mode to deal with.
        return processInMode(mode_);
    }
    return true;
}

}  // namespace xmllib::html
