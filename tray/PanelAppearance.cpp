#include "PanelAppearance.h"

#include "SettingsStore.h"

#include <QString>

#include <cmath>
#include <string>

namespace ufw {

namespace {

std::optional<PanelTone> toneNamed(const QString& name)
{
    const QString value = name.trimmed().toLower();
    if (value == QLatin1String("dark")) {
        return PanelTone::Dark;
    }
    if (value == QLatin1String("light")) {
        return PanelTone::Light;
    }
    return std::nullopt;
}

double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

std::optional<PanelTone> forcedPanelTone()
{
    if (const auto stored = standardSettings().object(kPanelAppearanceUserDefault)) {
        if (const auto* text = stored->get<std::string>()) {
            if (const auto tone = toneNamed(QString::fromStdString(*text))) {
                return tone;
            }
        }
    }
    return toneNamed(qEnvironmentVariable("UNFOGWINDER_PANEL_THEME"));
}

PanelTone toneOfBackground(const QColor& background)
{
    const QColor rgb = background.toRgb();
    const double luminance = 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    // Black and white text have equal contrast against luminance 0.179.
    return luminance < 0.179 ? PanelTone::Dark : PanelTone::Light;
}

QColor iconColourFor(PanelTone tone)
{
    return tone == PanelTone::Dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x20, 0x20, 0x20);
}

} // namespace ufw
