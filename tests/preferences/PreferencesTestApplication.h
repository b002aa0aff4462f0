#pragma once

#include "InMemorySettingsStore.h"
#include "OffscreenApplication.h"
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

} // namespace ufw::test
