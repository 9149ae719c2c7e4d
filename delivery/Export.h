#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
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
QRect exportRect(const QRect& sel, const QImage& image);

// The one JPEG a delivery makes, shared by the upload and the saved file:
// the current step's pixels inside the selection, cut to the image.
QByteArray encodeRegion(const QImage& current, const QRect& sel);

// The selection as a picture for the clipboard: exactly sel's size, pixel
// (x, y) taken from (sel.x() + x, sel.y() + y) of current; where the
// selection reaches past the image the pixels are black. A selection of zero
// width or height gives a null image.
QImage clipboardPicture(const QImage& current, const QRect& sel);

// "yyyy-mm-dd_hh-nn-ss" of the local time now, digits only, whatever the
// locale: 2024-03-05_14-07-09.
QString saveTimeStamp(const QDateTime& now);
// imagesDir + "/" + stamp + ".jpg"; the separator is added even when the
// folder text already ends with one, and imagesDir is used as it is.
QString saveFileName(const QString& imagesDir, const QDateTime& now);

// A folder that did not take a picture, and why in the system's own words
// ("Permission denied", "No space left on device").
struct SaveRefusal {
    QString folder;
    QString reason;
    bool operator==(const SaveRefusal&) const = default;
};

struct SaveResult {
    QString path;   // the file written; empty when nothing was written
    // "Unable to create file " + the name in double quotes, one line for
    // each folder tried; empty unless the save failed. The words for the
    // user are made from refusals.
    QString error;
    // Every folder that was tried and did not take the picture, in the
    // order tried. A save that went to the fallback folder keeps the images
    // folder's refusal here while path names the fallback file.
    QList<SaveRefusal> refusals;
    bool Failed() const { return !error.isEmpty(); }
    // Saved, but not into the folder asked for.
    bool fellBack() const { return !path.isEmpty() && !refusals.isEmpty(); }
};

// Writes jpeg to a new file named by saveFileName. An existing file is never
// replaced: when the name is taken, "_2", "_3", ... go before ".jpg". The
// file appears under its final name only whole (written to a temporary file
// in the same folder, flushed to disk, then renamed without replacing), and
// no temporary file stays behind. An empty jpeg (empty selection) writes
// nothing and is no error. The folder is not created; when the file cannot
// be made the error is "Unable to create file " + the name in double quotes,
// and the one refusal says why.
SaveResult saveRegion(const QByteArray& jpeg, const QString& imagesDir, const QDateTime& now);
SaveResult saveRegion(const QByteArray& jpeg, const QString& imagesDir);

// For pictures that exist nowhere else (an upload that failed or was cut
// short at exit): saveRegion into imagesDir, and when that fails into the
// folder fallbackDir gives (asked only then; skipped when it is empty or the
// same folder). path is the file written, in whichever folder took it, and
// refusals say why the folders before it did not. When both fail, error
// holds the images folder's message and, on its own line, the fallback
// folder's.
SaveResult saveRegionOrFallback(const QByteArray& jpeg, const QString& imagesDir,
                                 const std::function<QString()>& fallbackDir, const QDateTime& now);
