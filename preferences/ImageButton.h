#pragma once

#include <QImage>
#include <QWidget>

namespace ufw {

// A button that is only an image: darkened a little while the pointer is over
// it, more while it is pressed. A press that is released inside the button
// emits clicked(); a press dragged out and released outside emits nothing.
// With the keyboard focus, Space, Return and Enter click it.
class ImageButton : public QWidget {
    Q_OBJECT
public:
    // The image is drawn into the whole button, which is a square at least as
    // large as the image and as a line of the button's font.
    explicit ImageButton(QImage image, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    // The side of the button for an image of `imageSide` points and `font`.
    [[nodiscard]] static int sideFor(int imageSide, const QFont& font);

    [[nodiscard]] bool mouseOn() const { return _mouseOn; }
    [[nodiscard]] bool mousePressed() const { return _mousePressed; }
    [[nodiscard]] const QImage& image() const { return _image; }

    // The image with its opaque pixels darkened by black at `alpha` drawn atop
    // (0.1: the hover look, 0.3: the pressed look).
    [[nodiscard]] static QImage darkenedLook(const QImage& image, double alpha);
    // The image that is drawn now.
    [[nodiscard]] QImage currentLook() const;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTrackingArea();
    [[nodiscard]] bool isInsideTrackingArea(const QPointF& position) const;

    QImage _image;
    QRect _trackingArea;
    bool _mouseOn = false;
    bool _mousePressed = false;
    // A press went down on the button and the button is still held.
    bool _tracking = false;
};

} // namespace ufw
