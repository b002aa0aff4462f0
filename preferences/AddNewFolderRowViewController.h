#pragma once

#include "RowViewController.h"

class QToolButton;

namespace ufw {

// The single row of an empty folder list: a background and a plus button
// (which emits plusButtonClicked()).
class AddNewFolderRowViewController : public RowViewController {
    Q_OBJECT
public:
    explicit AddNewFolderRowViewController(const QColor& color, QObject* parent = nullptr);
    explicit AddNewFolderRowViewController(QObject* parent = nullptr);

    [[nodiscard]] QToolButton* plusButton() const override { return _plusButton; }

private:
    QToolButton* _plusButton = nullptr;
};

} // namespace ufw
