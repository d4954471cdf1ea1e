#include "quietlog.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler s_previous = nullptr;
QStringList* s_recorded = nullptr; // while styleSheetWarningsDuring runs (GUI thread)

void quietLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains("does not support propagateSizeHints"))
        return;
    if (s_previous)
        s_previous(type, context, message);
}

void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (s_recorded && message.startsWith("QCssParser"))
        s_recorded->append(message);
    quietLogHandler(type, context, message);
}

} // namespace

void quietPlatformNotes()
{
    s_previous = qInstallMessageHandler(quietLogHandler);
}

QStringList styleSheetWarningsDuring(const std::function<void()>& work)
{
    QStringList recorded;
    s_recorded = &recorded;
    const QtMessageHandler before = qInstallMessageHandler(recordingHandler);
    if (before != quietLogHandler && before != recordingHandler)
        s_previous = before;
    work();
    qInstallMessageHandler(before);
    s_recorded = nullptr;
    return recorded;
}
