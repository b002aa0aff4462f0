#pragma once

#include "FullHeightView.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QToolButton;

namespace ufw {

// The filled background of a row.
class BackgroundBox : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundBox(QWidget* parent = nullptr);
    void setFillColor(const QColor& color);
    [[nodiscard]] const QColor& fillColor() const { return _fillColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fillColor;
};

// The view of a folder-list row: 30 points high when open; its controls keep
// their place from the top while the row opens or closes, and follow its width.
class RowView : public FullHeightView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    explicit RowView(QWidget* parent = nullptr);
    void setHorizontalLayout(std::function<void(int width)> layout);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(int)> _layout;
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

signals:
    void plusButtonClicked();

protected:
    [[nodiscard]] static QToolButton* makeRowButton(
        const QString& text, const QString& accessibleName, QWidget* parent);
    QPointer<RowView> _view;
};

// The platform's control colour.
[[nodiscard]] QColor controlColor();

} // namespace ufw
