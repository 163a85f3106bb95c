// refsolve started with an empty argument vector. Linux hands a program
// started that way a vector of one empty string, so the case is run here
// by calling the program's work directly with a vector holding only its
// terminating null: it must print the usage line with "(null)" for the
// name and read no entry past that null (AddressSanitizer sees any read of
// the one-entry array beyond it).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "refsolve/run.h"

TEST(refsolveArgv, EmptyVectorPrintsUsageWithPlaceholder) {
    char *argv[1] = {nullptr};
    testing::internal::CaptureStdout();
    int rc = runRefsolve(argv);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage: (null) [-base URI] URI ...\n");
    EXPECT_EQ(rc, 0);
}
