#pragma once

#include <QFileDialog>

class QLabel;

namespace ufw {

// The folder chooser of the preferences window: one folder, no files, hidden
// items not shown, opened in the home folder. Items the FolderChooserRules
// refuse are shown disabled, and a note under the list says why; confirming a
// folder they do not accept (a typed path too) keeps the chooser open and says
// why in that note.
class FolderChooserDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit FolderChooserDialog(QWidget* parent);

    // panel:shouldEnableURL: and panel:validateURL:error: of the rules.
    [[nodiscard]] static bool shouldEnablePath(const QString& path);
    [[nodiscard]] static bool validatePath(const QString& path);

    // The note under the list: why some folders are greyed out, or why the
    // folder just confirmed was refused.
    [[nodiscard]] QLabel* noteLabel() const { return _noteLabel; }
    [[nodiscard]] bool showsRefusal() const { return _showsRefusal; }

public slots:
    void accept() override;

private:
    void showExplanation();
    void showRefusal(const QString& path, bool systemFolder);

    QLabel* _noteLabel = nullptr;
    bool _showsRefusal = false;
};

} // namespace ufw
