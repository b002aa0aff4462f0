// The password popup and the first-launch popup grow with their font and their
// texts: at 1.6 times the font, in English and in German, no text is cut off.
#include "DecryptViewController.h"
#include "FirstLaunchViewController.h"
#include "GuiTestApplication.h"
#include "TranslationLoader.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>

namespace ufw {
namespace {

class PopupsLargeFont : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        test::guiApplication();
        defaultFont = QApplication::font();
        if (std::string(GetParam()) == "de") {
            ASSERT_TRUE(installTranslations(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Germany)));
        }
        QFont large = defaultFont;
        if (large.pointSizeF() > 0) {
            large.setPointSizeF(large.pointSizeF() * 1.6);
        } else {
            large.setPixelSize(static_cast<int>(large.pixelSize() * 1.6));
        }
        QApplication::setFont(large);
    }
    void TearDown() override
    {
        QApplication::setFont(defaultFont);
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    static void expectNothingClipped(QWidget* view, const char* popup)
    {
        view->adjustSize();
        view->show();
        int checked = 0;
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QPushButton*>(widget) != nullptr
                || qobject_cast<QLineEdit*>(widget) != nullptr;
            if (!text || !widget->isVisibleTo(view)) {
                continue;
            }
            ++checked;
            const QSize hint = widget->sizeHint();
            EXPECT_LE(hint.width(), widget->width()) << popup << ": " << widget->objectName().toStdString();
            EXPECT_LE(hint.height(), widget->height()) << popup << ": " << widget->objectName().toStdString();
            const QRect inView(widget->mapTo(view, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(view->rect().contains(inView)) << popup << ": " << widget->objectName().toStdString();
        }
        EXPECT_GT(checked, 0) << popup;
        view->hide();
    }

    QFont defaultFont;
};

TEST_P(PopupsLargeFont, thePasswordPopupShowsEveryText)
{
    DecryptViewController controller;
    expectNothingClipped(controller.view(), "password popup");
}

TEST_P(PopupsLargeFont, theFirstLaunchPopupShowsItsText)
{
    FirstLaunchViewController controller(Qt::white);
    expectNothingClipped(controller.view(), "first-launch popup");
}

TEST(PopupsDefaultFont, thePasswordPopupKeepsItsWidth)
{
    test::guiApplication();
    DecryptViewController controller;
    EXPECT_EQ(controller.view()->width(), 280);
}

INSTANTIATE_TEST_SUITE_P(Languages, PopupsLargeFont, ::testing::Values("en", "de"));

} // namespace
} // namespace ufw
