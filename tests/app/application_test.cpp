// An exception that escapes an event handler is shown in the error box and the program goes on.

#include "app/errorbox.h"
#include "app/korvexapplication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

class ThrowingObject final : public QObject {
public:
    int handled = 0;
    // Each User event is counted before the handler throws, so the count shows how many events
    // reached it even though none returns normally. All other events go to QObject.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("boom in a handler");
        }
        return QObject::event(e);
    }
};

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvex::KorvexApplication app(argc, argv);
    QStringList shown;
    // The handler collects each message instead of showing a box, so the test can compare the
    // messages and their count.
    korvex::setErrorBoxHandler([&](QWidget*, const QString& m) { shown << m; });

    ThrowingObject target;
    // Both events are posted before the event loop starts, ahead of the zero-delay timer that
    // quits. The checks then require both to be handled, both to be shown, and the timer to have
    // run.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    bool timerRan = false;
    QTimer::singleShot(0, &app, [&] {
        timerRan = true;
        app.quit();
    });
    app.exec();

    check(target.handled == 2, "both events reached the handler");
    check(shown == QStringList({"boom in a handler", "boom in a handler"}),
          "each exception is shown once with its message");
    check(timerRan, "the event loop went on after the exceptions");
    if (failures == 0)
        std::puts("PASS: exceptions from event handlers are shown and the program goes on");
    // The exit status is what the test runner reads: 0 only when every check passed.
    return failures == 0 ? 0 : 1;
}
