#pragma once
// The chat line carries one byte per character, so only Latin-1 characters can be sent.
// The guard takes the others out of the input as they arrive (typed, pasted or dropped) and
// says so the first time, rather than letting them go out as "?".

#include <QString>

namespace korvex {

class Latin1Guard final {
public:
    // The input line's tooltip, and the notice told once (both Latin-1 themselves).
    static const QString& toolTip();
    static const QString& notice();

    struct Result {
        QString text;
        int cursor = 0;
        bool changed = false;
        QString notice; // notice() the first time something is taken out, empty afterwards
    };

    // text and cursor: the input now.
    Result check(const QString& text, int cursor);
    bool told() const { return m_told; }

private:
    bool m_told = false;
};

} // namespace korvex
