#include "TestIntrospection.h"

#include <QSaveFile>

namespace ufw {

TestIntrospection::TestIntrospection(QString stateFile, std::function<QStringList()> describe, QObject* parent)
    : QObject(parent), _stateFile(std::move(stateFile)), _describe(std::move(describe))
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
    QSaveFile file(_stateFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return;
    }
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    file.write("\n");
    if (file.commit()) {
        _lastWritten = lines;
    }
}

}  // namespace ufw
