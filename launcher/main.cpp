#include "BuildInfo.h"
#include "LoginLauncher.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (application.arguments().contains(QStringLiteral("--version"))) {
        std::printf("unfogwinder-launch-at-login %s\n", ufw::build::kVersion);
        return 0;
    }
    ufw::LoginLauncher::applicationDidFinishLaunching(QCoreApplication::applicationFilePath().toStdString());
    return 0;
}
