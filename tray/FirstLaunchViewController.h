#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace ufw {

// Content of the one-time first-launch popup: the label "Unfogwinder is here!".
// Emits mouseEntered() when the pointer enters the view. The view also takes file
// drops, like the icon.
class FirstLaunchViewController final : public QObject {
    Q_OBJECT

public:
    explicit FirstLaunchViewController(const QColor& labelColor, QObject* parent = nullptr);
    ~FirstLaunchViewController() override;

    [[nodiscard]] QWidget* view() const { return _view; }
    [[nodiscard]] QLabel* label() const { return _label; }

signals:
    void mouseEntered();
    // Absolute paths of the dropped local files.
    void filesDropped(const QStringList& paths);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> _view;
    QLabel* _label = nullptr;
};

} // namespace ufw
