#pragma once

#include "InMemorySettingsStore.h"
#include "OffscreenApplication.h"
#include "PreferencesWindowController.h"
#include "RowsContainer.h"
#include "SettingsStore.h"

#include <QApplication>

#include <memory>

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

// Runs the main loop until the window's animations have ended (they run from it).
inline bool settle(const PreferencesWindowController& controller)
{
    return processEventsUntil([&controller] { return !controller.isAnimating(); }, 5000);
}

inline bool settle(const RowsContainer& container)
{
    return processEventsUntil([&container] { return !container.isAnimating(); }, 5000);
}

} // namespace ufw::test
