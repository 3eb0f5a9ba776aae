#pragma once
// The parts of one channel tab in the tab row: the button that shows the caption and marks,
// and the control that leaves the channel.

#include "channels/channelmarks.h"

#include <QString>
#include <QToolButton>
#include <QWidget>

class QAccessibleInterface;

namespace korvex {

// Buttons take '&' as a mnemonic; a tab shows the channel name as the server sent it.
QString buttonText(const QString& text);

// A tab drawn as a button. Screen readers see it as a page tab named by its whole caption and
// described by its marks ("3 unread, 1 mention").
class ChannelTabButton final : public QToolButton {
    Q_OBJECT
public:
    explicit ChannelTabButton(QWidget* parent);
    const QString& caption() const { return m_caption; }
    const ChannelMarks& marks() const { return m_marks; }

    void setCaption(const QString& caption);
    // Kept at once (screen readers read it), drawn and announced at the next applyLook(): a
    // flood changes the marks with every line, a screen reader hears of it once a turn.
    void setMarks(const ChannelMarks& marks);
    bool lookPending() const { return m_lookPending; }
    void applyLook();

    // The whole name and the marks, made when asked for.
    QString toolTipText() const;

protected:
    bool event(QEvent* event) override;

private:
    QString m_caption;
    QString m_elided; // the caption as shown, '&' doubled
    ChannelMarks m_marks;
    bool m_lookPending = false;
    bool m_bold = false;
    bool m_mentioned = false;
};

// The close control of a tab, drawn as the style draws a tab's close button. Not a button
// class of its own, so that the row's buttons are its tabs; it is no focus stop either: the
// keyboard leaves a channel through the tab's context menu.
class LeaveTabControl final : public QWidget {
    Q_OBJECT
public:
    explicit LeaveTabControl(QWidget* parent);
    QSize sizeHint() const override;
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

// One tab: its button and, when the channel can be left, the close control beside it.
class ChannelTab final : public QWidget {
public:
    ChannelTab(const QString& caption, QWidget* parent);
    ChannelTabButton* button() const { return m_button; }
    LeaveTabControl* leave() const { return m_leave; }
    bool leavable() const { return !m_leave->isHidden(); }
    void setLeavable(bool leavable) { m_leave->setVisible(leavable); }
    void setCaption(const QString& caption);

private:
    ChannelTabButton* m_button;
    LeaveTabControl* m_leave;
};

// For QAccessible::installFactory: the interfaces of a tab's button and leave control, nullptr
// for any other object.
QAccessibleInterface* channelTabAccessibleFactory(const QString& className, QObject* object);

} // namespace korvex
