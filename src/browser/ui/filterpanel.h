#pragma once
// The filter panel: the fields of FilterSettings as widgets, "Filter List On Update", and the
// "Filter Now" and "Reset Filters" buttons. It holds no rule: the browser reads the settings
// and runs the filter test.

#include "browser/serverfilter.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace korvex {

class FilterPanel final : public QWidget {
    Q_OBJECT
public:
    explicit FilterPanel(QWidget* parent = nullptr);

    FilterSettings settings() const;
    // Shows the settings without reporting them back as edits.
    void setSettings(const FilterSettings& settings);
    bool filterOnUpdate() const;
    // Checks or clears "Filter List On Update" as a click would.
    void setFilterOnUpdate(bool on);

signals:
    // The user changed a filter field.
    void settingsEdited();
    void filterOnUpdateToggled(bool on);
    void filterNowClicked();
    void resetFiltersClicked();

private:
    QCheckBox* m_filterOnUpdate = nullptr;
    QPushButton* m_filterNow = nullptr;
    QPushButton* m_reset = nullptr;
    QCheckBox* m_passworded = nullptr;
    QCheckBox* m_fullServer = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_nameNot = nullptr;
    QComboBox* m_players = nullptr;
    QComboBox* m_gameMode = nullptr;
    QComboBox* m_scoreMode = nullptr;
    QComboBox* m_status = nullptr;
};

} // namespace korvex
