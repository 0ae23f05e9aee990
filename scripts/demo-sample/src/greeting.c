/*
 * Prints a greeting for the fixed name "demo" and exits with status 0.
 */
#include <stdio.h>

#include "greeting.h"

void PrintGreeting(const char* pName) {
    printf("Hello, %s!\n", pName);
}

int main(void) {
    PrintGreeting("demo");
    return 0;
}
