// Test helper: performs a real XDND drag of files, the way a file manager would.
// It shows a small window at the given position; a mouse press on it starts a
// QDrag carrying the files' URLs, which then follows the pointer (moved by
// xdotool) and drops wherever the button is released. Prints "drag-started" once
// the drag runs, "drag-action copy" (or "none") whenever the window under the
// pointer accepts (or refuses) the drop, and the drag's outcome.
//
//   xdnd-drop-helper X Y FILE...

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource final : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls)
        : _urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("xdnd-drop-helper"));
        setFixedSize(120, 120);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::darkCyan);
        setPalette(p);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(_urls);
        drag->setMimeData(data);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction accepted) {
            std::printf("drag-action %s\n", accepted == Qt::CopyAction ? "copy" : "none");
            std::fflush(stdout);
        });
        std::printf("drag-started\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drop-result %s\n", action == Qt::CopyAction ? "copy" : "none");
        std::fflush(stdout);
        QTimer::singleShot(200, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> _urls;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: xdnd-drop-helper X Y FILE...\n");
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 3; i < arguments.size(); ++i) {
        urls << QUrl::fromLocalFile(arguments.at(i));
    }
    DragSource source(urls);
    source.move(arguments.at(1).toInt(), arguments.at(2).toInt());
    source.show();
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, qApp, &QApplication::quit);
    return QApplication::exec();
}
