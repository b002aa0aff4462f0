#pragma once

#include <QObject>

#include <memory>

namespace ufw {

// The preferences window behind the status menu's "Preferences…" item.
class PreferencesWindowController : public QObject {
    Q_OBJECT
public:
    explicit PreferencesWindowController(QObject* parent = nullptr);
    ~PreferencesWindowController() override;

    // Shows the window (creating it on first use) and brings it to the front.
    void showWindow();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace ufw
