#include "ImageButton.h"
#include "PreferencesTestApplication.h"
#include "QuestionButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

using namespace ufw;

namespace {

QImage halfOpaqueImage()
{
    // Left half opaque white, right half transparent.
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 4; ++x) {
            image.setPixelColor(x, y, Qt::white);
        }
    }
    return image;
}

void send(QWidget& widget, QEvent::Type type, QPoint position, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), widget.mapToGlobal(QPointF(position)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

struct Step {
    QEvent::Type type;
    QPoint position;
    bool expectedOn;
    bool expectedPressed;
};

TEST(ImageButton, clickTrackingFollowsThePointer)
{
    test::preferencesApplication();
    const QPoint inside(5, 5);
    const QPoint outside(50, 5);
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int clicks;
    } const cases[] = {
        { "press and release inside",
            { { QEvent::MouseButtonPress, inside, false, true }, { QEvent::MouseButtonRelease, inside, true, false } },
            1 },
        { "drag out, back in, release",
            { { QEvent::MouseButtonPress, inside, false, true }, { QEvent::MouseMove, outside, false, false },
                { QEvent::MouseMove, inside, true, true }, { QEvent::MouseButtonRelease, inside, true, false } },
            1 },
        { "drag out and release outside",
            { { QEvent::MouseButtonPress, inside, false, true }, { QEvent::MouseMove, outside, false, false },
                { QEvent::MouseButtonRelease, outside, false, false } },
            0 },
    };
    for (const Case& c : cases) {
        ImageButton button(halfOpaqueImage());
        const QSignalSpy clicks(&button, &ImageButton::clicked);
        for (const Step& step : c.steps) {
            const Qt::MouseButtons held = step.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            send(button, step.type, step.position, held);
            EXPECT_EQ(button.mouseOn(), step.expectedOn) << c.what;
            EXPECT_EQ(button.mousePressed(), step.expectedPressed) << c.what;
        }
        EXPECT_EQ(clicks.count(), c.clicks) << c.what;
    }
}

TEST(ImageButton, hoverLastsUntilThePointerLeaves)
{
    test::preferencesApplication();
    ImageButton button(halfOpaqueImage());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.mouseOn());
    send(button, QEvent::MouseButtonPress, { 5, 5 }, Qt::LeftButton);
    send(button, QEvent::MouseButtonRelease, { 5, 5 }, Qt::NoButton);
    EXPECT_TRUE(button.mouseOn());
    EXPECT_FALSE(button.mousePressed());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.mouseOn());
}

TEST(ImageButton, looksDarkenOnlyTheOpaquePixels)
{
    test::preferencesApplication();
    ImageButton button(halfOpaqueImage());
    struct Case {
        bool press;
        bool hover;
        int expectedGrey; // of an opaque white pixel
    } const cases[] = { { false, false, 255 }, { false, true, 230 }, { true, true, 179 } };
    for (const Case& c : cases) {
        if (c.hover) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&button, &enter);
        }
        if (c.press) {
            send(button, QEvent::MouseButtonPress, { 5, 5 }, Qt::LeftButton);
        }
        const QImage look = button.currentLook();
        EXPECT_NEAR(look.pixelColor(1, 1).red(), c.expectedGrey, 1);
        EXPECT_EQ(look.pixelColor(1, 1).alpha(), 255);
        EXPECT_EQ(look.pixelColor(6, 1).alpha(), 0); // transparent stays transparent
    }
}

TEST(QuestionButton, showsTheQuestionImage)
{
    test::preferencesApplication();
    QuestionButton button;
    ASSERT_FALSE(button.image().isNull());
    EXPECT_EQ(button.image().deviceIndependentSize().toSize(), QSize(16, 16));
    EXPECT_GE(button.sizeHint().width(), 16);
}

TEST(ImageButton, aLargerFontMakesALargerTarget)
{
    test::preferencesApplication();
    ImageButton button(halfOpaqueImage());
    const QSize normal = button.sizeHint();
    QFont large = button.font();
    large.setPointSizeF(large.pointSizeF() * 2.5);
    button.setFont(large);
    EXPECT_GT(button.sizeHint().height(), normal.height() * 2);
    EXPECT_EQ(button.sizeHint().width(), button.sizeHint().height()) << "a square";
}

} // namespace
