// Memory accounting and the generic error channel.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include <xmllib/globals.h>

#include "capture.h"
#include "core/error.h"
#include "core/memory.h"

namespace {

using namespace xmllib;

// The expectation holds only while the whole process has no counted block, so anything run earlier
// must have released what it took. The assertion stops the test there, as the empty report would
// otherwise fail for an unrelated reason.
TEST(Memory, ReportIsSilentWhenNothingIsHeld) {
    ASSERT_EQ(mem::total().blocks, 0u);
    EXPECT_EQ(captureStderr([] { xmlMemoryDump(); }), "");
}

TEST(Memory, ReportNamesWhatIsHeldByKind) {
    void *a = mem::allocate(100, mem::Kind::Tree);
    void *b = mem::allocate(28, mem::Kind::Tree);
    // The copy counts 4 bytes, the three letters and the terminating NUL, which with 100 + 28 for
    // the tree gives the 132 in the report.
    char *s = mem::duplicate("abc", mem::Kind::String);
    std::string report = captureStderr([] { xmlMemoryDump(); });
    EXPECT_EQ(report, "xmllib: memory still held: 3 blocks, 132 bytes (tree: 2 blocks, 128 bytes; string: 1 blocks, 4 bytes)\n");
    mem::release(a);
    mem::release(b);
    // A block from mem::duplicate goes back through the public xmlFree, and the silent report
    // below proves that this path lowers the same counts.
    xmlFree(s);
    EXPECT_EQ(captureStderr([] { xmlMemoryDump(); }), "");
}

TEST(Memory, ReallocateKeepsCountsTrue) {
    void *p = mem::allocate(10, mem::Kind::Parser);
    p = mem::reallocate(p, 1000, mem::Kind::Parser);
    // The new size replaces the old one: 1000 bytes in one block, not 1010 in two.
    EXPECT_EQ(mem::usage(mem::Kind::Parser).bytes, 1000u);
    EXPECT_EQ(mem::usage(mem::Kind::Parser).blocks, 1u);
    mem::release(p);
    // Null with size 0 still yields a real block, which has to be released like the others.
    void *empty = mem::reallocate(nullptr, 0, mem::Kind::Parser);
    EXPECT_NE(empty, nullptr);
    mem::release(empty);
    mem::release(nullptr);
    // Both requests must fail with null, the second because its product does not fit in size_t,
    // and neither may leave a block counted.
    EXPECT_EQ(mem::allocate(SIZE_MAX, mem::Kind::Other), nullptr);
    EXPECT_EQ(mem::allocateZeroed(SIZE_MAX / 2, 4, mem::Kind::Other), nullptr);
    EXPECT_EQ(mem::total().blocks, 0u);
}

std::string channel;
void recordChannel(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    char buf[256];
    vsnprintf(buf, sizeof buf, msg, args);
    va_end(args);
    // Each call adds its own context prefix, so the single "ctx:" expected below also shows that
    // the message arrived in one call.
    channel += (ctx ? std::string(static_cast<const char *>(ctx)) + ":" : "") + buf;
}

TEST(GenericError, DefaultsToStandardErrorAndCanBeReplaced) {
    EXPECT_EQ(captureStderr([] { xmlGenericError(xmlGenericErrorContext, "Cannot read file %s\n", "x"); }),
              "Cannot read file x\n");
    xmlGenericErrorFunc saved = xmlGenericError;
    xmlGenericError = recordChannel;
    xmlGenericErrorContext = const_cast<char *>("ctx");
    // Text of a document never acts as a format.
    genericError("%s:%d: %s\n", "f.xml", 3, "100%s");
    // The handler and its context are process-wide; left in place, later messages would land in
    // channel instead of on standard error.
    xmlGenericError = saved;
    xmlGenericErrorContext = nullptr;
    EXPECT_EQ(channel, "ctx:f.xml:3: 100%s\n");
}

}  // namespace
