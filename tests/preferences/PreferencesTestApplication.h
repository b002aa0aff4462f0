#pragma once

#include "InMemorySettingsStore.h"
#include "OffscreenApplication.h"
#include "PreferencesWindowController.h"
#include "RowsContainer.h"
#include "ScopedEnvironment.h"
#include "SettingsStore.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>

#include <memory>
#include <optional>

namespace ufw::test {

// The QApplication of this test program.
inline QApplication& preferencesApplication()
{
    return offscreenApplication("ufw_preferences_tests");
}

// A fresh in-memory settings store for the helpers, for one test.
inline std::shared_ptr<SettingsStore> freshSettings()
{
    auto store = std::make_shared<InMemorySettingsStore>();
    setStandardSettings(store);
    return store;
}

// Lays out what changed, up to the windows, as the main loop does before it paints.
// Windows that are not shown get their layouts applied too (Qt leaves them for the show).
inline void layOut()
{
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->layout() != nullptr) {
                window->layout()->activate();
            }
            for (QWidget* child : window->findChildren<QWidget*>()) {
                if (child->layout() != nullptr) {
                    child->layout()->activate();
                }
            }
        }
    }
}

// Runs the main loop until the window's animations have ended (they run from it).
inline bool settle(const PreferencesWindowController& controller)
{
    const bool settled = processEventsUntil([&controller] { return !controller.isAnimating(); }, test::kPatientWaitMs);
    layOut();
    return settled;
}

inline bool settle(const RowsContainer& container)
{
    return processEventsUntil([&container] { return !container.isAnimating(); }, test::kPatientWaitMs);
}

// Fresh settings, an autostart folder of its own and a launcher that exists, for
// one test of the preferences window.
class PreferencesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        preferencesApplication();
        settings = freshSettings();
        configHome.emplace("XDG_CONFIG_HOME", config.string());
        launcherPath.emplace("UNFOGWINDER_LAUNCHER_PATH", "/bin/true");
    }
    void TearDown() override
    {
        configHome.reset();
        launcherPath.reset();
    }

    TemporaryDirectory config;
    std::shared_ptr<SettingsStore> settings;
    std::optional<ScopedEnvironment> configHome;
    std::optional<ScopedEnvironment> launcherPath;
};

} // namespace ufw::test
