/* The ending host as a GTK program: a GTK window of its own and GTK's main loop, from which it opens
 * the dialog; then, as the C ending host, it waits in GTK's loop for a signal ("idle"), or leaves the
 * loop, unloads the library and returns 0 ("exit"). Its lines are the C ending host's. */
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*ShowSearchFunction)(void);
typedef const char* (*TextFunction)(void);

static void* library;
static const char* mode;

static gboolean openDialog(gpointer unused)
{
    (void)unused;
    ShowSearchFunction showSearch = (ShowSearchFunction)dlsym(library, "ShowSearch");
    TextFunction getId = (TextFunction)dlsym(library, "GetID");
    TextFunction lastError = (TextFunction)dlsym(library, "GetLastErrorText");
    if (!showSearch || !getId || !lastError) {
        fprintf(stderr, "gtk-ending-host: an entry point is missing\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    printf("showing\n");
    fflush(stdout);
    const int32_t result = showSearch();
    printf("dialog: ShowSearch=%d GetID=%s error=%s\n", (int)result, getId(), lastError());
    fflush(stdout);
    if (strcmp(mode, "idle") == 0) {
        printf("idle\n");
        fflush(stdout);
    } else {
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: gtk-ending-host LIBRARY idle|exit\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "gtk-ending-host: no display\n");
        return 2;
    }
    mode = argv[2];
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "gtk-ending-host: %s\n", dlerror());
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk-ending-host");
    gtk_widget_show_all(window);
    g_idle_add(openDialog, NULL);
    gtk_main();
    gtk_widget_destroy(window);
    return dlclose(library) == 0 ? 0 : 2;
}
