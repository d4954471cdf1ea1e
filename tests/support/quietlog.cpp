#include "quietlog.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler s_previous = nullptr;

void quietLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith("QCssParser::parseColorValue: Specified color without alpha value but alpha given")
        || message.contains("does not support propagateSizeHints"))
        return;
    if (s_previous)
        s_previous(type, context, message);
}

} // namespace

void quietStyleSheetWarnings()
{
    s_previous = qInstallMessageHandler(quietLogHandler);
}
