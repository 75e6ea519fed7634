/* A fixed piece of work (hashing, copying and sorting a few megabytes) that
 * tools/cross-arm64.sh times natively and under the emulator: the ratio is how much slower
 * the emulated programs run on this machine now, and the tests' time bounds are stretched by
 * it. Prints the work's result so that the compiler keeps it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int compare(const void* a, const void* b) {
    const uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return (x > y) - (x < y);
}

int main(void) {
    enum { count = 1 << 18 };
    uint32_t* values = malloc(count * sizeof *values);
    uint32_t* copy = malloc(count * sizeof *copy);
    if (!values || !copy)
        return 1;
    uint32_t state = 2463534242u, hash = 2166136261u;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < count; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            values[i] = state;
        }
        memcpy(copy, values, count * sizeof *copy);
        qsort(copy, count, sizeof *copy, compare);
        for (int i = 0; i < count; ++i)
            hash = (hash ^ copy[i]) * 16777619u;
    }
    printf("%u\n", hash);
    free(values);
    free(copy);
    return 0;
}
