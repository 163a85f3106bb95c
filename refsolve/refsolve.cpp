// refsolve: parses URI references and prints them back, or resolves them
// against a base (see run.cpp). The argument count is not consulted: the
// argument vector ends at its first null entry.
#include "refsolve/run.h"

int main(int, char **argv) { return runRefsolve(argv); }
