#ifndef PDFEXPORT_PDFENGINE_H
#define PDFEXPORT_PDFENGINE_H

#include "pdfexporter.h"

namespace pdfexport {

// The export as the capture window runs it: PdfExporter::run in libfoliumpdfexport.so
// (exportmodule.h), loaded at the first export and kept. Any thread.
class PdfEngine
{
public:
    // As PdfExporter::run; a failed result (OutputUnwritable, with the loader's words)
    // when the module cannot be loaded.
    static ExportResult run(const ExportRequest& request, const PdfExporter::ProgressFn& progress,
                            const CancelToken& cancel);
};

} // namespace pdfexport

#endif // PDFEXPORT_PDFENGINE_H
