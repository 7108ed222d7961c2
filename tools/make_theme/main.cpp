// make_theme OUTDIR [--sheet sheet.png]
//
// Draws the program's theme pictures and writes them with the theme's
// numbers as OUTDIR/theme.manifest (+ OUTDIR/theme/*.bmp), and the pictures
// of the help documents as OUTDIR/help_pictures.manifest
// (+ OUTDIR/help_pictures/*.bmp). Runs without a display. The output is the
// same, byte for byte, on every run.
#include "kit.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace {

// Build logs stay quiet: the notice about a missing runtime folder is
// expected in a build without a session; everything else is printed.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths:"))) return;
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    std::fprintf(stderr, "make_theme: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], "--", 2) == 0) {
        std::fprintf(stderr, "usage: make_theme OUTDIR [--sheet sheet.png]\n");
        return 2;
    }
    const std::string outdir = argv[1];
    std::string sheet;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) sheet = argv[++i];
        else {
            std::fprintf(stderr, "make_theme: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    qInstallMessageHandler(QuietMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixed font rendering: no user font configuration changes the pictures.
    qputenv("QT_FONT_DPI", "96");
    QGuiApplication app(argc, argv);

    mt::Output theme(outdir, "theme.manifest", "theme", "");
    mt::MakeFrames(theme);
    mt::MakeButtons(theme);
    mt::MakeCheckBoxes(theme);
    mt::MakeSliders(theme);
    mt::MakePictureButtons(theme);
    mt::MakeDecorations(theme);
    mt::MakeCombos(theme);
    mt::MakeScreens(theme);
    mt::MakeStartScreen(theme);

    mt::Output help(outdir, "help_pictures.manifest", "help_pictures", "Pictures:");
    mt::MakeHelpPictures(help);

    auto missing = mt::MissingThemeKeys(theme);
    for (auto& k : mt::MissingHelpKeys(help)) missing.push_back(k);
    if (!missing.empty()) {
        for (const auto& k : missing) std::fprintf(stderr, "make_theme: missing key %s\n", k.c_str());
        return 1;
    }
    std::string error;
    if (!theme.Write(&error) || !help.Write(&error)) {
        std::fprintf(stderr, "make_theme: %s\n", error.c_str());
        return 1;
    }
    if (!sheet.empty() && !mt::WriteContactSheets({&theme, &help}, sheet, &error)) {
        std::fprintf(stderr, "make_theme: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
