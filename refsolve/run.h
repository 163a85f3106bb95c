// The whole of refsolve, callable from a test: main hands it the program's
// argument vector.
#pragma once

// Runs refsolve on `argv`, which ends at its first null entry (argv[0], the
// program's name, may itself be that null); prints on standard output, reads
// standard input when no reference argument is given, and returns the exit
// status, which is always 0.
int runRefsolve(char **argv);
