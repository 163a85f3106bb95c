// Declarations as the table receives them: expat's content models and
// attribute types turned into the records of <xmllib/sax.h>.
#pragma once

#include <expat.h>

#include <xmllib/sax.h>

#include "core/memory.h"

namespace xmllib::xml {

// The particles of one element declaration, built from expat's model
// without recursion. Names point into the model, which must outlive this.
class ContentModel {
public:
    explicit ContentModel(const XML_Content *model);
    ContentModel(const ContentModel &) = delete;
    ContentModel &operator=(const ContentModel &) = delete;

    // XML_ELEMENT_TYPE_EMPTY, _ANY, _MIXED or _ELEMENT.
    int declarationType() const { return type_; }
    // Null for EMPTY and ANY.
    xmlElementContentPtr root() { return particles_.empty() ? nullptr : &particles_[0]; }

private:
    int type_ = XML_ELEMENT_TYPE_UNDEFINED;
    mem::Vector<xmlElementContent, mem::Kind::Parser> particles_;
};

// An attribute type as expat writes it ("CDATA", "(a|b)", "NOTATION(x|y)").
class AttributeType {
public:
    explicit AttributeType(const char *text);
    AttributeType(const AttributeType &) = delete;
    AttributeType &operator=(const AttributeType &) = delete;

    int type() const { return type_; }
    // The names of an enumeration or NOTATION type, else null.
    xmlEnumerationPtr enumeration() { return nodes_.empty() ? nullptr : &nodes_[0]; }

private:
    int type_ = XML_ATTRIBUTE_CDATA;
    mem::String<mem::Kind::Parser> names_;  // NUL-separated
    mem::Vector<xmlEnumeration, mem::Kind::Parser> nodes_;
};

}  // namespace xmllib::xml
