#include "PreferencesWindowController.h"

#include <QMessageBox>

namespace ufw {

struct PreferencesWindowController::Impl {};

PreferencesWindowController::PreferencesWindowController(QObject* parent) : QObject(parent) {}

PreferencesWindowController::~PreferencesWindowController() = default;

void PreferencesWindowController::showWindow()
{
    // Placeholder until the preferences window lands.
    QMessageBox::information(nullptr, tr("Preferences"), tr("Preferences are not available yet."));
}

}  // namespace ufw
