#include "LibraryMessages.h"

#include "Log.h"

#include <QString>
#include <QtGlobal>

#include <glib.h>

#include <mutex>

namespace ufw::cli {
namespace {

void logQtMessage(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& message)
{
    logText(message.toStdString());
}

GLogWriterOutput logGLibMessage(
    GLogLevelFlags /*level*/, const GLogField* fields, gsize fieldCount, gpointer /*userData*/)
{
    for (gsize i = 0; i < fieldCount; ++i) {
        if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].value != nullptr) {
            const auto* text = static_cast<const char*>(fields[i].value);
            logText(fields[i].length < 0 ? std::string_view(text)
                                         : std::string_view(text, static_cast<std::size_t>(fields[i].length)));
        }
    }
    return G_LOG_WRITER_HANDLED;
}

} // namespace

void routeLibraryMessagesToLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qInstallMessageHandler(logQtMessage);
        g_log_set_writer_func(logGLibMessage, nullptr, nullptr);
    });
}

} // namespace ufw::cli
