// Interned tag names for tree construction. Every tag name the tree
// construction stage refers to is an Atom; other names are interned per
// parser (TreeConstruction::internName) into atoms numbered from kAtomCount, so
// the stack of open elements and every tag test compare integers.
#pragma once

#include <cstdint>
#include <string_view>

namespace xmllib::html {

// identifier, tag name (lower case, as the tokenizer delivers it)
#define XMLLIB_HTML_ATOMS(X)                                                                   \
    X(a, "a") X(address, "address") X(annotation_xml, "annotation-xml") X(applet, "applet")   \
    X(area, "area") X(article, "article") X(aside, "aside") X(b, "b") X(base, "base")         \
    X(basefont, "basefont") X(bgsound, "bgsound") X(big, "big") X(blockquote, "blockquote")   \
    X(body, "body") X(br, "br") X(button, "button") X(caption, "caption") X(center, "center") \
    X(code, "code") X(col, "col") X(colgroup, "colgroup") X(datalist, "datalist") X(dd, "dd")  \
    X(desc, "desc")                                                                            \
    X(details, "details") X(dialog, "dialog") X(dir, "dir") X(div, "div") X(dl, "dl")         \
    X(dt, "dt") X(em, "em") X(embed, "embed") X(fieldset, "fieldset")                         \
    X(figcaption, "figcaption") X(figure, "figure") X(font, "font") X(footer, "footer")       \
    X(foreignobject, "foreignobject") X(form, "form") X(frame, "frame")                       \
    X(frameset, "frameset") X(h1, "h1") X(h2, "h2") X(h3, "h3") X(h4, "h4") X(h5, "h5")       \
    X(h6, "h6") X(head, "head") X(header, "header") X(hgroup, "hgroup") X(hr, "hr")           \
    X(html, "html") X(i, "i") X(iframe, "iframe") X(image, "image") X(img, "img")             \
    X(input, "input") X(keygen, "keygen") X(li, "li") X(link, "link") X(listing, "listing")   \
    X(main, "main") X(malignmark, "malignmark") X(marquee, "marquee") X(math, "math")         \
    X(menu, "menu") X(meta, "meta") X(mglyph, "mglyph") X(mi, "mi") X(mn, "mn") X(mo, "mo")   \
    X(ms, "ms") X(mtext, "mtext") X(nav, "nav") X(nobr, "nobr") X(noembed, "noembed")         \
    X(noframes, "noframes") X(noscript, "noscript") X(object, "object") X(ol, "ol")           \
    X(optgroup, "optgroup") X(option, "option") X(p, "p") X(param, "param")                   \
    X(plaintext, "plaintext") X(pre, "pre") X(rb, "rb") X(rp, "rp") X(rt, "rt") X(rtc, "rtc") \
    X(ruby, "ruby") X(s, "s") X(script, "script") X(search, "search") X(section, "section")   \
    X(select, "select") X(selectedcontent, "selectedcontent") X(small, "small")               \
    X(source, "source") X(span, "span") X(strike, "strike") X(strong, "strong")               \
    X(style, "style") X(sub, "sub") X(summary, "summary") X(sup, "sup") X(svg, "svg")         \
    X(table, "table") X(tbody, "tbody") X(td, "td") X(template_, "template")                  \
    X(textarea, "textarea") X(tfoot, "tfoot") X(th, "th") X(thead, "thead")                   \
    X(title, "title") X(tr, "tr") X(track, "track") X(tt, "tt") X(u, "u") X(ul, "ul")         \
    X(var, "var") X(wbr, "wbr") X(xmp, "xmp")

enum class Atom : std::uint32_t {
#define XMLLIB_ATOM_ENUM(id, text) id,
    XMLLIB_HTML_ATOMS(XMLLIB_ATOM_ENUM)
#undef XMLLIB_ATOM_ENUM
    Count
};

inline constexpr std::uint32_t kAtomCount = static_cast<std::uint32_t>(Atom::Count);

// The atom of a lower-case tag name, or Atom::Count when the name is not one
// of the names above.
Atom lookupAtom(std::string_view name);

// The tag name of a static atom (atom < kAtomCount).
std::string_view atomName(Atom atom);

// FNV-1a, shared by the static table and the per-parser one.
constexpr std::uint32_t hashName(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace xmllib::html
