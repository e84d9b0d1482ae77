/* bench-hello-c: the smallest C program, one line and exit. */
#include <stdio.h>

int main(void) {
    puts("Thu 12-Jun-2025 10:00:00");
    return 0;
}
