// A small DOM behind the tree construction sink, for the tree construction
// tests: it owns its nodes and prints them in the html5lib "#document" form.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "html/sink.h"

namespace html_test {

using xmllib::html::Handle;
using xmllib::html::Namespace;
using xmllib::html::QuirksMode;
using xmllib::html::SinkAttribute;

// Carries out tree edits on linked nodes and prints the result as text, with a helper that runs a
// whole parse. In parse, bytes pass through the Preprocessor, the Tokenizer and the
// TreeConstruction, which calls the Dom's sink methods; dump then walks the finished tree. Handles
// are plain Node pointers. The Dom owns the nodes in one list until it is destroyed, while parent
// and children only link them, so a node taken out of the tree can be put back. The two links must
// agree, as detach relies on both.
struct Node {
    enum Kind { Document, Doctype, Element, Text, Comment, Fragment } kind;
    std::string name;  // element local name, DOCTYPE name
    Namespace ns = Namespace::HTML;
    std::vector<std::pair<std::string, std::string>> attributes;  // printed name, value
    std::string data;  // text, comment; DOCTYPE: the ids, printed
    // Null for the document, a detached node and a fragment, so walking up from inside a template
    // ends at its contents.
    Node *parent = nullptr;
    std::vector<Node *> children;
    Node *content = nullptr;  // template contents
};

class Dom final : public xmllib::html::TreeSink {
public:
    Dom() { document_ = make(Node::Document); }

    QuirksMode quirks = QuirksMode::NoQuirks;

    Handle document() override { return document_; }
    Handle createElement(std::string_view localName, Namespace ns,
                         std::span<const SinkAttribute> attributes) override {
        Node *n = make(Node::Element);
        n->name = localName;
        n->ns = ns;
        for (const SinkAttribute &a : attributes) n->attributes.emplace_back(printed(a), std::string(a.value));
        // Only the HTML namespace counts: an SVG element named template keeps a null content.
        if (ns == Namespace::HTML && localName == "template") n->content = make(Node::Fragment);
        return n;
    }
    Handle createComment(std::string_view data) override {
        Node *n = make(Node::Comment);
        n->data = data;
        return n;
    }
    Handle templateContents(Handle element) override { return node(element)->content; }
    void appendChild(Handle parent, Handle child) override {
        // Detaching first keeps a node in one children list only; appending a node already under
        // this parent moves it to the end.
        detach(node(child));
        node(child)->parent = node(parent);
        node(parent)->children.push_back(node(child));
    }
    void appendText(Handle parent, std::string_view text) override {
        Node *p = node(parent);
        // Text joins a last child that is text, so "x" then "y" gives one node "xy" and the tree
        // does not depend on how the characters were cut up.
        if (!p->children.empty() && p->children.back()->kind == Node::Text) {
            p->children.back()->data += text;
            return;
        }
        Node *t = make(Node::Text);
        t->data = text;
        appendChild(p, t);
    }
    void insertBefore(Handle reference, Handle child) override {
        Node *ref = node(reference), *c = node(child);
        // Must come before the search, because removing the child shifts its siblings. With A, B,
        // C, inserting A before C first leaves B, C, then finds C at index 1 and gives B, A, C.
        // The reference needs a parent and cannot be the child itself, whose parent is cleared
        // here.
        detach(c);
        Node *p = ref->parent;
        auto at = std::find(p->children.begin(), p->children.end(), ref);
        p->children.insert(at, c);
        c->parent = p;
    }
    void insertTextBefore(Handle reference, std::string_view text) override {
        Node *ref = node(reference);
        Node *p = ref->parent;
        auto at = std::find(p->children.begin(), p->children.end(), ref);
        // The begin check guards the step back to the previous sibling. With "x" in front of a
        // table, inserting "y" before the table extends that node to "xy".
        if (at != p->children.begin() && (*(at - 1))->kind == Node::Text) {
            (*(at - 1))->data += text;
            return;
        }
        Node *t = make(Node::Text);
        t->data = text;
        insertBefore(ref, t);
    }
    void reparentChildren(Handle from, Handle to) override {
        Node *f = node(from), *t = node(to);
        for (Node *c : f->children) {
            c->parent = t;
            t->children.push_back(c);
        }
        // Cleared in one go, since detaching one by one would erase from the list being walked.
        // The two nodes must differ, and texts that meet at the join stay separate nodes.
        f->children.clear();
    }
    void addAttributesIfMissing(Handle element, std::span<const SinkAttribute> attributes) override {
        Node *n = node(element);
        for (const SinkAttribute &a : attributes) {
            std::string name = printed(a);
            bool present = false;
            // Names are compared in printed form and the value already there wins. Added names are
            // seen too, so one repeated in the call goes in once.
            for (auto &[existing, value] : n->attributes) present = present || existing == name;
            if (!present) n->attributes.emplace_back(name, std::string(a.value));
        }
    }
    void removeFromParent(Handle child) override { detach(node(child)); }
    Handle parent(Handle child) override { return node(child)->parent; }
    void setQuirksMode(QuirksMode mode) override { quirks = mode; }
    void appendDoctype(std::string_view name, std::optional<std::string_view> publicId,
                       std::optional<std::string_view> systemId) override {
        Node *n = make(Node::Doctype);
        n->name = name;
        std::string_view p = publicId.value_or(""), s = systemId.value_or("");
        // A missing id and an empty one look the same here. If either has text both are printed,
        // so a public id "p" alone gives "p" "" after the name.
        if (!p.empty() || !s.empty()) n->data = " \"" + std::string(p) + "\" \"" + std::string(s) + "\"";
        appendChild(document_, n);
    }
    void cloneChildrenInto(Handle from, Handle to) override {
        Node *t = node(to);
        // The target's old children are replaced; they lose their parent but stay owned by the
        // Dom.
        for (Node *c : t->children) c->parent = nullptr;
        t->children.clear();
        // Iterative deep copy into a detached holder, attached at the end, so
        // a target inside the source cannot feed the copy.
        Node *holder = make(Node::Fragment);
        std::vector<std::pair<Node *, Node *>> work;
        // Pushed last to first, so the stack hands them out in document order and the copies are
        // appended in that order.
        for (auto it = node(from)->children.rbegin(); it != node(from)->children.rend(); ++it)
            work.emplace_back(*it, holder);
        while (!work.empty()) {
            auto [source, parent] = work.back();
            work.pop_back();
            // make can grow the node list, yet source and parent stay valid, because the list
            // holds pointers and the nodes do not move.
            Node *copy = make(source->kind);
            copy->name = source->name;
            copy->ns = source->ns;
            copy->attributes = source->attributes;
            copy->data = source->data;
            if (source->content) copy->content = make(Node::Fragment);
            copy->parent = parent;
            parent->children.push_back(copy);
            for (auto it = source->children.rbegin(); it != source->children.rend(); ++it)
                work.emplace_back(*it, copy);
        }
        reparentChildren(holder, t);
    }

    Node *root() const { return document_; }

    // The html5lib dump of `top`'s children, one "| " line per node.
    static std::string dump(const Node *top) {
        std::string out;
        // (node, depth); a null node with depth d prints "content" at d.
        std::vector<std::pair<const Node *, std::size_t>> work;
        auto pushChildren = [&](const Node *n, std::size_t depth) {
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.emplace_back(*it, depth);
        };
        pushChildren(top, 0);
        while (!work.empty()) {
            // Copied out, not bound by reference, because pop_back destroys the entry.
            auto [n, depth] = work.back();
            work.pop_back();
            std::string indent = "| " + std::string(depth * 2, ' ');
            switch (n->kind) {
            case Node::Doctype:
                out += indent + "<!DOCTYPE " + n->name + n->data + ">\n";
                break;
            case Node::Text:
                out += indent + "\"" + n->data + "\"\n";
                break;
            case Node::Comment:
                out += indent + "<!-- " + n->data + " -->\n";
                break;
            case Node::Element: {
                std::string prefix = n->ns == Namespace::SVG ? "svg " : n->ns == Namespace::MathML ? "math " : "";
                out += indent + "<" + prefix + n->name + ">\n";
                // Sorting a copy makes the output independent of source order and leaves the node
                // unchanged.
                auto attributes = n->attributes;
                std::sort(attributes.begin(), attributes.end());
                for (auto &[name, value] : attributes) out += indent + "  " + name + "=\"" + value + "\"\n";
                if (n->content) {
                    // This line sits where a child would, so the nodes below it go one level
                    // deeper: for a template at depth 2 they print at depth 4.
                    out += indent + "  content\n";
                    pushChildren(n->content, depth + 2);
                } else {
                    pushChildren(n, depth + 1);
                }
                break;
            }
            default:
                break;
            }
        }
        return out;
    }

private:
    static Node *node(Handle h) { return static_cast<Node *>(h); }
    static std::string printed(const SinkAttribute &a) {
        if (a.prefix.empty()) return std::string(a.localName);
        return std::string(a.prefix) + " " + std::string(a.localName);
    }
    Node *make(Node::Kind kind) {
        nodes_.push_back(std::make_unique<Node>());
        nodes_.back()->kind = kind;
        return nodes_.back().get();
    }
    static void detach(Node *n) {
        if (!n->parent) return;
        auto &siblings = n->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), n));
        n->parent = nullptr;
    }

    std::vector<std::unique_ptr<Node>> nodes_;
    Node *document_;
};

}  // namespace html_test

#include "html/input_stream.h"
#include "html/tokenizer.h"
#include "html/tree_construction.h"

namespace html_test {

// Parses `input` (UTF-8) as a document, or as a fragment when `context` is
// given ("td", "svg path", "math mi"), with scripting disabled, and returns
// the html5lib dump of the result. `chunk` > 0 pushes the bytes that many at
// a time.
inline std::string parse(std::string_view input, std::string_view context = {}, Dom *out = nullptr,
                         std::size_t chunk = 0) {
    using namespace xmllib::html;
    Dom local;
    // A Dom passed in keeps its nodes after the call, so the caller can inspect the tree or the
    // quirks mode, which the dump leaves out.
    Dom &dom = out ? *out : local;
    TreeConstruction tree(dom);
    Tokenizer tokenizer(tree);
    if (!context.empty()) {
        Namespace ns = Namespace::HTML;
        // The prefix includes the space, so "svg path" means path in SVG, while "svg" alone is a
        // name in the HTML namespace.
        if (context.starts_with("svg ")) {
            ns = Namespace::SVG;
            context.remove_prefix(4);
        } else if (context.starts_with("math ")) {
            ns = Namespace::MathML;
            context.remove_prefix(5);
        }
        std::string lower(context);
        for (char &c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        // Set before the first feed, because the context element decides in which state the input
        // begins.
        tokenizer.setState(tree.startFragment(lower, ns));
    }
    Preprocessor pre(nullptr, nullptr);
    Text text;
    // The extra one keeps the step above zero for empty input, which still gets one pass with the
    // end flag set.
    std::size_t step = chunk ? chunk : input.size() + 1;
    for (std::size_t at = 0; at <= input.size(); at += step) {
        std::size_t n = std::min(step, input.size() - at);
        // push appends, so without this the earlier characters would be fed again.
        text.clear();
        pre.push(input.data() + at, n, at + n >= input.size(), text);
        tokenizer.feed(text.data(), text.size());
        // Without this, "abcd" in steps of 2 would go round again at offset 4 and push the end a
        // second time.
        if (at + n >= input.size()) break;
    }
    // Must run before the dump, because the end of the input can still change the tree, for
    // example by copying an option left open.
    tokenizer.finish();
    const Node *top = dom.root();
    if (!context.empty()) top = static_cast<const Node *>(tree.fragmentRoot());
    return Dom::dump(top);
}

}  // namespace html_test
