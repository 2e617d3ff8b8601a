/* A host written in C that knows nothing of Qt: it loads the library, opens the dialog twice,
 * unloads the library, loads it again and opens the dialog once more. After each dialog it prints
 * one line: "dialog N: ShowSearch=R GetID=ID error=TEXT". The library to load is the first argument. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*ShowSearchFunction)(void);
typedef const char* (*TextFunction)(void);

static int loadAndOpen(const char* path, int first, int count)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "c-host: %s\n", dlerror());
        return 0;
    }
    ShowSearchFunction showSearch = (ShowSearchFunction)dlsym(library, "ShowSearch");
    TextFunction getId = (TextFunction)dlsym(library, "GetID");
    TextFunction lastError = (TextFunction)dlsym(library, "GetLastErrorText");
    if (!showSearch || !getId || !lastError) {
        fprintf(stderr, "c-host: an entry point is missing\n");
        return 0;
    }
    printf("loaded: GetID=%s\n", getId());
    fflush(stdout);
    for (int i = 0; i < count; ++i) {
        const int32_t result = showSearch();
        printf("dialog %d: ShowSearch=%d GetID=%s error=%s\n", first + i, (int)result, getId(), lastError());
        fflush(stdout);
    }
    return dlclose(library) == 0;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: c-host LIBRARY\n");
        return 2;
    }
    if (!loadAndOpen(argv[1], 1, 2) || !loadAndOpen(argv[1], 3, 1))
        return 2;
    printf("done\n");
    return 0;
}
