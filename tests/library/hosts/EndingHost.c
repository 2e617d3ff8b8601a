/* A host written in C for the tests of how a host ends: it loads the library, prints "showing",
 * opens the dialog once and prints "dialog: ShowSearch=R GetID=ID error=TEXT". Then, by its second
 * argument, it waits for a signal ("idle"), or unloads the library and returns 0 ("exit"). With
 * "numbers" it prints a line "numbers: AMOUNT STRTOD" before the dialog and after it, from printf
 * and strtod in whatever locale the process has: the host itself never calls setlocale. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int32_t (*ShowSearchFunction)(void);
typedef const char* (*TextFunction)(void);

static void printNumbers(void)
{
    printf("numbers: %.2f %g\n", 1234.5, strtod("1.5", NULL));
    fflush(stdout);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: ending-host LIBRARY idle|exit|numbers\n");
        return 2;
    }
    const char* mode = argv[2];
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "ending-host: %s\n", dlerror());
        return 2;
    }
    ShowSearchFunction showSearch = (ShowSearchFunction)dlsym(library, "ShowSearch");
    TextFunction getId = (TextFunction)dlsym(library, "GetID");
    TextFunction lastError = (TextFunction)dlsym(library, "GetLastErrorText");
    if (!showSearch || !getId || !lastError) {
        fprintf(stderr, "ending-host: an entry point is missing\n");
        return 2;
    }
    if (strcmp(mode, "numbers") == 0)
        printNumbers();
    printf("showing\n");
    fflush(stdout);
    const int32_t result = showSearch();
    printf("dialog: ShowSearch=%d GetID=%s error=%s\n", (int)result, getId(), lastError());
    fflush(stdout);
    if (strcmp(mode, "numbers") == 0)
        printNumbers();
    if (strcmp(mode, "idle") == 0) {
        printf("idle\n");
        fflush(stdout);
        for (;;)
            pause();
    }
    return dlclose(library) == 0 ? 0 : 2;
}
