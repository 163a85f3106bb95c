// DTD validation while building: one row per constraint, each the
// smallest document that breaks it (or a valid neighbour that must pass).
#include <string>

#include <sys/stat.h>

#include "tree_support.h"

using ValidTest = treetest::TreeTest;

namespace {

// Parses small documents with validation on and checks the captured messages together with
// doc->valid. The table test works on documents held in strings, while tests that need external
// markup or file locations write theirs to the scratch folder first. Validation is switched by a
// global flag that the fixture clears before and after each test, so a test sets it ahead of its
// parse. Messages pile up in one shared string, which the looping tests clear for each row.
// Documents are freed by the test, as the fixture ends by expecting no library memory in use.
struct Case {
    const char *what;
    // The declarations under test sit in the internal subset, which lets the row be parsed
    // straight from this string.
    const char *doc;
    const char *error;  // a piece of the expected message; null: valid
};

// Many broken rows have a valid neighbour that differs in one point. With the model
// (a,(b|c)+,(a,b)?) the children a c b c a b fit: c b c repeat the choice and a b fill the
// optional group. Cut to a c a, the optional group has begun and only b can follow, hence
// "expected one of: b". Rows about the declarations themselves mostly use a bare <r/>, so that the
// content adds no error of its own.
const Case kCases[] = {
    // Root Element Type, and a document without DTD
    {"root matches", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>", nullptr},
    {"root differs", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ELEMENT s EMPTY>]><s/>",
     "root element \"s\" does not match the document type name \"r\""},
    {"no DTD", "<r/>", "no document type declaration"},
    // Element Valid
    {"undeclared element", "<!DOCTYPE r [<!ELEMENT r ANY>]><r><x/></r>", "no declaration for element \"x\""},
    {"EMPTY with text", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r>t</r>", "declared EMPTY but contains text"},
    {"EMPTY with a comment", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r><!--c--></r>", "contains a comment"},
    {"EMPTY with an empty entity", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ENTITY e ''>]><r>&e;</r>",
     "contains a reference to entity \"e\""},
    {"EMPTY as start and end tag", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r></r>", nullptr},
    {"ANY", "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT s EMPTY>]><r>t<s/>u</r>", nullptr},
    {"mixed allows", "<!DOCTYPE r [<!ELEMENT r (#PCDATA|s)*><!ELEMENT s EMPTY>]><r>a<s/>b<s/></r>", nullptr},
    {"mixed refuses", "<!DOCTYPE r [<!ELEMENT r (#PCDATA|s)*><!ELEMENT s EMPTY><!ELEMENT t EMPTY>]><r><t/></r>",
     "element \"t\" is not allowed in the mixed content of \"r\""},
    {"PCDATA only refuses elements", "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ELEMENT s EMPTY>]><r><s/></r>",
     "not allowed in the mixed content"},
    {"sequence matches", "<!DOCTYPE r [<!ELEMENT r (a,b?,c+)><!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]>"
                         "<r>\n <a/> <c/><c/>\n</r>",
     nullptr},
    {"sequence out of order",
     "<!DOCTYPE r [<!ELEMENT r (a,b)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>]><r><b/><a/></r>",
     "element \"b\" is not allowed here in \"r\"; expected one of: a"},
    {"content ends too early", "<!DOCTYPE r [<!ELEMENT r (a,b)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>]><r><a/></r>",
     "element \"r\" ends too early; expected one of: b"},
    {"too many", "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><a/><a/></r>", "expected the end of the element"},
    {"nested groups", "<!DOCTYPE r [<!ELEMENT r (a,(b|c)+,(a,b)?)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
                      "<!ELEMENT c EMPTY>]><r><a/><c/><b/><c/><a/><b/></r>",
     nullptr},
    {"nested groups incomplete", "<!DOCTYPE r [<!ELEMENT r (a,(b|c)+,(a,b)?)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
                                 "<!ELEMENT c EMPTY>]><r><a/><c/><a/></r>",
     "element \"r\" ends too early; expected one of: b"},
    {"choice repeated", "<!DOCTYPE r [<!ELEMENT r (a|b)*><!ELEMENT a EMPTY><!ELEMENT b EMPTY>]><r><b/><a/><b/></r>",
     nullptr},
    {"text in element content", "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r>x<a/></r>",
     "character data is not allowed in element \"r\""},
    {"CDATA in element content", "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r><![CDATA[ ]]></r>",
     "a CDATA section is not allowed"},
    {"character reference to a space in element content",
     "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r>&#32;<a/></r>", "(a character reference)"},
    {"nondeterministic model", "<!DOCTYPE r [<!ELEMENT r ((a,b)|(a,c))><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
                               "<!ELEMENT c EMPTY>]><r><a/><c/></r>",
     "nondeterministic content model for element \"r\": \"a\""},
    {"nondeterministic through a star",
     "<!DOCTYPE r [<!ELEMENT r (a*,a)><!ELEMENT a EMPTY>]><r><a/></r>", "nondeterministic content model"},
    {"deterministic rewrite", "<!DOCTYPE r [<!ELEMENT r (a,(b|c))><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
                              "<!ELEMENT c EMPTY>]><r><a/><c/></r>",
     nullptr},
    // Unique Element Type Declaration, No Duplicate Types
    {"element declared twice", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ELEMENT r ANY>]><r/>",
     "element type \"r\" is declared more than once"},
    {"mixed repeats a name", "<!DOCTYPE r [<!ELEMENT r (#PCDATA|a|a)*><!ELEMENT a EMPTY>]><r/>",
     "appears more than once in the mixed content"},
    // Attribute Value Type, Required Attribute, Fixed Attribute Default
    {"undeclared attribute", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r a='1'/>",
     "no declaration for attribute \"a\" of element \"r\""},
    {"required missing", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a CDATA #REQUIRED>]><r/>",
     "required attribute \"a\" of element \"r\" is missing"},
    {"fixed differs", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a CDATA #FIXED 'x'>]><r a='y'/>",
     "is #FIXED to \"x\""},
    {"fixed matches", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a CDATA #FIXED 'x'>]><r a='x'/>", nullptr},
    // ID, IDREF(S)
    {"ID unique", "<!DOCTYPE r [<!ELEMENT r (s*)><!ELEMENT s EMPTY><!ATTLIST s i ID #IMPLIED>]>"
                  "<r><s i='a'/><s i='a'/></r>",
     "\"a\" of attribute \"i\" of element \"s\" is an ID that is already used"},
    {"ID is a Name", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r i ID #IMPLIED>]><r i='1x'/>", "is not a Name (ID)"},
    {"IDREF resolves", "<!DOCTYPE r [<!ELEMENT r (s*)><!ELEMENT s EMPTY><!ATTLIST s i ID #IMPLIED"
                       " to IDREFS #IMPLIED>]><r><s to='b a'/><s i='a'/><s i='b'/></r>",
     nullptr},
    {"IDREF dangles", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r to IDREF #IMPLIED>]><r to='nowhere'/>",
     "IDREF \"nowhere\" (on element \"r\") matches no ID"},
    {"IDREFS empty", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r to IDREFS #IMPLIED>]><r to='  '/>",
     "is not a list of Names (IDREFS)"},
    {"two ID attributes", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r i ID #IMPLIED j ID #IMPLIED>]><r/>",
     "has more than one ID attribute"},
    {"ID with a default", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r i ID 'x'>]><r/>",
     "must be #IMPLIED or #REQUIRED"},
    // ENTITY, NOTATION, notations
    {"ENTITY names an unparsed entity",
     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r e ENTITY #IMPLIED><!NOTATION n SYSTEM 'n'>"
     "<!ENTITY u SYSTEM 'u' NDATA n>]><r e='u'/>",
     nullptr},
    {"ENTITY names a parsed entity",
     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r e ENTITY #IMPLIED><!ENTITY p 'text'>]><r e='p'/>",
     "names \"p\", which is not an unparsed entity"},
    {"notation of an unparsed entity undeclared", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ENTITY u SYSTEM 'u' NDATA n>]><r/>",
     "notation \"n\" of unparsed entity \"u\" is not declared"},
    {"NOTATION value not in the type",
     "<!DOCTYPE r [<!ELEMENT r ANY><!NOTATION n SYSTEM 'n'><!ATTLIST r t NOTATION (n) #IMPLIED>]><r t='m'/>",
     "is not one of the declared values"},
    {"NOTATION type names undeclared notation",
     "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r t NOTATION (n) #IMPLIED>]><r/>",
     "notation \"n\" in the type of attribute \"t\" of element \"r\" is not declared"},
    {"NOTATION on an EMPTY element",
     "<!DOCTYPE r [<!ELEMENT r EMPTY><!NOTATION n SYSTEM 'n'><!ATTLIST r t NOTATION (n) #IMPLIED>]><r/>",
     "is declared EMPTY and has a NOTATION attribute"},
    {"two NOTATION attributes",
     "<!DOCTYPE r [<!ELEMENT r ANY><!NOTATION n SYSTEM 'n'><!ATTLIST r t NOTATION (n) #IMPLIED u NOTATION (n) "
     "#IMPLIED>]><r/>",
     "has more than one NOTATION attribute"},
    {"notation declared twice", "<!DOCTYPE r [<!ELEMENT r EMPTY><!NOTATION n SYSTEM 'a'><!NOTATION n SYSTEM 'b'>]><r/>",
     "notation \"n\" is declared more than once"},
    // NMTOKEN(S), enumerations
    {"NMTOKEN", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t NMTOKEN #IMPLIED>]><r t='a b'/>",
     "is not a name token (NMTOKEN)"},
    {"NMTOKENS", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t NMTOKENS #IMPLIED>]><r t=' 1a  -b '/>", nullptr},
    {"enumeration", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t (x|y) #IMPLIED>]><r t='z'/>",
     "is not one of the declared values"},
    {"enumeration repeats a token", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t (x|x) #IMPLIED>]><r/>",
     "\"x\" appears more than once in the values"},
    {"default not in the enumeration", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t (x|y) 'z'>]><r/>",
     "default value \"z\" of attribute \"t\" of element \"r\" is not a valid enumerated value"},
    {"default not a Name", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t IDREF '1'>]><r/>",
     "is not a valid IDREF value"},
    // Entity Declared (an external subset could have declared it)
    {"undeclared entity with an external subset", "<!DOCTYPE r SYSTEM 'missing.dtd' [<!ELEMENT r ANY>]><r>&u;</r>",
     "entity \"u\" is not declared"},
    // Unicode names
    {"non-ASCII Name", "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r i ID #IMPLIED>]><r i='\xc3\xa9t\xc3\xa9'/>", nullptr},
};

}  // namespace

// Parses each row and checks it one of two ways: a broken row needs its message and valid 0, a
// valid row needs complete silence and valid 1.
TEST_F(ValidTest, Constraints) {
    // SetUp has cleared this flag, so it must be set before the first parse; TearDown clears it
    // again for the next test.
    xmlDoValidityCheckingDefaultValue = 1;
    for (const Case &c : kCases) {
        // Without this a row could pass on the message of the row before: "PCDATA only refuses
        // elements" looks for a piece that the message of "mixed refuses" also contains.
        treetest::captured().clear();
        xmlDocPtr doc = xmlParseDoc(c.doc);
        ASSERT_NE(doc, nullptr) << c.what << "\n" << errors();  // validity errors never prevent the document
        if (c.error) {
            // The prefix shows that a validity error was reported and not just a well-formedness
            // one. Both searches look anywhere in the captured text, so a row may cause further
            // messages and still pass.
            EXPECT_NE(errors().find(": validity error: "), std::string::npos) << c.what;
            EXPECT_NE(errors().find(c.error), std::string::npos) << c.what << "\n" << errors();
            EXPECT_EQ(doc->valid, 0) << c.what;
        } else {
            // Compares the whole text, so any message at all, even one without the validity
            // prefix, fails a valid row.
            EXPECT_EQ(errors(), "") << c.what;
            EXPECT_EQ(doc->valid, 1) << c.what;
        }
        xmlFreeDoc(doc);
    }
}

TEST_F(ValidTest, OffByDefault) {
    // Breaks two constraints, text in an EMPTY element and an undeclared x, so silence here can
    // only come from validation being off.
    xmlDocPtr doc = xmlParseDoc("<!DOCTYPE r [<!ELEMENT r EMPTY>]><r>text<x/></r>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(errors(), "");
    // With validation off, 0 means the document was not checked. The field alone does not tell
    // that apart from a document found invalid; the captured messages do.
    EXPECT_EQ(doc->valid, 0);
    xmlFreeDoc(doc);
}

TEST_F(ValidTest, ErrorsCarryTheLocation) {
    std::string path = write("loc.xml", "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]>\n<r>\n  <b/>\n</r>\n");
    xmlDoValidityCheckingDefaultValue = 1;
    // Parsed from a file and not from a string, so that the message has a path to begin with.
    xmlDocPtr doc = xmlParseFile(path.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(errors().find(path + ":3:3: validity error: element \"b\" is not allowed here in \"r\""),
              std::string::npos)
        << errors();
    xmlFreeDoc(doc);
}

TEST_F(ValidTest, DefaultsApplied) {
    xmlDoValidityCheckingDefaultValue = 1;
    // Covers each way an attribute can get its value: a is written in the tag over its default, b
    // and p:d come from the DTD, c has no default, and xmlns:p is a defaulted namespace
    // declaration.
    xmlDocPtr doc = xmlParseDoc("<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a CDATA 'one' b CDATA #FIXED 'two'"
                                " c CDATA #IMPLIED xmlns:p CDATA #FIXED 'urn:p' p:d CDATA 'three'>]><r a='given'/>");
    ASSERT_NE(doc, nullptr);
    xmlNodePtr r = xmlDocGetRootElement(doc);
    // The list begins with the attribute written in the tag, followed by the defaulted ones in the
    // order of their declarations: a, b, d. The walk along next below depends on that order.
    xmlAttrPtr a = r->properties;
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->content, "given");
    // specified tells a value written in the document (1) from one supplied by the DTD (0), as for
    // b below. For a, the default 'one' must not replace 'given'.
    EXPECT_EQ(a->specified, 1);
    ASSERT_NE(a->next, nullptr);
    EXPECT_STREQ(a->next->name, "b");
    EXPECT_STREQ(a->next->content, "two");
    EXPECT_EQ(a->next->specified, 0);
    // A defaulted namespace declaration binds the defaulted prefixed attribute.
    ASSERT_NE(r->nsDef, nullptr);
    // The defaulted xmlns:p ends up in nsDef and not among the properties, which is why the
    // attribute after b is d.
    EXPECT_STREQ(r->nsDef->href, "urn:p");
    ASSERT_NE(a->next->next, nullptr);
    // The name is the local part alone; the prefix p is reached through ns, which must lead to the
    // same urn:p.
    EXPECT_STREQ(a->next->next->name, "d");
    ASSERT_NE(a->next->next->ns, nullptr);
    EXPECT_STREQ(a->next->next->ns->href, "urn:p");
    EXPECT_EQ(a->next->next->next, nullptr);  // c has no default
    EXPECT_EQ(errors(), "");
    xmlFreeDoc(doc);
}

TEST_F(ValidTest, ExternalSubsetResolvedAgainstTheDocument) {
    std::string sub = dir_ + "/sub";
    // Has to come before the writes below, because fopen creates the file but not the folder it
    // lies in.
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    // Starts a chain of three reads: the subset declares and references the parameter entity more,
    // more.ent declares the entity ext, and ext.xml holds the element used as content. Each system
    // identifier is a bare file name, found only if it is resolved inside sub.
    write("sub/doc.dtd", "<!ELEMENT r (e)><!ELEMENT e (#PCDATA)><!ENTITY % more SYSTEM 'more.ent'>%more;");
    write("sub/more.ent", "<!ENTITY ext SYSTEM 'ext.xml'><!ATTLIST e k CDATA 'from-ext'>");
    // The text declaration at the start is not content, so the e element must come out as the
    // first child of the root.
    write("sub/ext.xml", "<?xml version='1.0' encoding='UTF-8'?><e>external</e>");
    std::string path = write("sub/doc.xml", "<!DOCTYPE r SYSTEM 'doc.dtd'><r>&ext;</r>");
    xmlDoValidityCheckingDefaultValue = 1;
    // From another working directory: relative to the document, not to here.
    xmlDocPtr doc = xmlParseFile(path.c_str());
    ASSERT_NE(doc, nullptr) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(doc->valid, 1);
    // With validation on, the reference is replaced by the entity's content, so the first child is
    // the element itself. The second half of the test expects a reference node in the same place.
    xmlNodePtr e = xmlDocGetRootElement(doc)->children;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "e");
    EXPECT_STREQ(e->children->content, "external");
    // The document does not write k, so its value proves that the ATTLIST in more.ent was read and
    // applied.
    ASSERT_NE(e->properties, nullptr);
    EXPECT_STREQ(e->properties->content, "from-ext");
    // Freed here because the variable takes a second document below, and the fixture counts what
    // is left.
    xmlFreeDoc(doc);

    // Without validation nothing external is read.
    xmlDoValidityCheckingDefaultValue = 0;
    doc = xmlParseFile(path.c_str());
    ASSERT_NE(doc, nullptr);
    // The document still names doc.dtd, but with the flag off no external subset is attached to
    // it.
    EXPECT_EQ(doc->extSubset, nullptr);
    // The declaration of ext sits in the unread files, so the reference cannot be expanded and
    // stays in the tree as a node of its own.
    EXPECT_EQ(xmlDocGetRootElement(doc)->children->type, XML_ENTITY_REF_NODE);
    xmlFreeDoc(doc);
}

TEST_F(ValidTest, OnlyLocalFilesAreRead) {
    struct Row {
        const char *systemId;
        // The reason that follows the quoted identifier in the message. For the missing file it is
        // the system's own wording for ENOENT, whereas the other reasons are refusals that depend
        // on the kind of identifier or file.
        const char *message;
    } rows[] = {
        {"http://example.invalid/d.dtd", "not a local file"},
        {"ftp://example.invalid/d.dtd", "not a local file"},
        {"file://elsewhere/d.dtd", "file on another host"},
        {"/dev/zero", "not a regular file"},
        {"missing.dtd", "No such file or directory"},
    };
    xmlDoValidityCheckingDefaultValue = 1;
    for (const Row &row : rows) {
        treetest::captured().clear();
        // The internal subset declares r, so the document itself has no fault and the failed read
        // is the one thing left to report. /dev/zero exists and opens but has no end, which is why
        // being able to open a file is not enough.
        std::string text = std::string("<!DOCTYPE r SYSTEM '") + row.systemId + "' [<!ELEMENT r EMPTY>]><r/>";
        std::string path = write("n.xml", text);
        xmlDocPtr doc = xmlParseFile(path.c_str());
        // An external subset that cannot be read must not prevent the document from being built.
        ASSERT_NE(doc, nullptr) << row.systemId;
        EXPECT_NE(errors().find(std::string("cannot read external entity \"") + row.systemId + "\": " + row.message),
                  std::string::npos)
            << errors();
        // The document fits its internal declarations, yet it does not count as valid when part of
        // its DTD could not be read.
        EXPECT_EQ(doc->valid, 0);
        xmlFreeDoc(doc);
    }
    // A file: URI naming a local file is read.
    write("d.dtd", "<!ELEMENT r EMPTY>");
    treetest::captured().clear();
    std::string path = write("f.xml", "<!DOCTYPE r SYSTEM 'file://" + dir_ + "/d.dtd'><r/>");
    xmlDocPtr doc = xmlParseFile(path.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(errors(), "");
    // r is declared only in d.dtd here, so valid can be 1 only if that file was really read.
    EXPECT_EQ(doc->valid, 1);
    xmlFreeDoc(doc);
}

TEST_F(ValidTest, StandaloneDeclaration) {
    // Written once for all rows. Each declaration gives a document one way to depend on external
    // markup: the default of d, the element content of r, the normalization of t and the entity e.
    write("sa.dtd", "<!ELEMENT r (a*)><!ELEMENT a EMPTY><!ATTLIST a d CDATA 'x' t NMTOKEN #IMPLIED>"
                    "<!ENTITY e ''>");
    struct Row {
        // A broken row leans on a single external declaration. That is why d='y' is written out in
        // the rows about white space and about t, where a missing d would add the default's
        // message. In the last row ' n ' would become 'n', and that change is what gets reported.
        const char *body;
        const char *error;
    } rows[] = {
        {"<r></r>", nullptr},
        {"<r><a d='y'/></r>", nullptr},
        {"<r><a/></r>", "takes its default from external markup in a standalone document"},
        {"<r> <a d='y'/></r>", "white space in element \"r\""},
        // Not even well-formed: the entity must be declared internally.
        {"<r>&e;</r>", "entity declared in parameter entity"},
        {"<r><a d='y' t=' n '/></r>", "is normalized by a declaration in external markup"},
    };
    xmlDoValidityCheckingDefaultValue = 1;
    for (const Row &row : rows) {
        treetest::captured().clear();
        std::string path =
            write("sa.xml", std::string("<?xml version='1.0' standalone='yes'?><!DOCTYPE r SYSTEM 'sa.dtd'>") + row.body);
        // The result is not asserted, because the row with the entity is not well-formed and may
        // yield no document.
        xmlDocPtr doc = xmlParseFile(path.c_str());
        if (row.error) {
            // Searches for the piece alone, without the validity prefix, since the entity row
            // reports a well-formedness error.
            EXPECT_NE(errors().find(row.error), std::string::npos) << row.body << "\n" << errors();
        } else {
            EXPECT_EQ(errors(), "") << row.body;
        }
        xmlFreeDoc(doc);
    }
}

TEST_F(ValidTest, PushValidatesToo) {
    xmlDoValidityCheckingDefaultValue = 1;
    const char text[] = "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r>x</r>";
    // Starts with no handlers and no first chunk; the name given last is what messages use in
    // place of a path.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "push.xml");
    // Feeds one byte per call, so names, tags and declarations are all split between calls and the
    // validator has to work across them. The loop stops at the terminating null, which is not part
    // of the document.
    for (const char *p = text; *p; ++p) xmlParseChunk(ctxt, p, 1, 0);
    // An empty chunk with the last argument 1 ends the input. It must return 0, because a validity
    // error is reported but is not a parse failure.
    EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), 0);
    ASSERT_NE(ctxt->myDoc, nullptr);
    EXPECT_NE(errors().find("push.xml:1:"), std::string::npos);
    EXPECT_NE(errors().find("declared EMPTY but contains text"), std::string::npos) << errors();
    // The document is released separately from the context, and first, because its pointer is read
    // from the context.
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
}

// The three PE Nesting constraints (XML 1.0 §2.8, §3.2.1, §3.4): the
// first and last character of a declaration, the parentheses of a group,
// and the parts of a conditional section each come from one replacement
// text. Parameter-entity references inside declarations occur only in
// external markup, so each row is an external subset.
TEST_F(ValidTest, ParameterEntityNesting) {
    // Several rows give text that balances once expanded, so just the origin of the characters is
    // at fault. '(a|b' and '|a)' join into (a|b|a), but the two parentheses come from c1 and c2.
    // In the valid row the entity kw holds only the keyword INCLUDE, and all brackets of the
    // section stay outside it.
    struct Row {
        const char *what;
        const char *dtd;
        const char *error;  // null: valid
    } rows[] = {
        {"group opened in the text (invalid--002)", "<!ENTITY % e '(#PCDATA'>\n<!ELEMENT r %e;)>",
         "parameter entity \"e\" holds the start of a parenthesized group that ends outside it"},
        {"group closed in another text (ibm49i01)",
         "<!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ENTITY % c1 '(a|b'><!ENTITY % c2 '|a)'>"
         "<!ELEMENT r (#PCDATA)><!ELEMENT x %c1;%c2;>",
         "parameter entity \"c2\" holds the end of a parenthesized group that begins outside it"},
        {"group closing an outer one (ibm50i01)",
         "<!ELEMENT a EMPTY><!ENTITY % c '(a,a'><!ELEMENT r (#PCDATA)><!ELEMENT x (%c;)|a)>",
         "parameter entity \"c\" holds the start of a parenthesized group"},
        {"declaration ended in the text (invalid--005)", "<!ENTITY % e '>'>\n<!ELEMENT r (#PCDATA) %e;",
         "parameter entity \"e\" holds the end of a markup declaration that begins outside it"},
        {"declaration ended in the text (rmt-e2e-14)",
         "<!ELEMENT r ANY><!ENTITY % e 'a CDATA #IMPLIED>'>\n<!ATTLIST r %e;",
         "parameter entity \"e\" holds the end of a markup declaration"},
        {"conditional section opened in the text (not-sa-022)",
         "<!ENTITY % e 'INCLUDE['>\n<!ELEMENT r (#PCDATA)>\n<![ %e; <!ATTLIST r a CDATA 'v'> ]]>",
         "parameter entity \"e\" holds the start of a conditional section that ends outside it"},
        {"whole groups and keywords nest", 
         "<!ENTITY % g '(#PCDATA|a)*'><!ENTITY % kw 'INCLUDE'><!ELEMENT a EMPTY>"
         "<!ELEMENT r %g;><![%kw;[<!ATTLIST r a CDATA #IMPLIED>]]>",
         nullptr},
        {"whole declarations nest", "<!ENTITY % d '<!ELEMENT r (#PCDATA)>'>%d;", nullptr},
    };
    xmlDoValidityCheckingDefaultValue = 1;
    for (const Row &row : rows) {
        treetest::captured().clear();
        // The files keep their names and are overwritten for each row, so the parse sees the
        // declarations of the current row alone.
        write("nest.dtd", row.dtd);
        std::string path = write("nest.xml", "<!DOCTYPE r SYSTEM 'nest.dtd'><r/>");
        xmlDocPtr doc = xmlParseFile(path.c_str());
        // Bad nesting is a validity error and no more, so the document is built even when a
        // declaration is pieced together from several texts.
        ASSERT_NE(doc, nullptr) << row.what << "\n" << errors();
        if (row.error) {
            // This text ends where the row's piece begins, so the two searches together cover the
            // sentence from its prefix to the entity's name and what it holds.
            EXPECT_NE(errors().find(": validity error: the replacement text of "), std::string::npos) << row.what;
            EXPECT_NE(errors().find(row.error), std::string::npos) << row.what << "\n" << errors();
            EXPECT_EQ(doc->valid, 0) << row.what;
        } else {
            // The root is an empty r, which the models of both valid rows accept, so silence
            // depends on the nesting alone.
            EXPECT_EQ(errors(), "") << row.what;
            EXPECT_EQ(doc->valid, 1) << row.what;
        }
        xmlFreeDoc(doc);
    }
}

// What goes wrong inside an external entity is reported where it is, as
// the tokenizer words it, followed by where the entity was referenced.
TEST_F(ValidTest, DiagnosticsInsideExternalEntities) {
    xmlDoValidityCheckingDefaultValue = 1;
    struct Row {
        const char *what;
        const char *entity;
        std::string message;  // after the document's path
        // Whether a document comes back: a mismatched tag or a refused version prevents it, a
        // validity error does not.
        bool built;
    } rows[] = {
        {"mismatched tag", "<a>\n<b></c></b></a>",
         "ext.ent:2:6: mismatched tag: expected </b>, found </c> (entity referenced at ", false},
        {"validity error", "<a>\n  <z/></a>",
         "ext.ent:2:3: validity error: no declaration for element \"z\" (entity referenced at ", true},
        // Erratum E38: an XML 1.0 document cannot include an XML 1.1 entity.
        {"version 1.1 (rmt-e2e-38)", "<?xml version='1.1' encoding='utf-8'?><a/>",
         "ext.ent:1:1: the text declaration says version=\"1.1\": an XML 1.0 document cannot include an XML 1.1 "
         "entity (entity referenced at ",
         false},
    };
    for (const Row &row : rows) {
        treetest::captured().clear();
        write("ext.ent", row.entity);
        std::string path = write("ext.xml", "<!DOCTYPE d [<!ELEMENT d ANY><!ELEMENT a ANY><!ENTITY e SYSTEM 'ext.ent'>]>\n"
                                            "<d>\n  &e;</d>");
        xmlDocPtr doc = xmlParseFile(path.c_str());
        EXPECT_EQ(doc != nullptr, row.built) << row.what;
        // Joins the position in the entity, the wording and the position of the reference into one
        // string, so they must come in a single message; the closing parenthesis and line end fix
        // where it stops.
        EXPECT_NE(errors().find(row.message + path + ":3:3)\n"), std::string::npos) << row.what << "\n" << errors();
        xmlFreeDoc(doc);
    }
}

// External parameter entities referenced in an entity value are read by
// the tokenizer one after the other; the scan takes each as the text it
// is, whatever the number in one literal.
TEST_F(ValidTest, ExternalParameterEntitiesInOneLiteral) {
    // Both entities hold whole declarations, but inside a literal they are plain text and declare
    // nothing.
    write("a.ent", "<!ELEMENT y EMPTY>");
    write("b.ent", "<!ELEMENT z EMPTY>");
    // The value of c pulls in both files within one literal, a before b. Nothing references c
    // afterwards, so y and z stay undeclared and the test rests on reading the literal alone.
    write("lit.dtd", "<!ELEMENT d (x)><!ELEMENT x EMPTY>\n<!ENTITY % a SYSTEM 'a.ent'>\n<!ENTITY % b SYSTEM 'b.ent'>\n"
                     "<!ENTITY % c '%a;%b;'>\n");
    std::string path = write("lit.xml", "<!DOCTYPE d SYSTEM 'lit.dtd'><d><x/></d>");
    xmlDoValidityCheckingDefaultValue = 1;
    xmlDocPtr doc = xmlParseFile(path.c_str());
    ASSERT_NE(doc, nullptr);
    // Silence shows that both files were found and that their markup inside the literal was not
    // taken for declarations out of place.
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(doc->valid, 1);
    xmlFreeDoc(doc);
}
