#ifndef CAPTUREPATH_H
#define CAPTUREPATH_H

#include <QString>

// Names and places a capture: the image type, the numbered file name, and the folder
// it goes into. Keeps captures from getting lost: no folder means the documents
// folder, a missing folder is made, and a name an earlier capture holds is skipped.
class CapturePath
{
public:
    // "FileFormat" index to file type: 0 jpg, 1 bmp, 2 tif, 3 png, anything else jpg.
    static QString typeName(int index);
    // "image_%1.%2": the number with at least three digits, then the type.
    static QString fileName(int number, const QString& type);
    // The folder to write into: `folder`, or the user's documents folder when empty.
    static QString folderOrDocuments(const QString& folder);
    // Makes `folder` (and its parents) when missing; true when it exists afterwards.
    static bool ensureFolder(const QString& folder);
    // The first number from `number` on whose file name is free in `folder`.
    static int firstFreeNumber(const QString& folder, int number, const QString& type);
    // The number after the highest "image_NNN.*" of any type in `folder`; 1 without one.
    // So a series goes on where the folder's ends, and no number serves two types.
    static int nextNumber(const QString& folder);
    // "%1/%2": folder and file name with one "/" between them.
    static QString join(const QString& folder, const QString& name);
};

#endif // CAPTUREPATH_H
