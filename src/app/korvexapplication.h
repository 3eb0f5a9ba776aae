#pragma once

#include <QApplication>

namespace korvex {

// The one place where an exception that escaped an event handler is caught: it is shown in
// the standard error box and the program goes on.
class KorvexApplication final : public QApplication {
    Q_OBJECT
public:
    KorvexApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace korvex
