/*
 * Starts the client: command-line handling, the application object, the number format, the
 * settings location, then the main window and the event loop.
 */
#include "app/commandline.h"
#include "app/korvexapplication.h"
#include "app/mainwindow.h"
#include "app/numberformat.h"
#include "settings/settingspaths.h"

int main(int argc, char** argv) {
    // Runs before the GUI application is made, so --help and --version can exit without a display.
    korvex::handleCommandLine(argc, argv);
    korvex::KorvexApplication app(argc, argv);
    // After the application object, which sets the process locale from the environment.
    korvex::useOneNumberFormat();
    app.setApplicationName(QStringLiteral("Korvex"));
    app.setOrganizationName(QStringLiteral("Korvex"));
    const korvex::SettingsLocation where = korvex::detectSettingsLocation();
    korvex::MainWindow window(korvex::AppPaths{where.iniPath(), where.logDir});
    window.show();
    return app.exec();
}
