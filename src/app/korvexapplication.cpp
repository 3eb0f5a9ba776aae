/*
 * Routes every event through a try block, so an exception that escapes a handler becomes an error
 * box over the active window.
 */
#include "app/korvexapplication.h"

#include "app/errorbox.h"

#include <exception>

namespace korvex {

KorvexApplication::KorvexApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KorvexApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorBox(activeWindow(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showErrorBox(activeWindow(), QStringLiteral("Unknown error"));
    }
    // Reached only after a caught exception; the event then counts as not handled.
    return false;
}

} // namespace korvex
