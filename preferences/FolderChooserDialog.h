#pragma once

#include <QFileDialog>

namespace ufw {

// The folder chooser of the preferences window: one folder, no files, hidden
// items not shown; items the FolderChooserRules refuse are shown disabled, and
// confirming a folder they do not accept keeps the chooser open without a message.
class FolderChooserDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit FolderChooserDialog(QWidget* parent);

    // panel:shouldEnableURL: and panel:validateURL:error: of the rules.
    [[nodiscard]] static bool shouldEnablePath(const QString& path);
    [[nodiscard]] static bool validatePath(const QString& path);

public slots:
    void accept() override;
};

} // namespace ufw
