#include "TestIntrospection.h"

#include <QFile>

#include <cstdio>

namespace ufw {

TestIntrospection::TestIntrospection(QString stateFile, std::function<QStringList()> describe, QObject* parent)
    : QObject(parent)
    , _stateFile(std::move(stateFile))
    , _describe(std::move(describe))
{
    _timer.setInterval(50);
    connect(&_timer, &QTimer::timeout, this, &TestIntrospection::writeNow);
    _timer.start();
}

void TestIntrospection::writeNow()
{
    const QStringList lines = _describe();
    if (lines == _lastWritten) {
        return;
    }
    // Written beside and renamed over, without QSaveFile's fsync: a sync while a job
    // writes hundreds of megabytes would stall the very thread being measured.
    const QString temporary = _stateFile + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return;
    }
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    file.write("\n");
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(_stateFile).constData()) == 0) {
        _lastWritten = lines;
    }
}

} // namespace ufw
