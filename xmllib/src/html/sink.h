// The narrow interface through which tree construction builds a document.
// Tree construction never touches nodes itself: it asks the sink to create
// them and to move them, so the same algorithm builds our document tree, a
// test DOM, or feeds any other consumer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace xmllib::html {

enum class Namespace : std::uint8_t { HTML, MathML, SVG, XLink, XML, XMLNS, None };

// The document's mode, set once from the DOCTYPE ("13.2.6.4.1 The initial
// insertion mode").
enum class QuirksMode : std::uint8_t { NoQuirks, LimitedQuirks, Quirks };

// A node of the sink's tree, opaque to tree construction; null is "no node".
using Handle = void *;

// An attribute as it goes onto an element: after the MathML, SVG and foreign
// attribute adjustments, so `prefix`/`ns` are set only for the adjusted
// xlink:, xml: and xmlns attributes ("xlink:href" is prefix "xlink", local
// name "href", namespace XLink). The views are valid during the call only.
struct SinkAttribute {
    std::string_view localName;
    std::string_view value;
    std::string_view prefix;
    Namespace ns = Namespace::None;
};

// Ownership: the sink owns every node it creates, also those tree
// construction detaches (removeFromParent) and never attaches again; it frees
// them with its tree. Handles stay valid until the sink is destroyed.
// Every operation that attaches a node first detaches it from its current
// parent, if it has one (DOM "append" semantics).
class TreeSink {
public:
    virtual ~TreeSink() = default;

    // The Document node, parent of the DOCTYPE, top-level comments and the
    // html element.
    virtual Handle document() = 0;

    // A new element, unattached. `localName` is the adjusted name
    // ("foreignObject"); attributes are in token order with duplicates
    // already dropped. An HTML template element gets its template contents
    // (a document fragment) here.
    virtual Handle createElement(std::string_view localName, Namespace ns,
                                 std::span<const SinkAttribute> attributes) = 0;
    virtual Handle createComment(std::string_view data) = 0;
    // The template contents of an HTML template element made by createElement.
    virtual Handle templateContents(Handle templateElement) = 0;

    // Appends `child` as the last child of `parent`.
    virtual void appendChild(Handle parent, Handle child) = 0;
    // Appends text as the last child of `parent`, joining it to the last
    // child when that is a text node.
    virtual void appendText(Handle parent, std::string_view text) = 0;
    // Inserts `node` into `reference`'s parent just before `reference`.
    virtual void insertBefore(Handle reference, Handle node) = 0;
    // Inserts text just before `reference`, joining it to reference's
    // previous sibling when that is a text node.
    virtual void insertTextBefore(Handle reference, std::string_view text) = 0;
    // Moves every child of `from`, in order, to the end of `to`.
    virtual void reparentChildren(Handle from, Handle to) = 0;
    // Adds each attribute whose name the element does not carry yet.
    virtual void addAttributesIfMissing(Handle element, std::span<const SinkAttribute> attributes) = 0;
    // Detaches `node` from its parent; a node without one is left alone.
    virtual void removeFromParent(Handle node) = 0;
    // The parent of `node`, or null.
    virtual Handle parent(Handle node) = 0;

    virtual void setQuirksMode(QuirksMode mode) = 0;
    // Appends the DOCTYPE node to the document. A missing identifier comes
    // as nullopt, distinct from an empty one ("SYSTEM \"\"" is not the same
    // doctype as none: it changes the quirks mode).
    virtual void appendDoctype(std::string_view name, std::optional<std::string_view> publicId,
                               std::optional<std::string_view> systemId) = 0;

    // "Maybe clone an option into selectedcontent": replaces the children of
    // `selectedContent` with deep copies of the children of `option`.
    virtual void cloneChildrenInto(Handle option, Handle selectedContent) = 0;

    // Where the token being processed began (counted from 1), told before
    // the nodes it makes: a sink that records source lines stamps them from
    // here. Elements a token implies (html, head, body, reopened formatting
    // elements) carry that token's position.
    virtual void setSourcePosition(std::uint32_t line, std::uint32_t column) {
        (void)line;
        (void)column;
    }
};

}  // namespace xmllib::html
