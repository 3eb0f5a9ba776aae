#pragma once
// A visible focus mark for every control: a frame in the highlight colour around the widget
// that has the keyboard focus, in whichever window it is. Styles mark focus unevenly (a list,
// a tool button or a custom view may show none at all), so one overlay per window draws it.

#include <QPointer>
#include <QWidget>

#include <vector>

namespace korvex {

class FocusRing final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 2;

    // From now on every window gets its ring when one of its widgets takes the focus.
    // Once per process; later calls do nothing.
    static void followApplicationFocus();
    // The ring of a window, nullptr while none of its widgets has had the focus.
    static FocusRing* ringOf(const QWidget* window);

    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusRing(QWidget* window);
    void follow(QWidget* target);
    void place();

    QPointer<QWidget> m_target;
    std::vector<QPointer<QWidget>> m_watched; // the target and its parents up to the window
};

} // namespace korvex
