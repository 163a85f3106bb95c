// Runs a program with an empty argument vector (argc 0, no argv[0]).
#include <unistd.h>

#include <cstdio>

extern char **environ;

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: noargv PROGRAM\n");
        return 2;
    }
    char *empty[] = {nullptr};
    execve(argv[1], empty, environ);
    std::perror("execve");
    return 127;
}
