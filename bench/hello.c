/* bench-hello-c and bench-hello-static: the smallest C program, one line
   and exit, linked as the C compiler does by default and linked static. */
#include <stdio.h>

int main(void) {
    puts("Thu 12-Jun-2025 10:00:00");
    return 0;
}
