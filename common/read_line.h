// What the programs share: reading a line of any length.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads one line of `input`, line feed included, into `str` (of `size`
// bytes) or, when it does not fit there, into a block from malloc stored
// in *grown (the caller frees it). Returns the line, or null at end of
// input or on a read error with nothing read. A byte after the last one
// read marks whether fgets filled the whole room: it is overwritten by the
// terminating NUL only then, whatever bytes the line holds.
inline char *readLine(char *str, int size, FILE *input, char **grown) {
    *grown = NULL;
    str[size - 1] = 1;
    if (fgets(str, size, input) == NULL) return NULL;
    if (str[size - 1] != '\0' || str[size - 2] == '\n') return str;

    // The line is longer than the buffer: read the rest into a growing block.
    size_t used = (size_t)size - 1;
    size_t room = (size_t)size * 4;
    char *line = (char *)malloc(room);
    if (line == NULL) return str;
    memcpy(line, str, used);
    line[used] = '\0';
    for (;;) {
        size_t chunk = room - used;
        if (chunk > 0x40000000) chunk = 0x40000000;
        line[used + chunk - 1] = 1;
        if (fgets(line + used, (int)chunk, input) == NULL) {
            line[used] = '\0';
            break;
        }
        if (line[used + chunk - 1] != '\0' || line[used + chunk - 2] == '\n') break;
        used += chunk - 1;
        if (room - used < 2) {
            char *bigger = (char *)realloc(line, room * 2);
            if (bigger == NULL) break;
            line = bigger;
            room *= 2;
        }
    }
    *grown = line;
    return line;
}
