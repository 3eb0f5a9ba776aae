#pragma once
// The standard error box. Tests replace the handler so that no modal box waits for a click.

#include <QString>

#include <functional>

class QWidget;

namespace korvex {

using ErrorBoxHandler = std::function<void(QWidget* parent, const QString& message)>;

void showErrorBox(QWidget* parent, const QString& message);
// Returns the previous handler; an empty handler restores the message box.
ErrorBoxHandler setErrorBoxHandler(ErrorBoxHandler handler);

} // namespace korvex
