#ifndef QUIETLOG_H
#define QUIETLOG_H

#include <QString>
#include <QtGlobal>

// The window's style sheets write colours as rgb(r,g,b,a), which Qt reads correctly but
// warns about at every polish; those warnings, and the offscreen platform's notes, would
// bury the test's own output. Everything else goes on to the test's logger.
inline QtMessageHandler& previousLogHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void quietLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith("QCssParser::parseColorValue: Specified color without alpha value but alpha given")
        || message.contains("does not support propagateSizeHints"))
        return;
    if (previousLogHandler())
        previousLogHandler()(type, context, message);
}

inline void quietStyleSheetWarnings()
{
    previousLogHandler() = qInstallMessageHandler(quietLogHandler);
}

#endif // QUIETLOG_H
