// The XML engine: one document parse on top of expat, dispatching to an
// _xmlSAXHandler table. Pull and push parses, and the tree builder, all run
// through it, so a document gives the same events whatever feeds it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include <xmllib/parser.h>

namespace xmllib::xml {

class Engine;

// Events that the SAX table has no slot for, wanted by the library's own
// tree builder. Called with `ctx`; null members are not called.
struct EngineHooks {
    void *ctx = nullptr;
    // The XML declaration of the document (not of external entities);
    // version and encoding may be null, standalone is 1, 0 or -1 (absent).
    void (*xmlDeclaration)(void *ctx, const char *version, const char *encoding, int standalone) = nullptr;
    // The end of the document type declaration, after the external subset.
    void (*endDoctype)(void *ctx) = nullptr;
    // A validity error in how parameter-entity replacement text nests with
    // the markup around it (the three PE Nesting constraints of XML 1.0),
    // one sentence without location. Set only by a validating builder.
    void (*nestingViolation)(void *ctx, const char *message) = nullptr;
};

// Options of one parse.
struct EngineOptions {
    // For validation: read the external DTD subset, external parameter
    // entities and external parsed entities, from local files only (their
    // system identifiers resolved against the document's location or the
    // declaring entity's). A file that cannot be read is reported on the
    // table's error slot and the parse goes on without it.
    bool loadExternalEntities = false;
    const EngineHooks *hooks = nullptr;
};

// True while the running callback comes from markup read from the
// external subset or an external entity (false outside a parse).
bool inExternalEntity();

// During startElement: how many entries of `atts` (two per attribute) the
// start tag specified; the attributes after them are defaults of the DTD.
int specifiedAttributeEntries();

// Where the running callback is, for messages: the file (the document's
// name, or the system identifier of the external entity being read; null
// for an unnamed document), the line and column (from 1), and, inside an
// external entity, where it was referenced (" (entity referenced at
// FILE:LINE:COLUMN)", empty in the document itself).
struct EngineLocation {
    const char *file = nullptr;
    unsigned long line = 0, column = 0;
    const char *referencedFrom = "";
};
EngineLocation currentLocation();

// The raw bytes of the markup that the running callback reports (a start
// tag in startElement), when the tokenizer still holds them; empty
// otherwise.
std::string_view currentMarkup();

// During characters or ignorableWhitespace of a parse with
// loadExternalEntities: whether a character reference wrote part of the
// run (white space so written is not white space of element content).
bool textFromCharacterReference();

// Nothing thrown inside the engine leaves these functions, nor unwinds
// through expat: running out of memory anywhere in a parse, in a callback
// of the table included, stops the parse with XML_ERR_NO_MEMORY (anything
// else thrown with XML_ERR_INTERNAL), reported to the table's fatalError
// slot ("out of memory") and followed by endDocument, as any fatal error.

// Creates an engine calling `sax` (may be null: nothing is called back)
// with `ctx` as every callback's first argument. `documentName` names the
// document in messages and may be null. Returns null when out of memory.
Engine *engineCreate(const xmlSAXHandler *sax, void *ctx, const char *documentName,
                     const EngineOptions &options = {}) noexcept;

// Feeds bytes; with `terminate` the document ends. The bytes are consumed
// before the call returns. Returns XML_ERR_OK or the first fatal error,
// which is sticky.
int engineFeed(Engine *engine, const char *bytes, std::size_t size, bool terminate) noexcept;

// Parses the open file `f` to its end, reading large blocks. Returns
// XML_ERR_OK or the first fatal error.
int engineParseFile(Engine *engine, std::FILE *f) noexcept;

void engineFree(Engine *engine) noexcept;

// Parses the file `filename` with `sax`/`ctx`: the pull parse. Returns
// XML_ERR_IO_OPEN or XML_ERR_IO_READ (no callback made) when the file cannot
// be opened or read.
int parseFile(const xmlSAXHandler *sax, void *ctx, const char *filename,
              const EngineOptions &options = {}) noexcept;

// Parses bytes in memory in one go.
int parseMemory(const xmlSAXHandler *sax, void *ctx, const char *bytes, std::size_t size,
                const char *documentName, const EngineOptions &options = {}) noexcept;

}  // namespace xmllib::xml
