/*
 * Checks a document against its DTD as parse events arrive and hands each violation to a report
 * callback. Declaration events fill tables of element types, attributes, entities and notations;
 * endDtd then checks what needs the whole DTD. In the content, open_ is a stack of the open
 * elements, each with its declaration and its place in the content model: startElement steps the
 * parent and pushes, endElement checks that the content is complete and pops, and the other
 * content events look at the top entry. IDs and IDREFs are collected until endDocument matches
 * them.
 */
#include "xml/valid.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/ascii.h"
#include "core/utf8.h"

namespace xmllib::xml {

// ---------------------------------------------------------------------------
// Names (XML 1.0 fifth edition, productions 4, 4a, 5, 7)

namespace {

// Decodes one UTF-8 character at s[i], advancing i; -1 when malformed.
long decodeUtf8(std::string_view s, std::size_t &i) {
    // Callers make sure that i < s.size(), so at least one byte is left to decode.
    const utf8::Decoded d = utf8::decode(reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i);
    if (d.length <= 0) {
        // Stepping over one byte keeps the callers' loops moving. The -1 lies outside every range
        // tested below, so malformed UTF-8 makes a name invalid without a separate check.
        ++i;
        return -1;
    }
    i += static_cast<std::size_t>(d.length);
    return static_cast<long>(d.codePoint);
}

bool isNameStartChar(long c) {
    // The gaps between the ranges are deliberate in the production: 0xD7 and 0xF7 (the
    // multiplication and division signs) and 0x37E (the Greek question mark) are left out. A colon
    // passes anywhere, so "a:b:c" is a Name here; namespace rules are not applied.
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(long c) {
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// True for empty text too, so an empty run of characters does not count as character data in
// element content.
bool isWhitespace(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

const char *typeName(int type) {
    switch (type) {
    case XML_ATTRIBUTE_ID: return "ID";
    case XML_ATTRIBUTE_IDREF: return "IDREF";
    case XML_ATTRIBUTE_IDREFS: return "IDREFS";
    case XML_ATTRIBUTE_ENTITY: return "ENTITY";
    case XML_ATTRIBUTE_ENTITIES: return "ENTITIES";
    case XML_ATTRIBUTE_NMTOKEN: return "NMTOKEN";
    case XML_ATTRIBUTE_NMTOKENS: return "NMTOKENS";
    case XML_ATTRIBUTE_ENUMERATION: return "enumerated";
    case XML_ATTRIBUTE_NOTATION: return "NOTATION";
    }
    // Any type without a case above falls through to this name, XML_ATTRIBUTE_CDATA among them.
    return "CDATA";
}

}  // namespace

bool isName(std::string_view s) {
    if (s.empty()) return false;
    std::size_t i = 0;
    // Moves i past the first character, which has the stricter rule; the loop below carries on
    // from the second.
    long c = decodeUtf8(s, i);
    if (!isNameStartChar(c)) return false;
    while (i < s.size())
        if (!isNameChar(decodeUtf8(s, i))) return false;
    return true;
}

// Differs from isName in that the first character gets no stricter test: "1a" and "-x" are name
// tokens but not Names. The empty string is neither.
bool isNmtoken(std::string_view s) {
    if (s.empty()) return false;
    std::size_t i = 0;
    while (i < s.size())
        if (!isNameChar(decodeUtf8(s, i))) return false;
    return true;
}

// ---------------------------------------------------------------------------

void Validator::error(const char *format, ...) {
    // Longer messages are cut to 1023 bytes and a terminator. The buffer lives on the stack, so
    // the callback has to copy the text if it wants to keep it.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Counted whether or not a callback is set, so the count stays right when nothing is reported.
    ++errors_;
    if (report_) report_(ctx_, message);
}

// Creates the entry on first mention, with `declared` not yet set. That lets attributes be
// declared before their element type, and it is why other code tests `declared` and not just
// whether an entry exists. Content events use find instead, so an unknown element in the document
// adds no entry.
Validator::ElementDecl &Validator::element(const char *name) {
    return elements_[ValidString(name ? name : "")];
}

// The declaration of attribute `name` of an element type, found through
// the type's index (an element type may declare many).
Validator::AttributeDecl *Validator::attribute(ElementDecl &decl, const char *name) {
    if (decl.attributes.empty()) return nullptr;
    // key_ is a member reused for each lookup, which saves building a new string every time. It
    // makes this method modify the validator even though it only looks something up.
    key_.assign(name ? name : "");
    auto it = decl.attributeIndex.find(key_);
    // The index stores positions, not pointers, so it stays right as declarations are appended.
    // The returned pointer does not have that protection: use it before another attribute is added
    // to this type.
    return it == decl.attributeIndex.end() ? nullptr : &decl.attributes[it->second];
}

void Validator::doctype(const char *name, bool) {
    haveDoctype_ = true;
    doctypeName_ = name ? name : "";
}

// ---------------------------------------------------------------------------
// Declarations

void Validator::elementDecl(const char *name, int type, const xmlElementContent *content, bool external) {
    ElementDecl &decl = element(name);
    // VC: Unique Element Type Declaration
    if (decl.declared) {
        // The first declaration stays in force; returning here keeps its type and content model
        // untouched.
        error("element type \"%s\" is declared more than once", name);
        return;
    }
    decl.declared = true;
    decl.external = external;
    decl.type = type;
    if (type == XML_ELEMENT_TYPE_MIXED) {
        // (#PCDATA | a | b)*: an OR chain led by #PCDATA; each name once.
        auto add = [&](const xmlElementContent *leaf) {
            // Skips the leading #PCDATA, which is not an element leaf, so `mixed` holds element
            // names alone.
            if (!leaf || leaf->type != XML_ELEMENT_CONTENT_ELEMENT || !leaf->name) return;
            ValidString n(leaf->name);
            // VC: No Duplicate Types
            if (std::find(decl.mixed.begin(), decl.mixed.end(), n) != decl.mixed.end())
                error("element type \"%s\" appears more than once in the mixed content of \"%s\"", leaf->name,
                      name);
            else
                decl.mixed.push_back(std::move(n));
        };
        // For (#PCDATA | a | b)* the first OR holds #PCDATA and a second OR, which holds a and b.
        // The first round adds nothing; the second adds a from c1 and b from c2, since b is not
        // another OR, and the walk then ends. Plain (#PCDATA) has no OR at all, so `mixed` stays
        // empty and childElement rejects every child.
        for (const xmlElementContent *c = content; c && c->type == XML_ELEMENT_CONTENT_OR; c = c->c2) {
            add(c->c1);
            if (c->c2 && c->c2->type != XML_ELEMENT_CONTENT_OR) add(c->c2);
        }
    } else if (type == XML_ELEMENT_TYPE_ELEMENT) {
        // Built once per declaration; each open element of this type then keeps its own states and
        // shares the automaton. EMPTY and ANY need no model, so neither branch handles them.
        decl.automaton.build(content);
        if (!decl.automaton.deterministic())
            error("nondeterministic content model for element \"%s\": \"%s\" can be matched by two "
                  "particles at one point",
                  name, decl.automaton.conflict().c_str());
    }
}

void Validator::attributeDecl(const char *elem, const char *name, int type, int def, const char *defaultValue,
                              const xmlEnumeration *values, bool external) {
    ElementDecl &decl = element(elem);
    // The first declaration of an attribute is binding; later ones are
    // ignored.
    if (attribute(decl, name)) return;
    AttributeDecl a;
    a.name = name ? name : "";
    a.type = type;
    a.def = def;
    // Kept apart from the text because an empty default is still a default: attr CDATA "" has to
    // be supplied to elements that leave it out.
    a.hasDefault = defaultValue != nullptr;
    if (defaultValue) a.defaultValue = defaultValue;
    a.external = external;
    for (const xmlEnumeration *e = values; e; e = e->next) {
        ValidString v(e->name ? e->name : "");
        // VC: No Duplicate Tokens
        if (std::find(a.values.begin(), a.values.end(), v) != a.values.end())
            error("\"%s\" appears more than once in the values of attribute \"%s\" of element \"%s\"",
                  v.c_str(), name, elem);
        // A repeated token is reported and stored all the same; the lookups by value are not
        // affected by duplicates.
        a.values.push_back(std::move(v));
    }
    if (type == XML_ATTRIBUTE_ID) {
        // VC: One ID per Element Type
        if (decl.hasId) error("element \"%s\" has more than one ID attribute (\"%s\")", elem, name);
        // Set on the element type, so a second ID attribute is noticed even when it comes from a
        // separate attribute-list declaration.
        decl.hasId = true;
        // VC: ID Attribute Default
        if (def != XML_ATTRIBUTE_IMPLIED && def != XML_ATTRIBUTE_REQUIRED)
            error("ID attribute \"%s\" of element \"%s\" must be #IMPLIED or #REQUIRED", name, elem);
    }
    if (type == XML_ATTRIBUTE_NOTATION) {
        // VC: One Notation Per Element Type
        if (decl.hasNotation) error("element \"%s\" has more than one NOTATION attribute (\"%s\")", elem, name);
        decl.hasNotation = true;
    }
    checkDefaultSyntax(elem, a);
    // The position is the size before the push, so the first attribute gets 0. This has to come
    // before the push_back, which moves `a` and its name away.
    decl.attributeIndex.emplace(a.name, decl.attributes.size());
    decl.attributes.push_back(std::move(a));
}

// VC: Attribute Default Value Syntactically Correct
void Validator::checkDefaultSyntax(const char *elem, const AttributeDecl &a) {
    // Any string is a valid CDATA default. ID is left out because attributeDecl reports an ID
    // attribute whose default is neither #IMPLIED nor #REQUIRED.
    if (!a.hasDefault || a.type == XML_ATTRIBUTE_ID || a.type == XML_ATTRIBUTE_CDATA) return;
    std::string_view v = a.defaultValue;
    bool ok = true;
    switch (a.type) {
    case XML_ATTRIBUTE_IDREF:
    case XML_ATTRIBUTE_ENTITY: ok = isName(v); break;
    case XML_ATTRIBUTE_IDREFS:
    case XML_ATTRIBUTE_ENTITIES:
        // The left side runs first, and the lambda clears ok at the first bad token; && then reads
        // the updated ok. With "a 1b", isName("1b") fails and ok ends false. The call's own result
        // covers a value with no tokens, which is not a valid list. Swapping the operands would
        // read ok too early.
        ok = forEachToken(v, [&](std::string_view t) { ok = ok && isName(t); }) && ok;
        break;
    case XML_ATTRIBUTE_NMTOKEN: ok = isNmtoken(v); break;
    case XML_ATTRIBUTE_NMTOKENS:
        ok = forEachToken(v, [&](std::string_view t) { ok = ok && isNmtoken(t); }) && ok;
        break;
    case XML_ATTRIBUTE_ENUMERATION:
    case XML_ATTRIBUTE_NOTATION:
        ok = std::find(a.values.begin(), a.values.end(), ValidString(v)) != a.values.end();
        break;
    }
    if (!ok)
        error("default value \"%s\" of attribute \"%s\" of element \"%s\" is not a valid %s value",
              a.defaultValue.c_str(), a.name.c_str(), elem, typeName(a.type));
}

void Validator::entityDecl(const char *name, int type, bool external) {
    // Parameter entities have a namespace of their own in XML. Entering them here would let %x;
    // hide a general entity x.
    if (type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY) return;
    // try_emplace leaves an existing entry alone, which gives the XML rule that the first
    // declaration of an entity is binding.
    auto [it, inserted] = entities_.try_emplace(ValidString(name ? name : ""));
    if (inserted) it->second.external = external;
}

void Validator::unparsedEntityDecl(const char *name, const char *notation, bool external) {
    // Parsed and unparsed entities share one table, so a name first declared as a parsed entity
    // stays parsed, and checkValue rejects it as the value of an ENTITY attribute.
    auto [it, inserted] = entities_.try_emplace(ValidString(name ? name : ""));
    if (!inserted) return;
    it->second.unparsed = true;
    it->second.external = external;
    it->second.notation = notation ? notation : "";
}

void Validator::notationDecl(const char *name) {
    // VC: Unique Notation Name
    if (!notations_.emplace(ValidString(name ? name : ""), true).second)
        error("notation \"%s\" is declared more than once", name);
}

void Validator::endDtd() {
    // The guard matters because startElement also runs these checks when they have not been done;
    // without it each error would be reported twice.
    if (dtdDone_) return;
    dtdDone_ = true;
    // VC: Notation Declared
    for (const auto &[name, entity] : entities_)
        if (entity.unparsed && !notations_.count(entity.notation))
            error("notation \"%s\" of unparsed entity \"%s\" is not declared", entity.notation.c_str(),
                  name.c_str());
    for (const auto &[name, decl] : elements_) {
        for (const AttributeDecl &a : decl.attributes) {
            if (a.type != XML_ATTRIBUTE_NOTATION) continue;
            // VC: Notation Attributes (the names in the type are declared)
            for (const ValidString &v : a.values)
                if (!notations_.count(v))
                    error("notation \"%s\" in the type of attribute \"%s\" of element \"%s\" is not declared",
                          v.c_str(), a.name.c_str(), name.c_str());
            // VC: No Notation on Empty Element
            if (decl.declared && decl.type == XML_ELEMENT_TYPE_EMPTY)
                error("element \"%s\" is declared EMPTY and has a NOTATION attribute \"%s\"", name.c_str(),
                      a.name.c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Content

void Validator::childElement(Open &parent, const char *name) {
    // Once an element has failed, its later children are not matched, so one mistake does not set
    // off an error for each sibling after it. An undeclared parent has no model to match against.
    if (parent.failed || !parent.decl || !parent.decl->declared) return;
    ElementDecl &d = *parent.decl;
    switch (d.type) {
    case XML_ELEMENT_TYPE_EMPTY:
        error("element \"%s\" is declared EMPTY but contains element \"%s\"", parent.name.c_str(), name);
        parent.failed = true;
        break;
    case XML_ELEMENT_TYPE_MIXED:
        // Mixed content has no order, so a wrong child says nothing about the next one. `failed`
        // is therefore left alone and each child is judged by itself.
        if (std::find(d.mixed.begin(), d.mixed.end(), ValidString(name)) == d.mixed.end()) {
            error("element \"%s\" is not allowed in the mixed content of \"%s\"", name, parent.name.c_str());
        }
        break;
    case XML_ELEMENT_TYPE_ELEMENT:
        // Advances the parent's place in its content model by one child. For (a, b), a first child
        // a is accepted; a second a is not, and the message then names what could have come
        // instead. That list is taken from parent.states after the failed step.
        if (!d.automaton.step(parent.states, name, scratch_)) {
            ValidString expected = d.automaton.expected(parent.states);
            // An empty list means that the model has nothing more to take, so the message asks for
            // the end of the element.
            error("element \"%s\" is not allowed here in \"%s\"; expected %s%s", name, parent.name.c_str(),
                  expected.empty() ? "the end of the element" : "one of: ", expected.c_str());
            parent.failed = true;
        }
        break;
    // Reached for ANY, which accepts every child here; startElement still reports a child that has
    // no declaration.
    default: break;
    }
}

namespace {

// The value of attribute `name` as written in `tag`, quotes removed; false
// when it cannot be found.
bool rawAttributeValue(std::string_view tag, std::string_view name, std::string_view &value) {
    // Skips the element name at the start of the tag, up to the first white space.
    std::size_t i = 0;
    while (i < tag.size() && !ascii::isXmlWhitespace(tag[i])) ++i;
    while (i < tag.size()) {
        while (i < tag.size() && ascii::isXmlWhitespace(tag[i])) ++i;
        std::size_t start = i;
        while (i < tag.size() && tag[i] != '=' && !ascii::isXmlWhitespace(tag[i])) ++i;
        std::string_view attr = tag.substr(start, i - start);
        while (i < tag.size() && tag[i] != '=') ++i;
        // Steps over '='. If the tag ended before one was found, i goes past the end, and the
        // bounds checks below turn that into false; this is how the walk ends after the last
        // attribute, at a trailing "/>" for example.
        ++i;
        while (i < tag.size() && ascii::isXmlWhitespace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
        char quote = tag[i++];
        // Searching for the same quote that opened the value means that '=', white space or the
        // other kind of quote inside it is not mistaken for markup. For <a x="p=1" y='2'>, looking
        // for y passes over p=1 whole and returns 2.
        std::size_t end = tag.find(quote, i);
        if (end == std::string_view::npos) return false;
        if (attr == name) {
            // A view into `tag`, not a copy, so it lasts no longer than the tag's text.
            value = tag.substr(i, end - i);
            return true;
        }
        i = end + 1;
    }
    return false;
}

// What the value would be as CDATA: white space characters become spaces.
// Values with references are not judged.
bool cdataNormalized(std::string_view raw, ValidString &out) {
    out.clear();
    for (char c : raw) {
        // `out` is left half filled here; use it only when the result is true.
        if (c == '&') return false;
        out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    }
    return true;
}

}  // namespace

void Validator::startElement(const char *name, const char **atts, ValidVector<Default> &defaults,
                             std::string_view rawTag) {
    // The caller reads `defaults` after this call for the attributes the tag left out, so entries
    // from the previous element must go.
    defaults.clear();
    // Covers documents where the end of the DTD was not signalled. It has to precede the attribute
    // checks, which depend on a finished DTD.
    if (!dtdDone_) endDtd();
    if (!rootSeen_) {
        rootSeen_ = true;
        // VC: Root Element Type
        if (!haveDoctype_)
            error("the document has no document type declaration to validate against");
        else if (doctypeName_ != name)
            error("root element \"%s\" does not match the document type name \"%s\"", name, doctypeName_.c_str());
    }
    // Done before this element is pushed, while the top of the stack is still its parent. The root
    // has no parent to step.
    if (!open_.empty()) childElement(open_.back(), name);

    auto it = elements_.find(ValidString(name));
    ElementDecl *decl = it != elements_.end() ? &it->second : nullptr;
    // VC: Element Valid (the element type is declared)
    if (haveDoctype_ && (!decl || !decl->declared)) error("no declaration for element \"%s\"", name);

    // Attributes written in the tag, each marked as given by this tag.
    const unsigned long tag = ++tag_;
    for (const char **a = atts; a && a[0]; a += 2) {
        AttributeDecl *ad = decl ? attribute(*decl, a[0]) : nullptr;
        if (ad) ad->given = tag;
        // VC: Attribute Value Type (the attribute is declared)
        if (!ad) {
            if (haveDoctype_) error("no declaration for attribute \"%s\" of element \"%s\"", a[0], name);
            continue;
        }
        checkValue(name, *ad, a[1] ? a[1] : "", false);
        // VC: Standalone Document Declaration (a tokenized attribute
        // declared externally whose value normalization changes)
        if (standalone_ == 1 && ad->external && ad->type != XML_ATTRIBUTE_CDATA && !rawTag.empty()) {
            std::string_view raw;
            ValidString asCdata;
            // Compares the value read as CDATA with the value the engine delivered. A raw " x "
            // stays " x " as CDATA but arrives as "x" for an NMTOKEN, so the external declaration
            // changed it. If the raw text cannot be found or holds a reference, nothing is
            // reported.
            if (rawAttributeValue(rawTag, a[0], raw) && cdataNormalized(raw, asCdata) && asCdata != (a[1] ? a[1] : ""))
                error("attribute \"%s\" of element \"%s\" is normalized by a declaration in external markup in a "
                      "standalone document",
                      a[0], name);
        }
        // VC: Fixed Attribute Default
        if (ad->def == XML_ATTRIBUTE_FIXED && ad->defaultValue != (a[1] ? a[1] : ""))
            error("attribute \"%s\" of element \"%s\" has value \"%s\" but is #FIXED to \"%s\"", a[0], name,
                  a[1] ? a[1] : "", ad->defaultValue.c_str());
    }
    // Attributes left out: required, or defaulted from the DTD.
    if (decl) {
        for (const AttributeDecl &ad : decl->attributes) {
            if (ad.given == tag) continue;
            // VC: Required Attribute
            if (ad.def == XML_ATTRIBUTE_REQUIRED) {
                error("required attribute \"%s\" of element \"%s\" is missing", ad.name.c_str(), name);
                continue;
            }
            // Attributes such as #IMPLIED ones have nothing to supply, so they may simply be
            // absent.
            if (!ad.hasDefault) continue;
            // VC: Standalone Document Declaration (a default from external
            // markup changes a standalone document)
            if (standalone_ == 1 && ad.external)
                error("attribute \"%s\" of element \"%s\" takes its default from external markup in a "
                      "standalone document",
                      ad.name.c_str(), name);
            // Defaults go through the same checks as written values, so an IDREF that comes from a
            // default also has to match an ID by the end of the document.
            checkValue(name, ad, ad.defaultValue, true);
            // The pointers refer to strings inside the declaration, which keeps ownership; they
            // hold only while the declaration stays in place.
            defaults.push_back({ad.name.c_str(), ad.defaultValue.c_str(), ad.type});
        }
    }

    Open o{decl, ValidString(name), {}, false};
    // Gives this element its own starting states, so nested elements of the same type advance
    // independently. Types without element content leave the states empty.
    if (decl && decl->type == XML_ELEMENT_TYPE_ELEMENT) decl->automaton.start(o.states);
    open_.push_back(std::move(o));
}

void Validator::checkValue(const char *elem, const AttributeDecl &a, std::string_view v, bool fromDefault) {
    auto bad = [&](const char *what) {
        // Values and tokens are views without a terminator of their own, so the length has to go
        // to the format with them.
        error("value \"%.*s\" of attribute \"%s\" of element \"%s\" %s", static_cast<int>(v.size()), v.data(),
              a.name.c_str(), elem, what);
    };
    auto unparsed = [&](std::string_view n) {
        auto it = entities_.find(ValidString(n));
        // VC: Entity Name
        if (it == entities_.end() || !it->second.unparsed)
            error("attribute \"%s\" of element \"%s\" names \"%.*s\", which is not an unparsed entity",
                  a.name.c_str(), elem, static_cast<int>(n.size()), n.data());
    };
    switch (a.type) {
    case XML_ATTRIBUTE_ID:
        // VC: ID
        if (!isName(v)) {
            // A malformed ID is not entered in ids_, so it cannot satisfy an IDREF. Otherwise the
            // first use of a value is stored and each later use is reported, whichever element or
            // attribute carries it.
            bad("is not a Name (ID)");
        } else if (!ids_.emplace(ValidString(v), true).second) {
            bad("is an ID that is already used");
        }
        break;
    case XML_ATTRIBUTE_IDREF:
        // VC: IDREF
        if (!isName(v))
            bad("is not a Name (IDREF)");
        else
            idrefs_.push_back({ValidString(v), ValidString(elem)});
        break;
    case XML_ATTRIBUTE_IDREFS: {
        bool ok = true;
        bool any = forEachToken(v, [&](std::string_view t) {
            // The proper names in a list are still recorded when another token is bad, so their
            // targets are checked too; the list as a whole gets one error.
            if (!isName(t)) ok = false;
            else idrefs_.push_back({ValidString(t), ValidString(elem)});
        });
        if (!ok || !any) bad("is not a list of Names (IDREFS)");
        break;
    }
    case XML_ATTRIBUTE_ENTITY:
        if (!isName(v))
            bad("is not a Name (ENTITY)");
        else
            unparsed(v);
        break;
    case XML_ATTRIBUTE_ENTITIES: {
        bool ok = true;
        bool any = forEachToken(v, [&](std::string_view t) {
            if (!isName(t)) ok = false;
            else unparsed(t);
        });
        if (!ok || !any) bad("is not a list of Names (ENTITIES)");
        break;
    }
    case XML_ATTRIBUTE_NMTOKEN:
        // VC: Name Token
        if (!isNmtoken(v)) bad("is not a name token (NMTOKEN)");
        break;
    case XML_ATTRIBUTE_NMTOKENS: {
        bool ok = true;
        bool any = forEachToken(v, [&](std::string_view t) { ok = ok && isNmtoken(t); });
        if (!ok || !any) bad("is not a list of name tokens (NMTOKENS)");
        break;
    }
    case XML_ATTRIBUTE_ENUMERATION:
    case XML_ATTRIBUTE_NOTATION:
        // VC: Enumeration, VC: Notation Attributes
        if (std::find(a.values.begin(), a.values.end(), ValidString(v)) == a.values.end()) {
            // A default outside the list was already reported by checkDefaultSyntax when it was
            // declared; repeating it for each element that takes the default would add nothing.
            if (!fromDefault) bad("is not one of the declared values");
        }
        break;
    default: break;
    }
}

void Validator::endElement() {
    if (open_.empty()) return;
    Open &o = open_.back();
    // Skipped after an earlier failure, because the states no longer follow the actual children.
    // With (a, b) and only a present, the states do not accept, and the message names b.
    if (!o.failed && o.decl && o.decl->declared && o.decl->type == XML_ELEMENT_TYPE_ELEMENT &&
        !o.decl->automaton.accepts(o.states)) {
        ValidString expected = o.decl->automaton.expected(o.states);
        error("element \"%s\" ends too early; expected one of: %s", o.name.c_str(), expected.c_str());
    }
    // Comes last because `o` refers to the entry being removed.
    open_.pop_back();
}

void Validator::characters(std::string_view text) {
    if (open_.empty()) return;
    Open &o = open_.back();
    if (o.failed || !o.decl || !o.decl->declared) return;
    if (o.decl->type == XML_ELEMENT_TYPE_EMPTY) {
        error("element \"%s\" is declared EMPTY but contains text", o.name.c_str());
        o.failed = true;
    } else if (o.decl->type == XML_ELEMENT_TYPE_ELEMENT && !isWhitespace(text)) {
        error("character data is not allowed in element \"%s\", which has element content", o.name.c_str());
        o.failed = true;
    }
}

// Does not look at the declared type, though its messages speak of element content: call it only
// for white space in an element declared that way.
void Validator::ignorableWhitespace(bool fromCharacterReference) {
    if (open_.empty()) return;
    Open &o = open_.back();
    // VC: Element Valid: element content holds white space (S) only; a
    // character reference is character data even when it writes a space.
    if (fromCharacterReference && !o.failed && o.decl && o.decl->declared) {
        error("character data (a character reference) is not allowed in element \"%s\", which has element content",
              o.name.c_str());
        o.failed = true;
        return;
    }
    // VC: Standalone Document Declaration (white space in element content
    // declared externally)
    if (standalone_ == 1 && o.decl && o.decl->external)
        error("white space in element \"%s\", whose element content is declared in external markup, in a "
              "standalone document",
              o.name.c_str());
}

void Validator::cdata() {
    if (open_.empty()) return;
    Open &o = open_.back();
    if (o.failed || !o.decl || !o.decl->declared) return;
    // Refused in element content even when the section holds nothing but white space, since CDATA
    // is character data there. Mixed content and ANY take it.
    if (o.decl->type == XML_ELEMENT_TYPE_EMPTY || o.decl->type == XML_ELEMENT_TYPE_ELEMENT) {
        error("a CDATA section is not allowed in element \"%s\" (declared %s)", o.name.c_str(),
              o.decl->type == XML_ELEMENT_TYPE_EMPTY ? "EMPTY" : "with element content");
        o.failed = true;
    }
}

void Validator::commentOrPi() {
    if (open_.empty()) return;
    Open &o = open_.back();
    if (o.failed || !o.decl || !o.decl->declared) return;
    // EMPTY forbids even these. In element content they are allowed and leave the automaton's
    // states as they are.
    if (o.decl->type == XML_ELEMENT_TYPE_EMPTY) {
        error("element \"%s\" is declared EMPTY but contains a comment or processing instruction", o.name.c_str());
        o.failed = true;
    }
}

void Validator::entityUsed(const char *name) {
    if (!name) return;
    if (!open_.empty()) {
        Open &o = open_.back();
        // Comes before the test for predefined names, as even &amp; is content and so not allowed
        // in an EMPTY element.
        if (!o.failed && o.decl && o.decl->declared && o.decl->type == XML_ELEMENT_TYPE_EMPTY) {
            error("element \"%s\" is declared EMPTY but contains a reference to entity \"%s\"", o.name.c_str(), name);
            o.failed = true;
        }
    }
    // References to these need no declaration, so they are exempt from the standalone rule even if
    // external markup declares them.
    static const char *const predefined[] = {"amp", "lt", "gt", "apos", "quot"};
    for (const char *p : predefined)
        if (std::strcmp(p, name) == 0) return;
    auto it = entities_.find(ValidString(name));
    // VC: Standalone Document Declaration (a reference to an entity
    // declared in external markup)
    if (it != entities_.end() && it->second.external && standalone_ == 1)
        error("reference to entity \"%s\", declared in external markup, in a standalone document", name);
}

// For a reference the engine left in place. An entity that is in the table was skipped for some
// other reason and is not an error here.
void Validator::entityNotExpanded(const char *name) {
    if (!name) return;
    // VC: Entity Declared
    if (!entities_.count(ValidString(name))) error("entity \"%s\" is not declared", name);
}

void Validator::endDocument() {
    // VC: IDREF
    for (const PendingRef &r : idrefs_)
        if (!ids_.count(r.value))
            error("IDREF \"%s\" (on element \"%s\") matches no ID in the document", r.value.c_str(),
                  r.element.c_str());
    // The IDREFs are dropped once judged, so a second call reports nothing again.
    idrefs_.clear();
}

int Validator::attributeType(const char *elem, const char *name) {
    auto it = elements_.find(ValidString(elem ? elem : ""));
    // Returns 0 for an undeclared element or attribute. No xmlAttributeType value is 0
    // (XML_ATTRIBUTE_CDATA is 1), so callers can tell this from a declared CDATA attribute.
    if (it == elements_.end()) return 0;
    const AttributeDecl *a = attribute(it->second, name);
    return a ? a->type : 0;
}

}  // namespace xmllib::xml
