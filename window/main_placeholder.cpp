/*
 * Prints one fixed line to standard output and reports success.
 */
#include <cstdio>

int main() {
    std::puts("Quorvel: the window is not built yet.");
    return 0;
}
