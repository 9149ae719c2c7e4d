#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include "delivery/Jpeg.h"

// Selections are QRects of x, y, width and height in the image's pixels; the
// edges past them are x + width and y + height (QRect's right() and bottom()
// are the last pixel inside, so they are not used here).

// The selection cut to the image: x and y raised to 0, the far edges lowered
// to the image's width and height. A selection that misses the image comes
// back with zero width or height (never a negative one).
QRect ExportRect(const QRect& Sel, const QImage& Image);

// The one JPEG a delivery makes, shared by the upload and the saved file:
// the current step's pixels inside the selection, cut to the image.
QByteArray EncodeRegion(const QImage& Current, const QRect& Sel);

// The selection as a picture for the clipboard: exactly Sel's size, pixel
// (x, y) taken from (Sel.x() + x, Sel.y() + y) of Current; where the
// selection reaches past the image the pixels are black. A selection of zero
// width or height gives a null image.
QImage ClipboardPicture(const QImage& Current, const QRect& Sel);

// "yyyy-mm-dd_hh-nn-ss" of the local time Now, digits only, whatever the
// locale: 2024-03-05_14-07-09.
QString SaveTimeStamp(const QDateTime& Now);
// ImagesDir + "/" + stamp + ".jpg"; the separator is added even when the
// folder text already ends with one, and ImagesDir is used as it is.
QString SaveFileName(const QString& ImagesDir, const QDateTime& Now);

struct TSaveResult {
    QString Path;   // the file written; empty when nothing was written
    QString Error;  // for the user's error box; empty unless the save failed
    bool Failed() const { return !Error.isEmpty(); }
};

// Writes Jpeg to a new file named by SaveFileName. An existing file is never
// replaced: when the name is taken, "_2", "_3", ... go before ".jpg". The
// file appears under its final name only whole (written to a temporary file
// in the same folder, flushed to disk, then renamed without replacing), and
// no temporary file stays behind. An empty Jpeg (empty selection) writes
// nothing and is no error. The folder is not created; when the file cannot
// be made the error is "Unable to create file " + the name in double quotes.
TSaveResult SaveRegion(const QByteArray& Jpeg, const QString& ImagesDir, const QDateTime& Now);
TSaveResult SaveRegion(const QByteArray& Jpeg, const QString& ImagesDir);

// For pictures that exist nowhere else (an upload that failed or was cut
// short at exit): SaveRegion into ImagesDir, and when that fails into the
// folder FallbackDir gives (asked only then; skipped when it is empty or the
// same folder). Path is the file written, in whichever folder took it. When
// both fail, Error holds the images folder's message and, on its own line,
// the fallback folder's.
TSaveResult SaveRegionOrFallback(const QByteArray& Jpeg, const QString& ImagesDir,
                                 const std::function<QString()>& FallbackDir, const QDateTime& Now);
