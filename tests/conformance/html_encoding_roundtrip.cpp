// Output that decodes to what was parsed, over every document of the
// html5lib tree-construction suite (scripting off) and, when given, a
// corpus of real pages:
//   - for each target encoding, htmlSaveFileEnc writes the document, and
//     reading the file back (the encoding found as any reader finds it: the
//     byte order mark or the <meta> the output carries) gives the same tree,
//     up to the encoding declarations that the writer rewrites; or the writer
//     refuses the document, with a reason (a character the encoding cannot
//     hold where no reference is read) and without writing anything;
//   - htmlDocDump writes the document in the encoding it was read from, and
//     reading that back gives the same tree;
//   - reading each output back in one-byte chunks gives the tree of a pull
//     parse (html5lib inputs).
// The newline that ends every output is taken off before it is read back (a
// reader puts it into the body).
// A document whose tree no markup gives back in UTF-8 either (misnested
// markup, raw text holding its own end tag) is compared with its UTF-8
// read-back instead, so that only the encoding is under test.
//
// Usage: conformance_html_encoding_roundtrip CONFORMANCE_DIR [--pages LIST]
//   LIST: a file naming one page per line, read with htmlParseFile twice:
//   in the encoding the page declares, and as windows-1252 (so that every
//   character is one windows-1252 holds, and fewer pages are refused).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <xmllib/globals.h>
#include <xmllib/html.h>
#include <xmllib/tree.h>

#include "core/memory.h"
#include "core/utf8.h"
#include "html/codecs.h"
#include "html/encoding.h"
#include "tests/conformance/suite.h"

namespace {

// The encoding declaration of a <meta>: the writer names its target there.
bool isDeclaringMeta(const xmlNode *n) {
    if (n->type != XML_ELEMENT_NODE || n->ns || !n->name || std::strcmp(n->name, "meta") != 0) return false;
    for (const xmlAttr *a = n->properties; a; a = a->next)
        if (!a->ns && a->name && std::strcmp(a->name, "charset") == 0) return true;
    return false;
}

// A canonical text of a tree: one line per node, indented by depth,
// attributes sorted, the doctype with its identifiers. <meta charset>
// elements are left out and the charset= of a content attribute hidden:
// the writer rewrites them to name its encoding.
std::string canonical(xmlDocPtr doc) {
    if (!doc) return "(no document)\n";
    std::string out;
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    const xmlNode *n = top->children;
    int depth = 0;
    while (n) {
        bool skip = isDeclaringMeta(n);
        if (!skip) {
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            switch (n->type) {
            case XML_ELEMENT_NODE: {
                out += "<";
                if (n->ns && n->ns->href) out += std::string("{") + n->ns->href + "}";
                out += n->name ? n->name : "";
                out += ">";
                std::set<std::string> attrs;
                const bool meta = !n->ns && n->name && std::strcmp(n->name, "meta") == 0;
                for (const xmlAttr *a = n->properties; a; a = a->next) {
                    std::string value = a->content ? a->content : "";
                    if (meta && a->name && std::strcmp(a->name, "content") == 0 &&
                        !xmllib::html::extractEncodingFromMeta(value).empty())
                        value = "(charset)";
                    attrs.insert(std::string(a->ns && a->ns->prefix ? a->ns->prefix : "") + ":" +
                                 (a->name ? a->name : "") + "=\"" + value + "\"");
                }
                for (const std::string &a : attrs) out += " " + a;
                break;
            }
            case XML_TEXT_NODE: out += "\"" + std::string(n->content ? n->content : "") + "\""; break;
            case XML_COMMENT_NODE: out += "<!-- " + std::string(n->content ? n->content : "") + " -->"; break;
            case XML_DTD_NODE: {
                const xmlDtd *d = reinterpret_cast<const xmlDtd *>(n);
                out += "<!DOCTYPE " + std::string(d->name ? d->name : "") + " \"" +
                       (d->ExternalID ? d->ExternalID : "-") + "\" \"" + (d->SystemID ? d->SystemID : "-") + "\">";
                break;
            }
            case XML_DOCUMENT_FRAG_NODE: out += "content"; break;
            default: out += "node " + std::to_string(n->type); break;
            }
            out += "\n";
        }
        if (!skip && n->children) {
            n = n->children;
            ++depth;
            continue;
        }
        while (n != top && !n->next) {
            n = n->parent;
            --depth;
        }
        n = n == top ? nullptr : n->next;
    }
    return out;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

xmlDocPtr parseBytes(const std::string &input, std::size_t chunk, xmlCharEncoding enc) {
    std::size_t first = std::min<std::size_t>(chunk, input.size());
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(nullptr, nullptr, input.data(), static_cast<int>(first), "input", enc);
    if (!ctxt) return nullptr;
    for (std::size_t off = first; off < input.size(); off += chunk)
        htmlParseChunk(ctxt, input.data() + off, static_cast<int>(std::min(chunk, input.size() - off)), 0);
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr doc = ctxt->myDoc;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

// The messages of refused documents: the last one is kept.
std::string lastMessage;
void keepMessage(void *, const char *format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    lastMessage = buf;
}

// Whether `doc` holds a character that `encoding` cannot write where no
// character reference is read: raw text, comments, names, the doctype; or
// a C1 control that it cannot write, whose reference reads as another
// character. A refusal without one is a fault.
bool hasUnwritable(xmlDocPtr doc, const xmllib::html::Encoding &encoding) {
    auto bad = [&](const char *s, bool escapable) {
        if (!s) return false;
        const auto *p = reinterpret_cast<const unsigned char *>(s);
        std::size_t n = std::strlen(s);
        for (std::size_t i = 0; i < n;) {
            auto d = xmllib::utf8::decode(p + i, n - i);
            if (d.length <= 0) return false;
            i += static_cast<std::size_t>(d.length);
            bool special = encoding.kind == xmllib::html::EncodingKind::Iso2022Jp &&
                           (d.codePoint == 0x0E || d.codePoint == 0x0F || d.codePoint == 0x1B);
            if (d.codePoint < 0x80 && !special) continue;
            if (xmllib::html::encodesExactly(encoding, d.codePoint)) continue;
            if (!escapable || (d.codePoint >= 0x80 && d.codePoint <= 0x9F)) return true;
        }
        return false;
    };
    static const std::set<std::string> raw = {"script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext"};
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    for (const xmlNode *n = top->children; n;) {
        switch (n->type) {
        case XML_ELEMENT_NODE:
            if (bad(n->name, false)) return true;
            for (const xmlAttr *a = n->properties; a; a = a->next)
                if (bad(a->name, false) || bad(a->content, true)) return true;
            break;
        case XML_TEXT_NODE: {
            const xmlNode *p = n->parent;
            bool inRaw = p && p->type == XML_ELEMENT_NODE && (!p->ns || !p->ns->prefix) && p->name &&
                         raw.count(p->name) && (!p->ns || std::strcmp(p->ns->href, "http://www.w3.org/1999/xhtml") == 0);
            if (bad(n->content, !inRaw)) return true;
            break;
        }
        case XML_COMMENT_NODE:
            if (bad(n->content, false)) return true;
            break;
        case XML_DTD_NODE: {
            const xmlDtd *d = reinterpret_cast<const xmlDtd *>(n);
            if (bad(d->name, false) || bad(d->ExternalID, false) || bad(d->SystemID, false)) return true;
            break;
        }
        default: break;
        }
        if (n->children) {
            n = n->children;
            continue;
        }
        while (n != top && !n->next) n = n->parent;
        n = n == top ? nullptr : n->next;
    }
    return false;
}

struct Counts {
    int passed = 0, refused = 0, failed = 0, structural = 0;
};

struct Document {
    std::string id;
    std::string bytes;    // html5lib: UTF-8 text; pages: the file
    bool page = false;    // a real page, read with htmlParseFile
    const char *readAs = nullptr;  // a page's encoding when not its own
};

const char *const kTargets[] = {"UTF-8", "windows-1252", "ISO-8859-2", "Shift_JIS",
                                "EUC-JP", "GB18030",      "Big5",       "UTF-16LE"};

class Runner {
public:
    explicit Runner(std::string tmp) : tmp_(std::move(tmp)) {}

    std::map<std::string, Counts> html5lib, pages, pagesAs1252;

    void run(const Document &d) {
        auto &counts = !d.page ? html5lib : d.readAs ? pagesAs1252 : pages;
        xmlDocPtr doc = d.page ? htmlParseFile(d.id.c_str(), d.readAs)
                               : parseBytes(d.bytes, d.bytes.size() + 1, XML_CHAR_ENCODING_UTF8);
        if (!doc) {
            ++counts["(unparsed)"].failed;
            return;
        }
        const std::string original = canonical(doc);
        std::string expected = original;
        bool structural = false;
        for (const char *target : kTargets) {
            Counts &c = counts[target];
            std::remove(tmp_.c_str());
            lastMessage.clear();
            int written = htmlSaveFileEnc(tmp_.c_str(), doc, target);
            const auto *encoding =
                xmllib::html::findEncoding(xmllib::html::encodingForLabel(target));
            if (written < 0) {
                bool nothing = access(tmp_.c_str(), F_OK) != 0;
                if (nothing && !lastMessage.empty() && hasUnwritable(doc, *encoding)) {
                    ++c.refused;
                } else {
                    ++c.failed;
                    std::printf("FAIL %s: %s refused without reason (%s)%s\n", d.id.c_str(), target,
                                lastMessage.c_str(), nothing ? "" : ", and a file was written");
                }
                continue;
            }
            std::string bytes = withoutNewline(readFile(tmp_), *encoding);
            xmlDocPtr back = parseBytes(bytes, bytes.size() + 1, XML_CHAR_ENCODING_NONE);
            std::string got = canonical(back);
            if (back && back->encoding && encoding->name != back->encoding) {
                ++c.failed;
                std::printf("FAIL %s: %s read back as %s\n", d.id.c_str(), target, back->encoding);
                xmlFreeDoc(back);
                continue;
            }
            if (std::strcmp(target, "UTF-8") == 0 && got != original) {
                // The tree does not survive markup in any encoding: the other
                // targets are compared with what UTF-8 gives back.
                structural = true;
                expected = got;
                ++c.structural;
            } else if (got != expected) {
                ++c.failed;
                std::printf("FAIL %s: %s reads back as another tree\n", d.id.c_str(), target);
            } else if (!d.page && !pushAgrees(bytes, got)) {
                ++c.failed;
                std::printf("FAIL %s: %s read in one-byte chunks gives another tree\n", d.id.c_str(), target);
            } else {
                ++c.passed;
            }
            xmlFreeDoc(back);
        }
        // Plain output, in the encoding the document was read from.
        {
            Counts &c = counts["htmlDocDump"];
            std::FILE *f = std::fopen(tmp_.c_str(), "wb");
            lastMessage.clear();
            int written = htmlDocDump(f, doc);
            std::fclose(f);
            const auto *encoding = xmllib::html::findEncoding(doc->encoding ? doc->encoding : "UTF-8");
            if (written < 0) {
                if (hasUnwritable(doc, xmllib::html::outputEncoding(*encoding)) && !lastMessage.empty()) {
                    ++c.refused;
                } else {
                    ++c.failed;
                    std::printf("FAIL %s: htmlDocDump refused without reason (%s)\n", d.id.c_str(),
                                lastMessage.c_str());
                }
            } else {
                std::string bytes = withoutNewline(readFile(tmp_), xmllib::html::outputEncoding(*encoding));
                xmlDocPtr back = parseBytes(bytes, bytes.size() + 1, XML_CHAR_ENCODING_NONE);
                std::string got = canonical(back);
                if (got != expected) {
                    ++c.failed;
                    std::printf("FAIL %s: htmlDocDump (%s) reads back as another tree\n", d.id.c_str(),
                                doc->encoding ? doc->encoding : "no encoding");
                } else if (structural) {
                    ++c.structural;
                } else {
                    ++c.passed;
                }
                xmlFreeDoc(back);
            }
        }
        xmlFreeDoc(doc);
    }

private:
    std::string tmp_;

    static std::string withoutNewline(const std::string &bytes, const xmllib::html::Encoding &e) {
        std::size_t n = e.kind == xmllib::html::EncodingKind::Utf16LE || e.kind == xmllib::html::EncodingKind::Utf16BE
                            ? 2 : 1;
        return bytes.substr(0, bytes.size() >= n ? bytes.size() - n : 0);
    }

    static bool pushAgrees(const std::string &bytes, const std::string &tree) {
        xmlDocPtr doc = parseBytes(bytes, 1, XML_CHAR_ENCODING_NONE);
        bool same = canonical(doc) == tree;
        xmlFreeDoc(doc);
        return same;
    }
};

// The documents of one .dat file (fragments and scripting-on cases left out).
void readDat(const std::string &path, const std::string &file, std::vector<Document> &out) {
    std::string text = readFile(path);
    std::size_t pos = 0;
    int index = 0;
    while ((pos = text.find("#data\n", pos)) != std::string::npos) {
        std::size_t start = pos + 6;
        std::size_t end = text.find("\n#errors", start);
        if (end == std::string::npos) break;
        std::size_t next = text.find("\n\n#data\n", end);
        std::string rest = text.substr(end, next == std::string::npos ? std::string::npos : next - end);
        ++index;
        pos = end;
        if (rest.find("\n#document-fragment") != std::string::npos) continue;
        if (rest.find("\n#script-on") != std::string::npos) continue;
        out.push_back({file + " #" + std::to_string(index), text.substr(start, end - start), false});
    }
}

void print(const char *corpus, const std::map<std::string, Counts> &counts, int &failures) {
    for (const char *t : kTargets) {
        auto it = counts.find(t);
        if (it == counts.end()) continue;
        const Counts &c = it->second;
        std::printf("conformance: html encoding round trip, %s, %s: %d passed, %d refused, %d failed, "
                    "%d compared with the UTF-8 read-back\n",
                    corpus, t, c.passed, c.refused, c.failed, c.structural);
        failures += c.failed;
    }
    for (const char *t : {"htmlDocDump", "(unparsed)"}) {
        auto it = counts.find(t);
        if (it == counts.end()) continue;
        const Counts &c = it->second;
        std::printf("conformance: html encoding round trip, %s, %s: %d passed, %d refused, %d failed, "
                    "%d compared with the UTF-8 read-back\n",
                    corpus, t, c.passed, c.refused, c.failed, c.structural);
        failures += c.failed;
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : "";
    std::string pageList;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--pages") == 0) pageList = argv[i + 1];
    std::string suite = dir + "/html5lib/tree-construction";
    DIR *d = dir.empty() ? nullptr : opendir(suite.c_str());
    if (!d && pageList.empty()) {
        return conformance::skip("html encoding round trip", "html5lib/tree-construction", dir.c_str());
    }
    xmlGenericError = keepMessage;
    std::vector<Document> docs;
    if (d) {
        std::vector<std::string> files;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".dat") files.push_back(name);
        }
        closedir(d);
        std::sort(files.begin(), files.end());
        for (const std::string &file : files) readDat(suite + "/" + file, file, docs);
    }
    if (!pageList.empty()) {
        std::ifstream list(pageList);
        std::string line;
        while (std::getline(list, line))
            if (!line.empty()) {
                docs.push_back({line, "", true});
                docs.push_back({line, "", true, "windows-1252"});
            }
    }
    char tmp[] = "/tmp/html_encoding_roundtrip_XXXXXX";
    int fd = mkstemp(tmp);
    if (fd < 0) return 1;
    close(fd);
    Runner runner(tmp);
    for (const Document &doc : docs) runner.run(doc);
    std::remove(tmp);
    int failures = 0;
    print("html5lib", runner.html5lib, failures);
    print("pages", runner.pages, failures);
    print("pages read as windows-1252", runner.pagesAs1252, failures);
    xmlCleanupParser();
    if (xmllib::mem::total().blocks != 0) {
        std::printf("memory left allocated\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
