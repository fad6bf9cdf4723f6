// The application's entry point: data folders first, then the window.

#include "core/app_paths.h"
#include "core/durable_files.h"
#include "core/error_log.h"
#include "core/holidays_file.h"
#include "ui/main_window.h"

#include <QApplication>

#include <exception>
#include <iostream>

int main(int argc, char* argv[]) {
    // Paths and folders exist before anything else runs, so every store can rely on them. A
    // folder that cannot be created ends the start-up, with the reason, before any window opens.
    try {
        const AppPaths& paths = app_paths();
        ensure_user_folders(paths);
        // The demo's folder is its own: nothing of an older install is carried into it.
        if (!demo_data_in_use())
            migrate_legacy_files(paths);
        // The temporary files of a writer that was killed mid-write (this program, an earlier
        // run) are never renamed into place; those whose process is gone are removed.
        for (const auto& removed :
             remove_stale_temporaries({paths.CONFIG_FOLDER, paths.DATA_FOLDER,
                                       paths.DATABASE_FOLDER, paths.DATA_FOLDER / "backups"})) {
            append_error_log("Start-up", "removed the leftover temporary file " + removed.string());
        }
    } catch (const std::exception& error) {
        std::cerr << "Kestrovane Virellan cannot start: the data folder cannot be prepared: "
                  << error.what() << std::endl;
        return 1;
    }

    // Before any store or page asks whether a day is traded.
    load_listed_holidays(app_paths().HOLIDAYS_FILE);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrovane Trading Platform"));
    QApplication::setOrganizationName(QStringLiteral("Kestrovane Technologies"));

    MainWindow window;
    window.show();
    return app.exec();
}
