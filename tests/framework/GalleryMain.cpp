/*
 * Saves the gallery picture from the command line, with exit code 2 for a wrong argument count and
 * 1 when rendering or saving fails.
 */
#include "Gallery.h"

#include <QApplication>
#include <cstdio>

// Renders the framework's gallery to a PNG file (docs/gallery.png): framework_gallery <output.png>
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    // Qt reads the platform when QApplication is constructed, so this must come first; a platform
    // already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QImage picture = clientpick::testing::RenderGallery();
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
