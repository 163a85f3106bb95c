// The library's own tree-building handler: an _xmlSAXHandler table driven
// by the XML engine like any other, so a tree and a trace of one document
// agree. It resolves namespaces on the tree, validates when asked, and
// reports the diagnostics of the parse on the generic error channel.
#pragma once

#include <xmllib/tree.h>

#include "xml/engine.h"

namespace xmllib::xml {

class TreeBuilder;

// A builder for the document named `documentName` (may be null: it is
// then called "(document)" in messages and has no URL), validating when
// `validate`. Returns null when out of memory.
TreeBuilder *treeBuilderCreate(const char *documentName, bool validate) noexcept;

// What to hand the engine: the table, the callbacks' ctx, the options.
const xmlSAXHandler *treeBuilderTable() noexcept;
void *treeBuilderContext(TreeBuilder *builder) noexcept;
EngineOptions treeBuilderOptions(TreeBuilder *builder) noexcept;

// Ends the build with the engine's result: the document, now the caller's,
// or null after a failure (running out of memory while finishing
// included), which is reported on the generic error channel unless the
// parse reported it already. Call once.
xmlDocPtr treeBuilderFinish(TreeBuilder *builder, int result) noexcept;

// Frees the builder and a document it has not handed over. Accepts null.
void treeBuilderFree(TreeBuilder *builder) noexcept;

// The whole build of a file or of text in memory: the document, or null
// after a failure reported on the generic error channel. None of these
// throws.
xmlDocPtr buildFromFile(const char *filename, bool validate) noexcept;
xmlDocPtr buildFromMemory(const char *bytes, std::size_t size, const char *documentName, bool validate) noexcept;

}  // namespace xmllib::xml
