// A view that opens and closes to its content: the height animated between 0
// and the content's size hint, a change taken over from the height reached,
// the content cut off at the bottom rather than squeezed.
#include "CollapsibleView.h"
#include "PreferencesTestApplication.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace ufw;

namespace {

struct Fixture {
    Fixture()
    {
        test::preferencesApplication();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setSizeConstraint(QLayout::SetFixedSize);
        view = new CollapsibleView(window.get());
        auto* content = new QWidget(view);
        auto* contentLayout = new QVBoxLayout(content);
        box = new QCheckBox(QStringLiteral("Move it to the Trash"), content);
        box->setFixedHeight(40);
        contentLayout->addWidget(box);
        view->setContent(content);
        layout->addWidget(view);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::kPatientWaitMs));
    }
    // The running change at `fraction` of its time, laid out.
    [[nodiscard]] int heightAt(double fraction) const
    {
        auto* animation = view->findChild<QPropertyAnimation*>();
        EXPECT_NE(animation, nullptr);
        if (animation == nullptr) {
            return -1;
        }
        animation->pause();
        animation->setCurrentTime(static_cast<int>(fraction * animation->totalDuration()));
        test::layOut();
        return view->height();
    }
    std::unique_ptr<QWidget> window;
    CollapsibleView* view = nullptr;
    QCheckBox* box = nullptr;
};

TEST(CollapsibleView, opensToItsContentAndClosesToNothing)
{
    Fixture f;
    const int full = f.view->fullHeight();
    ASSERT_GE(full, 40);
    const int boxTop = f.box->mapTo(f.view, QPoint(0, 0)).y();
    f.view->setOpen(false, false);
    test::layOut();
    EXPECT_TRUE(f.view->isHidden()) << "closed, its controls leave the Tab chain";
    f.view->setOpen(true, true);
    EXPECT_TRUE(f.view->isAnimating());
    EXPECT_FALSE(f.view->isHidden()) << "its controls take keys from the start";
    EXPECT_NEAR(f.heightAt(0.5), full / 2, 1);
    EXPECT_EQ(f.box->height(), 40) << "cut off at the bottom, not squeezed";
    EXPECT_EQ(f.box->mapTo(f.view, QPoint(0, 0)).y(), boxTop) << "in its place from the top";
    f.view->finishAnimation();
    test::layOut();
    EXPECT_FALSE(f.view->isAnimating());
    EXPECT_EQ(f.view->height(), full);
    EXPECT_EQ(f.view->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(CollapsibleView, aChangeDuringAnotherTakesOverFromTheHeightReached)
{
    Fixture f;
    f.view->setOpen(false, false);
    f.view->setOpen(true, true);
    const int reached = f.heightAt(0.5);
    int settled = 0;
    QObject::connect(f.view, &CollapsibleView::settled, [&settled] { ++settled; });
    f.view->setOpen(false, true);
    EXPECT_FALSE(f.view->isOpen());
    EXPECT_EQ(f.heightAt(0.0), reached) << "no jump back to the full height";
    EXPECT_LT(f.heightAt(0.5), reached);
    f.view->finishAnimation();
    EXPECT_FALSE(f.view->isAnimating());
    EXPECT_EQ(settled, 1) << "the change taken over never reports its end";
    EXPECT_TRUE(f.view->isHidden());
}

TEST(CollapsibleView, aWindowNotOnScreenTakesTheChangeAtOnce)
{
    Fixture f;
    f.window->hide();
    f.view->setOpen(false, true);
    EXPECT_FALSE(f.view->isAnimating());
    EXPECT_TRUE(f.view->isHidden());
    f.view->setOpen(true, true);
    EXPECT_FALSE(f.view->isAnimating());
    EXPECT_FALSE(f.view->isHidden());
}

} // namespace
