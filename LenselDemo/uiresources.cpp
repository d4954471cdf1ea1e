#include "uiresources.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

static void registerResources()
{
    // The resources live in a static library, so they must be pulled in by hand.
    Q_INIT_RESOURCE(source);
}

void initUiResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerResources();

    // The interface names Source Han Sans SC and SimSun; Noto CJK is the same design
    // under another name, so map the names when the original fonts are missing.
    const QStringList sans = { "Noto Sans CJK SC", "Source Han Sans SC", "Noto Sans CJK" };
    const QStringList song = { "Noto Serif CJK SC", "Noto Serif CJK", "AR PL UMing CN", "Noto Sans CJK SC" };
    for (const char* name : { "SourceHanSansSC", "SourceHanSansSC-Normal", "SourceHanSansSC-Medium",
                              "SourceHanSansSC-Bold", "sourceHanSansSC" })
        QFont::insertSubstitutions(QString::fromUtf8(name), sans);
    QFont::insertSubstitutions(QString::fromUtf8("宋体"), song);
    QFont::insertSubstitutions(QString::fromUtf8("SimSun"), song);
}
