#ifndef PDFEXPORT_EXPORTMODULE_H
#define PDFEXPORT_EXPORTMODULE_H

#include "pdfexporter.h"

// The entry of libfoliumpdfexport.so, the export (qpdf, Tesseract, lcms2 and their forty
// libraries) as a module of its own: the capture window loads it at its first export
// instead of at every start (PdfEngine, ui/pdfengine.cpp). PdfExporter::run, nothing
// else; the module and the program are built from one tree, so C++ types may cross.
extern "C" {
using FoliumPdfExportRun
    = void (*)(const pdfexport::ExportRequest* request, const pdfexport::PdfExporter::ProgressFn* progress,
               const pdfexport::CancelToken* cancel, pdfexport::ExportResult* result);
}

namespace pdfexport {
constexpr const char* kExportModuleFile = "libfoliumpdfexport.so";
constexpr const char* kExportModuleEntry = "foliumPdfExportRun";
} // namespace pdfexport

#endif // PDFEXPORT_EXPORTMODULE_H
