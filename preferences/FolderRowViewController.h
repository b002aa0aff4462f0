#pragma once

#include "RowViewController.h"
#include "StringAndBoolean.h"

#include <QIcon>

#include <atomic>
#include <string>

class QLabel;
class QToolButton;

namespace ufw {

// One granted folder in the folder list: its icon, its name (the last path
// component), a minus button that removes it and a plus button that adds a
// folder after it (shown on the last row only). The buttons emit
// minusButtonClicked() and plusButtonClicked().
class FolderRowViewController : public RowViewController {
    Q_OBJECT
public:
    FolderRowViewController(const QColor& darkColor, const QColor& lightColor, QObject* parent = nullptr);
    explicit FolderRowViewController(QObject* parent = nullptr);

    // Shows the folder; a stale entry (boolean NO) shows the "white-document" image.
    void setNewPath(const StringAndBoolean& pathAndFreshness);
    // RowBackgroundDark or RowBackgroundLight (checked).
    void setBackground(unsigned background);

    [[nodiscard]] QToolButton* plusButton() const override { return _plusButton.load(); }
    [[nodiscard]] QToolButton* minusButton() const { return _minusButton; }
    [[nodiscard]] QLabel* imageView() const { return _imageView; }
    [[nodiscard]] QLabel* folderNameLabel() const { return _folderNameLabel; }
    [[nodiscard]] const std::string& path() const { return _path; }
    [[nodiscard]] bool pathIsFresh() const { return _pathIsFresh; }
    // Name of the picture shown as the icon: "folder" (the desktop's icon) or "white-document".
    [[nodiscard]] const QString& iconName() const { return _iconName; }

    // The icon for a folder: the desktop theme's folder icon (or the file icon
    // provider's) for an existing folder; null when there is none.
    [[nodiscard]] static QIcon iconForFile(const std::string& path);

signals:
    void minusButtonClicked();

private:
    QToolButton* _minusButton = nullptr;
    std::atomic<QToolButton*> _plusButton { nullptr };
    QLabel* _imageView = nullptr;
    QLabel* _folderNameLabel = nullptr;
    bool _pathIsFresh = false;
    std::string _path;
    QColor _darkColor;
    QColor _lightColor;
    QString _iconName;
};

} // namespace ufw
