/*
 * Shows error messages through one process-wide handler that can be replaced, falling back to a
 * critical message box titled with the application's display name.
 */
#include "app/errorbox.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace korvex {
namespace {
// A function-local static, so the handler exists before its first use.
ErrorBoxHandler& handlerSlot() {
    static ErrorBoxHandler handler;
    return handler;
}
} // namespace

void showErrorBox(QWidget* parent, const QString& message) {
    if (const ErrorBoxHandler& handler = handlerSlot()) {
        handler(parent, message);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), message);
}

ErrorBoxHandler setErrorBoxHandler(ErrorBoxHandler handler) {
    return std::exchange(handlerSlot(), std::move(handler));
}

} // namespace korvex
