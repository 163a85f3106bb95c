// Helpers shared by the tree and validation tests: the generic error
// channel captured, dumps as strings, scratch files, and the check that
// every test leaves no memory of the library behind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <xmllib/globals.h>
#include <xmllib/parser.h>
#include <xmllib/tree.h>

#include "capture.h"
#include "core/memory.h"

namespace treetest {

using errorcapture::captured;
using errorcapture::captureError;

// The dump of `doc` as a string.
inline std::string dump(xmlDocPtr doc) {
    return streamed([&](FILE *f) { xmlDebugDumpDocument(f, doc); });
}

// Every test: the generic channel captured, validation off, and nothing of
// the library left allocated at the end.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        captured().clear();
        saved_ = xmlGenericError;
        xmlGenericError = captureError;
        xmlDoValidityCheckingDefaultValue = 0;
        char tmpl[] = "/tmp/xmllib_tree_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        xmlGenericError = saved_;
        xmlDoValidityCheckingDefaultValue = 0;
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
        xmlCleanupParser();
        xmllib::mem::Usage left = xmllib::mem::total();
        EXPECT_EQ(left.blocks, 0u) << "blocks still held: " << left.blocks << ", bytes " << left.bytes;
    }
    // Writes `text` to a file of the scratch folder; returns its path.
    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    const std::string &errors() const { return captured(); }

    std::string dir_;
    xmlGenericErrorFunc saved_ = nullptr;
};

}  // namespace treetest
