// The shipped German translation is embedded, loads for a German user, and
// reaches every text of the preferences window.
#include "PreferencesTestApplication.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"
#include "TranslationLoader.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTranslator>

#include <map>
#include <memory>

using namespace ufw;

namespace {

// Every text the window shows, by the object that shows it.
std::map<QString, QString> shownTexts(QWidget* window)
{
    std::map<QString, QString> texts;
    for (auto* label : window->findChildren<QLabel*>()) {
        if (!label->objectName().isEmpty() && !label->text().isEmpty()) {
            texts[label->objectName()] = label->text();
        }
    }
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (!button->objectName().isEmpty() && !button->text().isEmpty() && button->text().size() > 1) {
            texts[button->objectName()] = button->text();
        }
    }
    texts[QStringLiteral("windowTitle")] = window->windowTitle();
    return texts;
}

class GermanTranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::preferencesApplication();
        settings = test::freshSettings();
        configHome.emplace("XDG_CONFIG_HOME", config.string());
    }
    void TearDown() override
    {
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        configHome.reset();
    }

    test::TemporaryDirectory config;
    std::shared_ptr<SettingsStore> settings;
    std::optional<test::ScopedEnvironment> configHome;
};

TEST_F(GermanTranslationTest, englishNeedsNoTranslation)
{
    EXPECT_FALSE(installTranslations(test::preferencesApplication(), QLocale(QLocale::English, QLocale::UnitedStates)));
}

TEST_F(GermanTranslationTest, everyTextOfThePreferencesWindowIsGerman)
{
    std::map<QString, QString> english;
    {
        PreferencesWindowController controller;
        english = shownTexts(controller.window());
    }
    ASSERT_TRUE(installTranslations(test::preferencesApplication(), QLocale(QLocale::German, QLocale::Germany)));
    PreferencesWindowController controller;
    const std::map<QString, QString> german = shownTexts(controller.window());
    EXPECT_EQ(controller.window()->locationOfLabel->text(), QStringLiteral("Speicherort entschlüsselter Daten:"));
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Unfogwinder-Einstellungen"));
    ASSERT_FALSE(english.empty());
    for (const auto& [name, text] : english) {
        const auto found = german.find(name);
        ASSERT_NE(found, german.end()) << name.toStdString();
        EXPECT_NE(found->second, text) << name.toStdString() << " is still English: " << text.toStdString();
    }
    // The help sheets too.
    EXPECT_NE(controller.window()->questionButtonUnfogwinderWindow->findChild<QLabel*>()->text().left(20),
        QStringLiteral("Unfogwinder saves de"));
}

} // namespace
