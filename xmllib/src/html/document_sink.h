// The TreeSink that builds our document tree (an HTML document) for tree
// construction.
#pragma once

#include <unordered_set>

#include <xmllib/tree.h>

#include "core/memory.h"
#include "html/sink.h"

namespace xmllib::html {

class DocumentSink final : public TreeSink {
public:
    // Builds into a new HTML document; ok() is false when it could not be
    // made. A node or string that the tree cannot make (out of memory)
    // throws std::bad_alloc: tree construction never goes on without it.
    DocumentSink();
    ~DocumentSink() override;
    DocumentSink(const DocumentSink &) = delete;
    DocumentSink &operator=(const DocumentSink &) = delete;

    bool ok() const { return doc_ != nullptr; }
    // The source line of the token being processed, given to the elements
    // made for it.
    void setSourcePosition(std::uint32_t line, std::uint32_t) override { line_ = line; }
    // Hands the document over to the caller; the sink then owns nothing.
    xmlDocPtr release();

    Handle document() override;
    Handle createElement(std::string_view localName, Namespace ns,
                         std::span<const SinkAttribute> attributes) override;
    Handle createComment(std::string_view data) override;
    Handle templateContents(Handle templateElement) override;
    void appendChild(Handle parent, Handle child) override;
    void appendText(Handle parent, std::string_view text) override;
    void insertBefore(Handle reference, Handle node) override;
    void insertTextBefore(Handle reference, std::string_view text) override;
    void reparentChildren(Handle from, Handle to) override;
    void addAttributesIfMissing(Handle element, std::span<const SinkAttribute> attributes) override;
    void removeFromParent(Handle node) override;
    Handle parent(Handle node) override;
    void setQuirksMode(QuirksMode mode) override;
    void appendDoctype(std::string_view name, std::optional<std::string_view> publicId,
                       std::optional<std::string_view> systemId) override;
    void cloneChildrenInto(Handle option, Handle selectedContent) override;

private:
    xmlNsPtr elementNamespace(Namespace ns);
    xmlNsPtr attributeNamespace(Namespace ns, std::string_view prefix);
    // Appends `attribute` (its name interned as `name`, null when that
    // failed) after `last`; returns it.
    xmlAttrPtr addAttribute(xmlNodePtr element, xmlAttrPtr last, const xmlChar *name,
                            const SinkAttribute &attribute);

    // An element that start tags merge attributes onto: its last
    // attribute and the (interned) names it carries.
    struct MergeTarget {
        xmlNodePtr element = nullptr;
        xmlAttrPtr last = nullptr;
        std::unordered_set<const xmlChar *, std::hash<const xmlChar *>, std::equal_to<const xmlChar *>,
                           mem::Allocator<const xmlChar *, mem::Kind::Html>>
            names;
    };
    // Few: the html and body elements.
    using MergeTargets = mem::Vector<MergeTarget, mem::Kind::Html>;
    MergeTarget *mergeTarget(xmlNodePtr element);

    xmlDocPtr doc_;
    unsigned line_ = 0;
    xmlNsPtr svg_ = nullptr, mathml_ = nullptr, xlink_ = nullptr, xml_ = nullptr, xmlns_ = nullptr;
    // Made on the first merge, which most documents never have. (One
    // pointer, not the vector itself: the sink is part of every parse's
    // state, whose size the C library's heap is sensitive to; three words
    // more measured 10% slower on many small pages, for page faults.)
    MergeTargets *merges_ = nullptr;
};

// The namespace name of a Namespace ("" for None).
const char *namespaceName(Namespace ns);

}  // namespace xmllib::html
