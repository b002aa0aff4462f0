#pragma once

#include <QString>

#include <vector>

namespace ufw {

class PreferencesWindow;
class RowViewController;

// For scripted tests of the window under a bare X server: when
// UNFOGWINDER_TEST_PREFERENCES_STATE names a file, every change of the window
// rewrites it with one line per control ("name visible checked x y width
// height", screen coordinates) and one per folder row, so that a script knows
// where to click. Does nothing otherwise.
class PreferencesStateDump {
public:
    PreferencesStateDump();
    [[nodiscard]] bool isEnabled() const { return !_path.isEmpty(); }
    void write(const PreferencesWindow& window, const char* event, const std::vector<RowViewController*>& rows);

private:
    QString _path;
    int _sequence = 0;
};

} // namespace ufw
