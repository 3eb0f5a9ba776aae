#pragma once
// The log view as screen readers see it: the lines in view through the text interface, and the
// selection in them.

class QAccessibleInterface;
class QObject;
class QString;

namespace korvex {

// For QAccessible::installFactory: the interface of a LogView, nullptr for any other object.
QAccessibleInterface* logViewAccessibleFactory(const QString& className, QObject* object);

} // namespace korvex
