/*
 * Wraps the export in an unmangled, visible symbol, whose name must equal kExportModuleEntry; no
 * pointer may be null.
 */
#include "exportmodule.h"

#include "canceltoken.h"

extern "C" __attribute__((visibility("default"))) void
foliumPdfExportRun(const pdfexport::ExportRequest* request, const pdfexport::PdfExporter::ProgressFn* progress,
                   const pdfexport::CancelToken* cancel, pdfexport::ExportResult* result)
{
    *result = pdfexport::PdfExporter::run(*request, *progress, *cancel);
}
