// A second process for the single-instance tests.
//   serve          becomes the instance; prints "listening" (or exits 3), then
//                  "paths <n>" and one "path <p>" line per received path
//                  (percent-encoded, so that any path fits on one line)
//   send PATH...   exits 0 when the running instance acknowledged the paths
//   send-here PATH...  the same, asking for the results next to the files
//   send-menu PATH...  the same, asking for the status menu
//   running        exits 0 when an instance runs
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();

    if (command == QLatin1String("serve")) {
        ufw::SingleInstance instance;
        const bool listening = instance.listen([](const QStringList& paths) {
            std::printf("paths %lld\n", static_cast<long long>(paths.size()));
            for (const QString& path : paths) {
                std::printf("path %s\n", QUrl::toPercentEncoding(path).constData());
            }
            std::fflush(stdout);
        });
        if (!listening) {
            std::printf("not-listening\n");
            return 3;
        }
        std::printf("listening\n");
        std::fflush(stdout);
        return application.exec();
    }
    if (command == QLatin1String("send")) {
        return ufw::SingleInstance::sendPaths(arguments) ? 0 : 1;
    }
    if (command == QLatin1String("send-here")) {
        return ufw::SingleInstance::sendRequest({ arguments, true }) ? 0 : 1;
    }
    if (command == QLatin1String("send-menu")) {
        return ufw::SingleInstance::sendRequest({ arguments, false, true }) ? 0 : 1;
    }
    if (command == QLatin1String("running")) {
        return ufw::SingleInstance::isApplicationRunning() ? 0 : 1;
    }
    std::fprintf(stderr,
        "usage: ufw_single_instance_peer serve | send PATH... | send-here PATH... | send-menu PATH... | running\n");
    return 2;
}
