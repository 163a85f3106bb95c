/*
 * Converts what expat reports for DTD declarations into linked SAX records. The element side sizes
 * the whole particle tree first, then fills it from a work stack, so the links can point straight
 * into one vector. Those particles borrow their names from expat's model, so the model has to stay
 * allocated while they are in use. The attribute side copies its names into its own buffer and
 * needs the type string only during construction.
 */
#include "xml/content_model.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "core/ascii.h"

namespace xmllib::xml {
namespace {

// A quantifier outside the four listed leaves the switch too and counts as once.
xmlElementContentOccur occurrence(enum XML_Content_Quant quant) {
    switch (quant) {
    case XML_CQUANT_OPT: return XML_ELEMENT_CONTENT_OPT;
    case XML_CQUANT_REP: return XML_ELEMENT_CONTENT_MULT;
    case XML_CQUANT_PLUS: return XML_ELEMENT_CONTENT_PLUS;
    case XML_CQUANT_NONE: break;
    }
    return XML_ELEMENT_CONTENT_ONCE;
}

// Particles a model needs: one per leaf, plus n-1 chain links per group of n.
std::size_t countParticles(const XML_Content *model) {
    std::size_t count = 0;
    mem::Vector<const XML_Content *, mem::Kind::Parser> work{model};
    while (!work.empty()) {
        const XML_Content *c = work.back();
        work.pop_back();
        if (c->type == XML_CTYPE_MIXED) {
            // The children are counted here and not pushed: (#PCDATA|a|b)* gives 2*2+1 = 5, namely
            // two OR links, #PCDATA, a and b.
            count += c->numchildren == 0 ? 1 : 2 * c->numchildren + 1;
        } else if (c->type == XML_CTYPE_CHOICE || c->type == XML_CTYPE_SEQ) {
            // The group's own particle is its first link, so (a,b,c) adds 2 here and 3 for its
            // leaves. A group of one or none still needs that one particle.
            count += c->numchildren > 1 ? c->numchildren - 1 : 1;
            for (unsigned i = 0; i < c->numchildren; ++i) work.push_back(&c->children[i]);
        } else {
            count += 1;
        }
    }
    return count;
}

}  // namespace

// A null model leaves the type undefined and the root null.
ContentModel::ContentModel(const XML_Content *model) {
    if (!model) return;
    switch (model->type) {
    case XML_CTYPE_EMPTY: type_ = XML_ELEMENT_TYPE_EMPTY; return;
    case XML_CTYPE_ANY: type_ = XML_ELEMENT_TYPE_ANY; return;
    case XML_CTYPE_MIXED: type_ = XML_ELEMENT_TYPE_MIXED; break;
    default: type_ = XML_ELEMENT_TYPE_ELEMENT; break;
    }
    // Reserved once, so the particles' links stay valid.
    particles_.reserve(countParticles(model));
    auto make = [this](xmlElementContentType type, xmlElementContentOccur ocur, const char *name,
                       xmlElementContent *parent) {
        // Growing past the reserved capacity would move the particles and leave c1, c2 and parent
        // pointers dangling.
        assert(particles_.size() < particles_.capacity());
        particles_.push_back(xmlElementContent{type, ocur, name, nullptr, nullptr, parent});
        return &particles_.back();
    };

    // Each work item fills one particle from one expat node.
    struct Item {
        const XML_Content *source;
        xmlElementContent *target;
    };
    mem::Vector<Item, mem::Kind::Parser> work;

    if (model->type == XML_CTYPE_MIXED) {
        // (#PCDATA) alone, or (#PCDATA | a | b)* as an OR chain led by #PCDATA.
        if (model->numchildren == 0) {
            make(XML_ELEMENT_CONTENT_PCDATA, occurrence(model->quant), nullptr, nullptr);
            return;
        }
        // The head is made first because root() returns particle 0. It alone carries the group's
        // quantifier; the inner OR links occur once.
        xmlElementContent *link = make(XML_ELEMENT_CONTENT_OR, occurrence(model->quant), nullptr, nullptr);
        link->c1 = make(XML_ELEMENT_CONTENT_PCDATA, XML_ELEMENT_CONTENT_ONCE, nullptr, link);
        for (unsigned i = 0; i < model->numchildren; ++i) {
            const XML_Content &child = model->children[i];
            bool last = i + 1 == model->numchildren;
            if (last) {
                link->c2 = make(XML_ELEMENT_CONTENT_ELEMENT, XML_ELEMENT_CONTENT_ONCE, child.name, link);
            } else {
                xmlElementContent *next = make(XML_ELEMENT_CONTENT_OR, XML_ELEMENT_CONTENT_ONCE, nullptr, link);
                link->c2 = next;
                next->c1 = make(XML_ELEMENT_CONTENT_ELEMENT, XML_ELEMENT_CONTENT_ONCE, child.name, next);
                link = next;
            }
        }
        return;
    }

    // Type and name are provisional: the first pass of the loop overwrites them from the model's
    // top node.
    work.push_back({model, make(XML_ELEMENT_CONTENT_ELEMENT, XML_ELEMENT_CONTENT_ONCE, nullptr, nullptr)});
    while (!work.empty()) {
        // The last member pushed is filled first, which does no harm, as its target is already
        // linked into the tree.
        Item item = work.back();
        work.pop_back();
        const XML_Content *c = item.source;
        xmlElementContent *t = item.target;
        t->ocur = occurrence(c->quant);
        if (c->type != XML_CTYPE_CHOICE && c->type != XML_CTYPE_SEQ) {
            t->type = XML_ELEMENT_CONTENT_ELEMENT;
            t->name = c->name;
            continue;
        }
        const xmlElementContentType group =
            c->type == XML_CTYPE_CHOICE ? XML_ELEMENT_CONTENT_OR : XML_ELEMENT_CONTENT_SEQ;
        t->type = group;
        if (c->numchildren == 0) continue;
        // A right-leaning chain: t holds the first member and the rest.
        xmlElementContent *link = t;
        for (unsigned i = 0; i < c->numchildren; ++i) {
            const bool last = i + 1 == c->numchildren;
            xmlElementContent *member = make(XML_ELEMENT_CONTENT_ELEMENT, XML_ELEMENT_CONTENT_ONCE, nullptr, link);
            work.push_back({&c->children[i], member});
            if (i == 0) {
                link->c1 = member;
                if (c->numchildren == 1) break;
            } else if (last) {
                link->c2 = member;
            } else {
                // For (a,b,c)? the head is an optional SEQ with c1 = a, and its c2 is a second
                // SEQ, occurring once, that holds b and c.
                xmlElementContent *next = make(group, XML_ELEMENT_CONTENT_ONCE, nullptr, link);
                link->c2 = next;
                next->c1 = member;
                // The member was made before this link existed, with the previous link as its
                // parent.
                member->parent = next;
                link = next;
            }
        }
    }
}

// Null text keeps the default, CDATA, with no names.
AttributeType::AttributeType(const char *text) {
    static const std::pair<const char *, int> kinds[] = {
        {"CDATA", XML_ATTRIBUTE_CDATA},       {"ID", XML_ATTRIBUTE_ID},
        {"IDREF", XML_ATTRIBUTE_IDREF},       {"IDREFS", XML_ATTRIBUTE_IDREFS},
        {"ENTITY", XML_ATTRIBUTE_ENTITY},     {"ENTITIES", XML_ATTRIBUTE_ENTITIES},
        {"NMTOKEN", XML_ATTRIBUTE_NMTOKEN},   {"NMTOKENS", XML_ATTRIBUTE_NMTOKENS},
    };
    if (!text) return;
    // The whole string must match, so "IDREF" is not taken for "ID", and an enumeration such as
    // "(ID|x)" falls through to the list below.
    for (const auto &kind : kinds)
        if (std::strcmp(text, kind.first) == 0) {
            type_ = kind.second;
            return;
        }
    const char *list = text;
    if (std::strncmp(text, "NOTATION", 8) == 0) {
        type_ = XML_ATTRIBUTE_NOTATION;
        list = text + 8;
    } else {
        type_ = XML_ATTRIBUTE_ENUMERATION;
    }
    // "(a|b|c)", possibly with white space around the names.
    std::size_t count = 0;
    for (const char *p = list; *p; ++p) {
        if (*p == '(' || *p == '|' || *p == ')' || ascii::isXmlWhitespace(*p)) {
            // A run of separators ends a name just once, so "( a | b )" is stored as a, NUL, b,
            // NUL with a count of 2.
            if (!names_.empty() && names_.back() != '\0') names_.push_back('\0');
            continue;
        }
        if (names_.empty() || names_.back() == '\0') ++count;
        names_.push_back(*p);
    }
    if (!names_.empty() && names_.back() != '\0') names_.push_back('\0');
    // Both buffers have their final size before any pointer into them is taken, since growth could
    // move them. An empty list leaves no nodes, and enumeration() then returns null.
    nodes_.resize(count);
    const char *name = names_.data();
    for (std::size_t i = 0; i < count; ++i) {
        nodes_[i].name = name;
        nodes_[i].next = i + 1 < count ? &nodes_[i + 1] : nullptr;
        name += std::strlen(name) + 1;
    }
}

}  // namespace xmllib::xml
