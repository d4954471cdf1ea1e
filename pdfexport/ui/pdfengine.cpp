#include "pdfengine.h"

#include "canceltoken.h"
#include "exportmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <mutex>

namespace pdfexport {

namespace {

struct Module
{
    FoliumPdfExportRun run = nullptr;
    QString error;
};

// Beside the program (as installed, and in the build tree), else on the loader's path.
// Loaded once, never closed.
Module load()
{
    Module m;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kExportModuleFile));
    void* handle = nullptr;
    if (QFile::exists(beside))
        handle = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        handle = dlopen(kExportModuleFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        m.error = QString::fromLocal8Bit(why ? why : kExportModuleFile);
        return m;
    }
    m.run = reinterpret_cast<FoliumPdfExportRun>(dlsym(handle, kExportModuleEntry));
    if (!m.run)
        m.error = QStringLiteral("%1: %2").arg(QLatin1String(kExportModuleFile), QLatin1String(kExportModuleEntry));
    return m;
}

} // namespace

ExportResult PdfEngine::run(const ExportRequest& request, const PdfExporter::ProgressFn& progress,
                            const CancelToken& cancel)
{
    // The first export loads the module; any later one, on any thread, finds it loaded.
    static std::once_flag once;
    static Module module;
    std::call_once(once, [] { module = load(); });
    ExportResult result;
    if (!module.run) {
        result.status = ExportResult::Status::Failed;
        result.failure = ExportResult::Failure::OutputUnwritable;
        result.failedPath = request.output;
        result.detail = module.error;
        return result;
    }
    module.run(&request, &progress, &cancel, &result);
    return result;
}

} // namespace pdfexport
