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
    // A change was asked for while another was still on screen (counted in the file).
    void noteInputDuringAnimation() { ++_inputDuringAnimation; }
    void write(const PreferencesWindow& window, const char* event, const std::vector<RowViewController*>& rows);
    // The same event again with what has changed since (the keyboard focus).
    void refresh(const PreferencesWindow& window, const std::vector<RowViewController*>& rows);

private:
    void rewrite(const PreferencesWindow& window, const std::vector<RowViewController*>& rows);
    QString _path;
    const char* _lastEvent = nullptr;
    int _sequence = 0;
    int _inputDuringAnimation = 0;
};

} // namespace ufw
