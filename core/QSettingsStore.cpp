#include "QSettingsStore.h"

#include "Log.h"
#include "PathExtensions.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ufw {
namespace {

QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

// How a scalar is written where QSettings keeps only text (top-level values and
// the elements of top-level lists): the text must read back as the same type.
QString doubleAsText(double value)
{
    std::string text = fmt::format("{}", value);
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return toQString(text);
}

QVariant toQVariant(const SettingsValue& value, bool writtenAsText);

QVariant listToQVariant(const SettingsList& list, bool elementsWrittenAsText)
{
    QVariantList result;
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& element : list) {
        result.append(toQVariant(element, elementsWrittenAsText));
    }
    return result;
}

QVariant toQVariant(const SettingsValue& value, bool writtenAsText)
{
    struct Visitor {
        bool writtenAsText;
        QVariant operator()(bool b) const { return QVariant(b); }
        QVariant operator()(std::int64_t i) const { return QVariant(static_cast<qlonglong>(i)); }
        QVariant operator()(double d) const { return writtenAsText ? QVariant(doubleAsText(d)) : QVariant(d); }
        QVariant operator()(const std::string& s) const { return QVariant(toQString(s)); }
        QVariant operator()(const SettingsDate& d) const
        {
            const auto milliseconds
                = std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count();
            return QVariant(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC));
        }
        QVariant operator()(const SettingsBytes& b) const
        {
            return QVariant(QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
        }
        QVariant operator()(const SettingsList& l) const
        {
            // Only a top-level list has its elements written as text.
            return listToQVariant(l, false);
        }
        QVariant operator()(const SettingsMap& m) const
        {
            QVariantMap result;
            for (const auto& [key, element] : m) {
                result.insert(toQString(key), toQVariant(element, false));
            }
            return result;
        }
    };
    return std::visit(Visitor { writtenAsText }, value.value);
}

SettingsValue valueOfText(const QString& text, bool inferType)
{
    if (inferType) {
        if (text == QLatin1String("true")) {
            return SettingsValue(true);
        }
        if (text == QLatin1String("false")) {
            return SettingsValue(false);
        }
        static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
        static const QRegularExpression decimal(
            QStringLiteral("^-?[0-9]+(\\.[0-9]+([eE][-+]?[0-9]+)?|[eE][-+]?[0-9]+)$"));
        if (integer.match(text).hasMatch()) {
            bool ok = false;
            const qlonglong number = text.toLongLong(&ok);
            if (ok) {
                return SettingsValue(static_cast<std::int64_t>(number));
            }
        } else if (decimal.match(text).hasMatch()) {
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (ok) {
                return SettingsValue(number);
            }
        }
    }
    return SettingsValue(text.toStdString());
}

// `inferTextTypes`: the value may have been flattened to text by QSettings (a
// top-level value or an element of a top-level list); inside containers that
// QSettings serialises whole, every value keeps its own type.
SettingsValue fromQVariant(const QVariant& value, bool inferTextTypes);

// A QVariantMap or QVariantHash; the values inside keep their own types.
template <typename QtMap> SettingsValue mapOf(const QtMap& source)
{
    SettingsMap map;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        map.emplace(it.key().toStdString(), fromQVariant(it.value(), false));
    }
    return SettingsValue(std::move(map));
}

SettingsValue fromQVariant(const QVariant& value, bool inferTextTypes)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return SettingsValue(SettingsList {}); // how QSettings writes an empty list
    case QMetaType::Bool:
        return SettingsValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return SettingsValue(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
            return SettingsValue(static_cast<double>(number));
        }
        return SettingsValue(static_cast<std::int64_t>(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return SettingsValue(value.toDouble());
    case QMetaType::QString:
        return valueOfText(value.toString(), inferTextTypes);
    case QMetaType::QDateTime: {
        const auto milliseconds = std::chrono::milliseconds(value.toDateTime().toMSecsSinceEpoch());
        return SettingsValue(SettingsDate(std::chrono::duration_cast<SettingsDate::duration>(milliseconds)));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return SettingsValue(SettingsBytes(bytes.begin(), bytes.end()));
    }
    case QMetaType::QStringList: {
        SettingsList list;
        for (const auto& element : value.toStringList()) {
            list.push_back(valueOfText(element, inferTextTypes));
        }
        return SettingsValue(std::move(list));
    }
    case QMetaType::QVariantList: {
        SettingsList list;
        for (const auto& element : value.toList()) {
            list.push_back(fromQVariant(element, false));
        }
        return SettingsValue(std::move(list));
    }
    case QMetaType::QVariantMap:
        return mapOf(value.toMap());
    case QMetaType::QVariantHash:
        return mapOf(value.toHash());
    default:
        return SettingsValue(value.toString().toStdString());
    }
}

SettingsValue fromStoredQVariant(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantList) {
        SettingsList list;
        for (const auto& element : value.toList()) {
            list.push_back(fromQVariant(element, true));
        }
        return SettingsValue(std::move(list));
    }
    return fromQVariant(value, true);
}

// QSettings asks the event loop of its thread to write pending changes later;
// that write would run outside our lock, on whatever thread owns the object.
// Changes are written at once here, so the request is dropped.
class ImmediateSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            return true;
        }
        return QSettings::event(event);
    }
};

} // namespace

QSettingsStore::QSettingsStore(std::string filePath)
    : _filePath(std::move(filePath))
{
    const QString path = toQString(_filePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    _settings = std::make_unique<ImmediateSettings>(path, QSettings::IniFormat);
    _settings->setFallbacksEnabled(false);
    _lastSeen = currentDiskStamp();
}

QSettingsStore::~QSettingsStore()
{
    std::lock_guard lock(_mutex);
    _settings->sync();
}

QSettingsStore::DiskStamp QSettingsStore::currentDiskStamp() const
{
    struct stat status { };
    if (::stat(_filePath.c_str(), &status) != 0) {
        return {};
    }
    return { static_cast<long long>(status.st_mtim.tv_sec), static_cast<long long>(status.st_mtim.tv_nsec),
        static_cast<long long>(status.st_size), static_cast<unsigned long long>(status.st_ino) };
}

void QSettingsStore::syncLocked() const
{
    _settings->sync();
    if (_settings->status() == QSettings::AccessError) {
        nsLog("Couldn't write the settings file {}.", _filePath);
    }
    _lastSeen = currentDiskStamp();
}

void QSettingsStore::refreshIfChangedOnDiskLocked() const
{
    // Another process (the command line, a text editor) may have changed the file.
    if (currentDiskStamp() != _lastSeen) {
        syncLocked();
    }
}

std::optional<SettingsValue> QSettingsStore::object(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    refreshIfChangedOnDiskLocked();
    const QString qKey = toQString(key);
    if (!_settings->contains(qKey)) {
        return std::nullopt;
    }
    return fromStoredQVariant(_settings->value(qKey));
}

void QSettingsStore::setObject(const std::string& key, const SettingsValue& value)
{
    std::lock_guard lock(_mutex);
    refreshIfChangedOnDiskLocked();
    QVariant stored;
    if (const auto* list = value.get<SettingsList>()) {
        stored = listToQVariant(*list, true);
    } else {
        stored = toQVariant(value, true);
    }
    _settings->setValue(toQString(key), stored);
    syncLocked();
}

void QSettingsStore::removeObject(const std::string& key)
{
    std::lock_guard lock(_mutex);
    refreshIfChangedOnDiskLocked();
    _settings->remove(toQString(key));
    syncLocked();
}

std::vector<std::string> QSettingsStore::keys() const
{
    std::lock_guard lock(_mutex);
    refreshIfChangedOnDiskLocked();
    std::vector<std::string> result;
    for (const auto& key : _settings->allKeys()) {
        result.push_back(key.toStdString());
    }
    return result;
}

void QSettingsStore::synchronize()
{
    std::lock_guard lock(_mutex);
    syncLocked();
}

std::string userSettingsFilePath()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr && home[0] != '\0' ? home : "/") + "/.config";
    }
    return path::stringByAppendingPathComponent(path::stringByStandardizingPath(base), "unfogwinder/unfogwinder.conf");
}

std::shared_ptr<SettingsStore> openUserSettingsStore()
{
    return std::make_shared<QSettingsStore>(userSettingsFilePath());
}

} // namespace ufw
