#pragma once

#include "CollapsibleView.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class QHBoxLayout;
class QToolButton;

namespace ufw {

// The filled background of a row, which also holds the row's controls.
class BackgroundBox : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundBox(QWidget* parent = nullptr);
    void setFillColor(const QColor& color);
    [[nodiscard]] QColor fillColor() const;
};

// The view of a folder-list row: at least 30 pixels high, taller when its
// controls need it (a larger font); it opens and closes from the top.
class RowView : public CollapsibleView {
    Q_OBJECT
public:
    static constexpr int kMinimumRowHeight = 30;
    explicit RowView(QWidget* parent = nullptr);
    [[nodiscard]] BackgroundBox* backgroundBox() const { return _backgroundBox; }
    // The row's controls from left to right.
    [[nodiscard]] QHBoxLayout* controls() const { return _controls; }

private:
    BackgroundBox* _backgroundBox = nullptr;
    QHBoxLayout* _controls = nullptr;
};

// What the rows of the folder list have in common: a view, owned by the
// controller, that the rows container shows while the controller lives, and a
// plus button that asks for a folder to be added after the row.
class RowViewController : public QObject {
    Q_OBJECT
public:
    explicit RowViewController(QObject* parent = nullptr);
    ~RowViewController() override;

    [[nodiscard]] RowView* view() const { return _view; }
    [[nodiscard]] BackgroundBox* backgroundBox() const { return _view->backgroundBox(); }
    [[nodiscard]] virtual QToolButton* plusButton() const = 0;

signals:
    void plusButtonClicked();

protected:
    // A square text button that grows with the font (at least 22 pixels).
    [[nodiscard]] static QToolButton* makeRowButton(
        const QString& text, const QString& accessibleName, QWidget* parent);
    QPointer<RowView> _view;
};

// The platform's control colour.
[[nodiscard]] QColor controlColor();

} // namespace ufw
