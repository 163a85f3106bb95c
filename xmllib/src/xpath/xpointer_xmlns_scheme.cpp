// The XPointer xmlns() Scheme (W3C Recommendation, 25 March 2003):
//   XmlnsSchemeData      ::= NCName S? '=' S? EscapedNamespaceName
//   EscapedNamespaceName ::= EscapedData*
// Each part binds the prefix to the namespace name for the parts after it
// in the same pointer (a later part for the same prefix replaces it). A
// part that binds the prefix xml or xmlns, binds another prefix to their
// namespace names, or gives an empty name has no effect.
#include "core/ascii.h"
#include "xpath/data_model.h"
#include "xpath/errors.h"
#include "xpath/lexer.h"
#include "xpath/xpointer_framework.h"

namespace xmllib::xpath {

namespace {
constexpr std::string_view kXmlnsNamespaceUri = "http://www.w3.org/2000/xmlns/";
}  // namespace

XmlnsBinding parseXmlnsScheme(const PointerPart &part) {
    const std::string_view data = part.data;
    XmlnsBinding out;
    std::size_t pos = scanNCName(data);
    if (pos == 0) fail(part.at(0), "xmlns() takes a prefix (an NCName), \"=\" and a namespace name");
    out.prefix = data.substr(0, pos);
    while (pos < data.size() && ascii::isXmlWhitespace(data[pos])) ++pos;
    if (pos >= data.size() || data[pos] != '=')
        fail(part.at(pos), "expected \"=\" and a namespace name after the prefix in xmlns()");
    ++pos;
    while (pos < data.size() && ascii::isXmlWhitespace(data[pos])) ++pos;
    out.uri = data.substr(pos);
    out.effective = out.prefix != "xml" && out.prefix != "xmlns" && !out.uri.empty() && out.uri != kXmlNamespaceUri &&
                    out.uri != kXmlnsNamespaceUri;
    return out;
}

}  // namespace xmllib::xpath
