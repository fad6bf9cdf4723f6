// The application's entry point: data folders first, then the window.

#include "core/app_paths.h"
#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Paths and folders exist before anything else runs, so every store can rely on them. A
    // folder that cannot be created ends the start-up with the platform's report.
    const AppPaths& paths = app_paths();
    ensure_user_folders(paths);
    migrate_legacy_files(paths);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrovane Trading Platform"));
    QApplication::setOrganizationName(QStringLiteral("Kestrovane Technologies"));

    MainWindow window;
    window.show();
    return app.exec();
}
