// A console host: its Qt application object is a QCoreApplication, which cannot show windows. It
// loads the library, calls ShowSearch once and prints "ShowSearch=R error=TEXT".
#include <cstdint>
#include <cstdio>

#include <QCoreApplication>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: core-app-host LIBRARY\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "core-app-host: %s\n", dlerror());
        return 2;
    }
    auto showSearch = reinterpret_cast<std::int32_t (*)()>(dlsym(library, "ShowSearch"));
    auto lastError = reinterpret_cast<const char* (*)()>(dlsym(library, "GetLastErrorText"));
    if (!showSearch || !lastError)
        return 2;
    const std::int32_t result = showSearch();
    std::printf("ShowSearch=%d error=%s\n", static_cast<int>(result), lastError());
    dlclose(library);
    return 0;
}
