// The large generated document of the tree benchmark: a catalog of
// records mixing attributes, namespaces, short fields, paragraphs with
// inline markup, entity and character references, comments and
// indentation, so that every kind of node is built in realistic numbers.
#pragma once

#include <cstddef>
#include <string>

// Writes about `bytes` bytes of XML to `path`, deterministically. Returns
// false when the file cannot be written.
bool generateDocument(const std::string &path, std::size_t bytes);
