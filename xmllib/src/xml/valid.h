// DTD validation of one document, fed with the document's events as they
// are parsed. It keeps its own model of the declarations, checks every
// validity constraint of XML 1.0 that the events let it see, supplies
// attribute defaults, and reports each violation as one message; it never
// stops the parse. Which constraints are checked, and how: docs/validation.md.
#pragma once

#include <string_view>
#include <unordered_map>

#include <xmllib/sax.h>

#include "core/memory.h"
#include "xml/valid_content.h"

namespace xmllib::xml {

struct ValidHash {
    std::size_t operator()(const ValidString &s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using ValidMap = std::unordered_map<ValidString, V, ValidHash, std::equal_to<ValidString>,
                                    mem::Allocator<std::pair<const ValidString, V>, mem::Kind::Parser>>;

class Validator {
public:
    // Receives each validity error, one sentence without location or
    // line end; the caller adds where it is.
    using Report = void (*)(void *ctx, const char *message);
    Validator(Report report, void *ctx) : report_(report), ctx_(ctx) {}
    Validator(const Validator &) = delete;
    Validator &operator=(const Validator &) = delete;

    int errors() const { return errors_; }

    // The document. `standalone` as in the XML declaration (1, 0, -1).
    void setStandalone(int standalone) { standalone_ = standalone; }
    void doctype(const char *name, bool hasExternalSubset);

    // Declarations; `external` when they come from external markup.
    void elementDecl(const char *name, int type, const xmlElementContent *content, bool external);
    void attributeDecl(const char *elem, const char *name, int type, int def, const char *defaultValue,
                       const xmlEnumeration *values, bool external);
    void entityDecl(const char *name, int type, bool external);
    void unparsedEntityDecl(const char *name, const char *notation, bool external);
    void notationDecl(const char *name);
    // A parameter entity's replacement text that does not nest properly
    // with the markup around it (found by the engine's scan of the DTD).
    void nestingViolation(const char *message) { error("%s", message); }
    // The end of the DTD: checks that need all declarations. Called again
    // harmlessly.
    void endDtd();

    // One defaulted attribute for the builder to add.
    struct Default {
        const char *name;
        const char *value;
        int type;
    };
    // Checks a start tag (`atts`: name/value pairs ended by null, or null)
    // and fills `defaults` with the attributes to add from the DTD; those
    // stay valid until the next call. `rawTag` is the start tag as written,
    // when known, for the standalone check of attribute normalization.
    void startElement(const char *name, const char **atts, ValidVector<Default> &defaults,
                      std::string_view rawTag = {});
    void endElement();
    void characters(std::string_view text);
    void ignorableWhitespace(bool fromCharacterReference);
    void cdata();
    void commentOrPi();
    // A reference in content that the parser expands (getEntity), and one
    // that it does not (reference).
    void entityUsed(const char *name);
    void entityNotExpanded(const char *name);
    void endDocument();

    // The declared type of an attribute, 0 when undeclared.
    int attributeType(const char *elem, const char *name);

private:
    struct AttributeDecl {
        ValidString name;
        int type = XML_ATTRIBUTE_CDATA;
        int def = XML_ATTRIBUTE_IMPLIED;
        bool hasDefault = false;
        ValidString defaultValue;
        ValidVector<ValidString> values;
        bool external = false;
        unsigned long given = 0;  // the start tag that last specified it
    };
    struct ElementDecl {
        bool declared = false;
        bool external = false;
        int type = XML_ELEMENT_TYPE_UNDEFINED;
        ContentAutomaton automaton;
        ValidVector<ValidString> mixed;  // names allowed in mixed content
        ValidVector<AttributeDecl> attributes;
        ValidMap<std::size_t> attributeIndex;  // name -> position in attributes
        bool hasId = false;
        bool hasNotation = false;
    };
    struct Entity {
        bool unparsed = false;
        bool external = false;  // declared in external markup
        ValidString notation;
    };
    struct Open {
        ElementDecl *decl;
        ValidString name;
        ContentAutomaton::States states;
        bool failed;
    };

    void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    ElementDecl &element(const char *name);
    AttributeDecl *attribute(ElementDecl &decl, const char *name);
    void checkValue(const char *elem, const AttributeDecl &decl, std::string_view value, bool fromDefault);
    void childElement(Open &parent, const char *name);
    void checkDefaultSyntax(const char *elem, const AttributeDecl &decl);

    Report report_;
    void *ctx_;
    int errors_ = 0;
    int standalone_ = -1;
    bool haveDoctype_ = false;
    bool dtdDone_ = false;
    bool rootSeen_ = false;
    ValidString doctypeName_;

    ValidMap<ElementDecl> elements_;
    ValidMap<Entity> entities_;
    ValidMap<bool> notations_;
    ValidMap<bool> ids_;
    struct PendingRef {
        ValidString value;
        ValidString element;
    };
    ValidVector<PendingRef> idrefs_;
    ValidVector<Open> open_;
    ContentAutomaton::States scratch_;
    ValidString key_;
    unsigned long tag_ = 0;  // start tags seen
};

// Lexical checks of XML 1.0 (fifth edition): Name, Names, Nmtoken,
// Nmtokens, over UTF-8.
bool isName(std::string_view s);
bool isNmtoken(std::string_view s);
// Splits a space-separated list (Names, Nmtokens); empty pieces are not
// produced. Returns false when the list is empty.
template <class F>
bool forEachToken(std::string_view s, F f) {
    bool any = false;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) {
            any = true;
            f(s.substr(i, j - i));
        }
        i = j;
    }
    return any;
}

}  // namespace xmllib::xml
