#pragma once

#include <QDialog>
#include <QString>

namespace ufw {

// The about window: name, version, and the libraries the application is built on
// with their licences.
class AboutDialog final : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The text shown (rich text), for tests.
    [[nodiscard]] static QString aboutText();
};

} // namespace ufw
