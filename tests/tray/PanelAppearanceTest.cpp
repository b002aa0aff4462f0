#include "PanelAppearance.h"

#include "InMemorySettingsStore.h"
#include "SettingsStore.h"

#include <QColor>

#include <gtest/gtest.h>

#include <memory>

namespace ufw {
namespace {

TEST(PanelAppearance, theToneOfABackgroundFollowsItsLuminance)
{
    struct Row {
        QColor background;
        PanelTone tone;
    };
    const Row rows[] = {
        { QColor(0x30, 0x30, 0x30), PanelTone::Dark },
        { QColor(0x00, 0x00, 0x00), PanelTone::Dark },
        { QColor(0x2b, 0x3a, 0x67), PanelTone::Dark },
        { QColor(0x75, 0x75, 0x75), PanelTone::Dark },
        { QColor(0x80, 0x80, 0x80), PanelTone::Light },
        { QColor(0xdc, 0xda, 0xd5), PanelTone::Light },
        { QColor(0xff, 0xff, 0xff), PanelTone::Light },
        { QColor(0xff, 0xd7, 0x00), PanelTone::Light },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(toneOfBackground(row.background), row.tone) << row.background.name().toStdString();
    }
    EXPECT_GT(iconColourFor(PanelTone::Dark).lightness(), 200);
    EXPECT_LT(iconColourFor(PanelTone::Light).lightness(), 60);
}

TEST(PanelAppearance, thePreferencePinsTheToneBeforeTheEnvironment)
{
    setStandardSettings(std::make_shared<InMemorySettingsStore>());
    qunsetenv("UNFOGWINDER_PANEL_THEME");
    EXPECT_FALSE(forcedPanelTone().has_value());
    qputenv("UNFOGWINDER_PANEL_THEME", "dark");
    EXPECT_EQ(forcedPanelTone(), PanelTone::Dark);
    standardSettings().setObject(kPanelAppearanceUserDefault, SettingsValue(std::string("light")));
    EXPECT_EQ(forcedPanelTone(), PanelTone::Light);
    standardSettings().setObject(kPanelAppearanceUserDefault, SettingsValue(std::string(" Dark ")));
    EXPECT_EQ(forcedPanelTone(), PanelTone::Dark);
    standardSettings().setObject(kPanelAppearanceUserDefault, SettingsValue(std::string("automatic")));
    EXPECT_EQ(forcedPanelTone(), PanelTone::Dark) << "automatic leaves it to the environment";
    qunsetenv("UNFOGWINDER_PANEL_THEME");
    EXPECT_FALSE(forcedPanelTone().has_value());
    standardSettings().setObject(kPanelAppearanceUserDefault, SettingsValue(true));
    EXPECT_FALSE(forcedPanelTone().has_value()) << "a value of another type reads as automatic";
    setStandardSettings(std::make_shared<InMemorySettingsStore>());
}

} // namespace
} // namespace ufw
