#ifndef PDFEXPORT_DOCUMENTNAME_H
#define PDFEXPORT_DOCUMENTNAME_H

#include <QString>

namespace pdfexport {

// The name proposed for a new PDF: "document_%1.pdf" with the first number, at least
// three digits, whose file does not exist in the folder yet.
class DocumentName
{
public:
    static QString fileName(int number);
    static QString firstFree(const QString& folder);
};

} // namespace pdfexport

#endif // PDFEXPORT_DOCUMENTNAME_H
