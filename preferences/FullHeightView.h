#pragma once

#include <QWidget>

#include <atomic>

namespace ufw {

// A row of a RowsContainer: a view that knows the height it has when fully open.
// Its frame height differs from that only while a row animation runs.
class FullHeightView : public QWidget {
    Q_OBJECT
public:
    explicit FullHeightView(QWidget* parent = nullptr);

    [[nodiscard]] double fullHeight() const { return _fullHeight.load(); }
    void setFullHeight(double fullHeight) { _fullHeight.store(fullHeight); }

private:
    std::atomic<double> _fullHeight { 0.0 };
};

} // namespace ufw
