#pragma once

#include "InMemorySettingsStore.h"
#include "SettingsStore.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace ufw::test {

// One QApplication for the widget tests of this executable, on the offscreen
// platform unless the caller chose another (no display needed).
inline QApplication& preferencesApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "ufw_preferences_tests";
    static char* argv[] = { name, nullptr };
    static auto* application = new QApplication(argc, argv); // lives until the process ends
    return *application;
}

// A fresh in-memory settings store for the helpers, for one test.
inline std::shared_ptr<SettingsStore> freshSettings()
{
    auto store = std::make_shared<InMemorySettingsStore>();
    setStandardSettings(store);
    return store;
}

} // namespace ufw::test
